// DDS textures: the top level of each pixel format read (pixel values), what is refused, and a
// missing BMP or TGA found as its DDS file.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "image/dds_reader.h"
#include "image/image_decoder.h"
#include "image/texture_file.h"

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

// Builds a whole DDS file in memory: the four-byte magic, a 124-byte header and then `data`
// exactly as given, so pixel data starts at offset 128. Nothing checks that `data` fits the stated
// size, which lets the refusal test state more blocks than it supplies.
Bytes dds(uint32_t w, uint32_t h, uint32_t flags, const char* fourCc, uint32_t bits,
          std::array<uint32_t, 4> masks, const Bytes& data) {
    ByteWriter b;
    b.text("DDS ");
    // Height is written before width, the order the DDS header has them in; swapping them would
    // turn the 8 by 4 case into 4 by 8.
    for (uint32_t v : {124u, 0x1007u, h, w, 0u, 0u, 1u}) b.u32(v);
    for (int i = 0; i < 11; ++i) b.u32(0);
    b.u32(32);
    b.u32(flags);
    // Four bytes are written whatever the string's length, so the uncompressed cases pass four
    // explicit NULs instead of an empty literal.
    b.raw(fourCc, 4);
    b.u32(bits);
    for (uint32_t m : masks) b.u32(m);
    for (uint32_t v : {0x1000u, 0u, 0u, 0u, 0u}) b.u32(v);
    Bytes out = b.copy();
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// Red and blue end points; row 0 runs through the four colours, the other rows are red.
const Bytes kColourBlock = {0x00, 0xF8, 0x1F, 0x00, 0xE4, 0x00, 0x00, 0x00};

Bytes join(const Bytes& a, const Bytes& b) {
    Bytes r = a;
    r.insert(r.end(), b.begin(), b.end());
    return r;
}

using Rgba = std::array<int, 4>;
// Rows are stored top to bottom without padding, four bytes a pixel. The index is not checked, so
// a test has to know the image's size before it asks for a pixel.
Rgba pixel(const RgbaImage& im, int x, int y) {
    const uint8_t* p = &im.rgba[size_t(y * im.width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
}

TEST(Dds, EachPixelFormatDecodesItsTopLevel) {
    const std::array<uint32_t, 4> bgra{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    struct Case {
        const char* label;
        Bytes file;
        int width, height;
        // Each entry pairs an x, y position with the RGBA expected there.
        std::vector<std::pair<std::array<int, 2>, Rgba>> pixels;
    };
    // The expected values follow from the block bits. Index byte 0xE4 is 0, 1, 2, 3 from the low
    // bits up, and the third colour is two parts red to one part blue, (170, 0, 85). In DXT3 the
    // alpha byte 0x8F gives 0xF to the first pixel and 8, widened to 0x88, to the second. A 5 by 5
    // DXT5 image needs four blocks, and pixel (4, 4) is the first of the last one. With 5-bit
    // masks, 0x7FE0 has red and green at 31, which widen to 255.
    const Case cases[] = {
        {"DXT1", dds(8, 4, 4, "DXT1", 0, {}, join(kColourBlock, kColourBlock)), 8, 4,
         {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 255, 255}}, {{2, 0}, {170, 0, 85, 255}},
          {{3, 0}, {85, 0, 170, 255}}, {{0, 1}, {255, 0, 0, 255}}, {{5, 0}, {0, 0, 255, 255}}}},
        // End points in the other order: three colours and transparent black.
        {"DXT1 with transparency", dds(4, 4, 4, "DXT1", 0, {}, {0x1F, 0x00, 0x00, 0xF8, 0xC0, 0, 0, 0}), 4, 4,
         {{{0, 0}, {0, 0, 255, 255}}, {{3, 0}, {0, 0, 0, 0}}}},
        {"DXT3", dds(4, 4, 4, "DXT3", 0, {}, join({0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, kColourBlock)), 4, 4,
         {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 255, 0x88}}}},
        {"DXT5, a partial block", dds(5, 5, 4, "DXT5", 0, {},
                                      join(join(join(join({255, 0, 0x08, 0, 0, 0, 0, 0}, kColourBlock),
                                                     join({255, 0, 0x08, 0, 0, 0, 0, 0}, kColourBlock)),
                                                join({255, 0, 0x08, 0, 0, 0, 0, 0}, kColourBlock)),
                                           join({255, 0, 0x08, 0, 0, 0, 0, 0}, kColourBlock))),
         5, 5, {{{0, 0}, {255, 0, 0, 255}}, {{1, 0}, {0, 0, 255, 0}}, {{4, 4}, {255, 0, 0, 255}}}},
        {"32-bit BGRA", dds(2, 1, 0x41, "\0\0\0\0", 32, bgra, {10, 20, 30, 40, 1, 2, 3, 4}), 2, 1,
         {{{0, 0}, {30, 20, 10, 40}}, {{1, 0}, {3, 2, 1, 4}}}},
        {"24-bit BGR", dds(3, 1, 0x40, "\0\0\0\0", 24, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}), 3, 1,
         {{{0, 0}, {3, 2, 1, 255}}, {{2, 0}, {9, 8, 7, 255}}}},
        {"32-bit with 5-bit masks", dds(1, 1, 0x40, "\0\0\0\0", 32, {0x7C00, 0x3E0, 0x1F, 0}, {0xE0, 0x7F, 0, 0}), 1, 1,
         {{{0, 0}, {255, 255, 0, 255}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        RgbaImage im;
        ASSERT_TRUE(decodeImageBytes(c.file, im));  // found by its signature, as any texture is
        // The size is asserted, not just expected, because pixel() below would otherwise read
        // outside the buffer.
        ASSERT_EQ(im.width, c.width);
        ASSERT_EQ(im.height, c.height);
        for (const auto& [at, want] : c.pixels) EXPECT_EQ(pixel(im, at[0], at[1]), want) << at[0] << "," << at[1];
    }
}

// A large image: each block lands where it belongs, exactly as the same block decoded on its own.
TEST(Dds, LargeImageDecodesEveryBlockInPlace) {
    // 16 by 64 blocks of eight bytes each, 1024 blocks in all.
    constexpr uint32_t kW = 64, kH = 256;
    Bytes data;
    std::vector<Bytes> blocks;
    for (uint32_t i = 0; i < (kW / 4) * (kH / 4); ++i) {
        // The first end point stays above the second for all 1024 values of i, so each block uses
        // the four-colour mode. The odd multiplier wraps modulo 2 to the 32nd and gives every
        // block different index bits, so a block put in the wrong place shows up.
        const uint32_t c0 = (i * 37 + 1) & 0xFFFF, c1 = (i * 11) & 0xFFFF, bits = i * 2654435761u;
        Bytes block = {uint8_t(c0), uint8_t(c0 >> 8), uint8_t(c1), uint8_t(c1 >> 8),
                       uint8_t(bits), uint8_t(bits >> 8), uint8_t(bits >> 16), uint8_t(bits >> 24)};
        data.insert(data.end(), block.begin(), block.end());
        blocks.push_back(block);
    }
    RgbaImage whole;
    ASSERT_TRUE(decodeImageBytes(dds(kW, kH, 4, "DXT1", 0, {}, data), whole));
    ASSERT_EQ(whole.width, int(kW));
    ASSERT_EQ(whole.height, int(kH));
    for (size_t i = 0; i < blocks.size(); ++i) {
        RgbaImage one;
        ASSERT_TRUE(decodeImageBytes(dds(4, 4, 4, "DXT1", 0, {}, blocks[i]), one));
        // Blocks run left to right, then down, 16 to a row: block 17 has its top left pixel at (4,
        // 4).
        const int bx = int(i % (kW / 4)) * 4, by = int(i / (kW / 4)) * 4;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) ASSERT_EQ(pixel(whole, bx + x, by + y), pixel(one, x, y)) << "block " << i;
    }
}

TEST(Dds, RefusesWhatItCannotReadAndSaysWhy) {
    Bytes wrongHeader = dds(4, 4, 4, "DXT1", 0, {}, kColourBlock);
    // Byte 4 is the low byte of the header size, so the header now states 100 instead of 124.
    wrongHeader[4] = 100;
    const Bytes cases[] = {
        Bytes{'D', 'D', 'S', ' ', 124, 0},
        wrongHeader,
        dds(8, 8, 4, "DXT1", 0, {}, kColourBlock),  // four blocks stated, one given
        dds(4, 4, 4, "DX10", 0, {}, Bytes(64, 0)),
        dds(4, 4, 0x40, "\0\0\0\0", 16, {0xF800, 0x7E0, 0x1F, 0}, Bytes(32, 0)),
        dds(20000, 20000, 4, "DXT1", 0, {}, kColourBlock),
        dds(2, 2, 0x40, "\0\0\0\0", 32, {0xFF0000, 0xFF00, 0xFF, 0}, Bytes(15, 0)),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        RgbaImage im;
        std::string why;
        // decodeDds is called directly here because the test also needs the reason text.
        EXPECT_FALSE(decodeDds(cases[i], im, &why)) << i;
        // A refused file must leave no pixels behind, even where the header was readable.
        EXPECT_TRUE(im.rgba.empty()) << i;
        EXPECT_FALSE(why.empty()) << i;
    }
}

TEST(Dds, MissingBmpOrTgaIsFoundAsItsDdsFile) {
    const std::string folder = ::testing::TempDir() + "dds-lookup";
    std::filesystem::create_directories(folder);
    // The name on disk differs from the requested one in case as well as extension, and the result
    // must carry the spelling on disk.
    ASSERT_TRUE(writeFileAtomic(folder + "/Skin.DDS", dds(1, 1, 0x40, "\0\0\0\0", 24, {0xFF0000, 0xFF00, 0xFF, 0}, {1, 2, 3})));
    // The two files of this pair hold only their signatures, as the lookup is judged by names
    // alone.
    ASSERT_TRUE(writeFileAtomic(folder + "/both.bmp", Bytes{'B', 'M'}));
    ASSERT_TRUE(writeFileAtomic(folder + "/both.dds", Bytes{'D', 'D', 'S', ' '}));
    EXPECT_EQ(findImageFile("skin.bmp", folder), folder + "/Skin.DDS");
    EXPECT_EQ(findImageFile("textures\\skin.tga", folder), "");  // the folder named is not there
    // The DDS fallback does not extend to PNG names.
    EXPECT_EQ(findImageFile("skin.png", folder), "");
    EXPECT_EQ(findImageFile("both.bmp", folder), folder + "/both.bmp");  // the named file first
    EXPECT_EQ(findImageFileIn("skin.TGA", folder), folder + "/Skin.DDS");
}

}  // namespace
}  // namespace zt
