// Image readers and texture loading: ZTI, PSD, the platform loader's kinds through stb_image,
// the rounded sizes, the colour key, texture names found as a Windows program names them, the
// texture entries of a model and the image pool.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "image/image_decoder.h"
#include "image/image_pool.h"
#include "image/png_writer.h"
#include "image/psd_reader.h"
#include "image/texture_file.h"
#include "image/zti_reader.h"
#include "image_fixtures.h"
#include "model/library.h"
#include "render/recording_device.h"

namespace zt {
namespace {

using fixture::Bytes;

const MemoryTexture* memoryTexture(const DeviceHandle& h) {
    return dynamic_cast<const MemoryTexture*>(h.get());
}

// Texel (x, y) of a memory texture as R, G, B, A.
std::vector<int> texel(const MemoryTexture& t, int x, int y) {
    const size_t i = (size_t(y) * size_t(t.width) + size_t(x)) * 4;
    return {t.rgba[i], t.rgba[i + 1], t.rgba[i + 2], t.rgba[i + 3]};
}

TEST(TextureSize, RoundedSidesOfZtiAndPsd) {
    const int cases[][2] = {{1, 1},     {2, 2},     {3, 4},     {5, 8},     {100, 128},
                            {300, 512}, {256, 256}, {511, 512}, {512, 512}, {513, 513},
                            {600, 600}, {700, 700}, {2048, 2048}};
    for (const auto& c : cases) EXPECT_EQ(roundedTextureSide(c[0]), c[1]) << c[0];
}

TEST(ZtiReader, PixelsAreBlueGreenRedAlphaAndAShortFileEndsInZeros) {
    ZtiImage img;
    ASSERT_TRUE(readZtiBytes(fixture::zti(2, 1, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80}), img));
    EXPECT_EQ(img.width, 2);
    EXPECT_EQ(img.height, 1);
    EXPECT_EQ(img.pixels, (Bytes{0, 0, 255, 255, 255, 0, 0, 128}));

    ASSERT_TRUE(readZtiBytes(fixture::zti(2, 2, {1, 2, 3}), img));
    EXPECT_EQ(img.pixels, (Bytes{1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(ImageReaders, SizesBeyondTheLimitsAreRefusedBeforeAnyAllocation) {
    const int32_t sizes[][2] = {{0, 1}, {1, 0}, {-1, 4}, {0x7FFFFFFF, 0x7FFFFFFF}, {0x40000000, 4},
                                {16385, 1}, {16384, 16384}, {int32_t(0x80000000), -1}};
    for (const auto& s : sizes) {
        ZtiImage zti;
        EXPECT_FALSE(readZtiBytes(fixture::zti(s[0], s[1], {}), zti)) << s[0] << " x " << s[1];
        EXPECT_TRUE(zti.pixels.empty());
        PsdImage psd;
        fixture::PsdHeader h;
        h.width = uint32_t(s[0]);
        h.height = uint32_t(s[1]);
        EXPECT_FALSE(readPsdBytes(fixture::psd(h, {}), psd)) << s[0] << " x " << s[1];
    }
    // A BMP header naming 2^31 - 1 pixels a side is refused by the header check.
    Bytes huge = fixture::bmp(1, 1, {1, 2, 3});
    huge[18] = 0xFF, huge[19] = 0xFF, huge[20] = 0xFF, huge[21] = 0x7F;
    RgbaImage decoded;
    EXPECT_FALSE(decodeImageBytes(huge, decoded));
    EXPECT_TRUE(decoded.rgba.empty());
}

TEST(PsdReader, HeaderRulesRefuseOtherKinds) {
    struct Case {
        const char* what;
        fixture::PsdHeader header;
        const char* reason;  // UTF-8
    };
    auto with = [](auto change) {
        fixture::PsdHeader h;
        change(h);
        return h;
    };
    const Case refused[] = {
        {"version 2", with([](auto& h) { h.version = 2; }), "PSD の版 2 には対応していません（版 1 のみ）"},
        {"17 channels", with([](auto& h) { h.channels = 17; }), "PSD のチャンネル数 17 が多すぎます（16 まで）"},
        {"16-bit RGB", with([](auto& h) { h.depth = 16; }), "PSD のビット深度 16 には対応していません（8 ビットのみ）"},
        {"16-bit RGBA", with([](auto& h) { h.depth = 16; h.channels = 4; }), "PSD のビット深度 16 には対応していません（8 ビットのみ）"},
        {"32-bit RGB", with([](auto& h) { h.depth = 32; }), "PSD のビット深度 32 には対応していません（8 ビットのみ）"},
        {"grey scale", with([](auto& h) { h.mode = 1; }), "PSD の色モード「グレースケール」には対応していません（RGB のみ）"},
        {"indexed", with([](auto& h) { h.mode = 2; }), "PSD の色モード「インデックスカラー」には対応していません（RGB のみ）"},
        {"16-bit CMYK", with([](auto& h) { h.mode = 4; h.depth = 16; }), "PSD の色モード「CMYK」には対応していません（RGB のみ）"},
        {"Lab", with([](auto& h) { h.mode = 9; }), "PSD の色モード「Lab」には対応していません（RGB のみ）"},
        {"mode 5", with([](auto& h) { h.mode = 5; }), "PSD の色モード 5 には対応していません（RGB のみ）"},
        {"ZIP compression", with([](auto& h) { h.compression = 2; }), "PSD の圧縮方式 2 には対応していません（無圧縮と RLE のみ）"},
    };
    PsdImage img;
    for (const Case& c : refused) {
        const Bytes file = fixture::psd(c.header, Bytes(64, 0x80));
        std::string why;
        EXPECT_FALSE(readPsdBytes(file, img, &why)) << c.what;
        EXPECT_EQ(sjisToUtf8(why), c.reason) << c.what;
        // The platform loader refuses it too, with the reason; it reads only 16-bit RGB
        // without alpha.
        RgbaImage rgba;
        why.clear();
        const bool deepRgb = c.header.depth == 16 && c.header.mode == 3 && c.header.channels == 3;
        EXPECT_EQ(decodeImageBytes(file, rgba, &why), deepRgb) << c.what;
        if (!deepRgb) {
            EXPECT_EQ(sjisToUtf8(why), c.reason) << c.what;
        }
    }
    Bytes badSignature = fixture::psd({}, {1, 2, 3});
    badSignature[0] = '7';
    EXPECT_FALSE(readPsdBytes(badSignature, img));
    // A header that ends inside a section is refused; one that is complete reads.
    const Bytes good = fixture::psd({}, {1, 2, 3});
    EXPECT_TRUE(readPsdBytes(good, img));
    EXPECT_FALSE(readPsdBytes(Bytes(good.begin(), good.begin() + 30), img));
}

TEST(PsdReader, RawPlanesAndRleRuns) {
    // Raw, 4 channels, 2 x 1: planes red, green, blue, alpha one after the other.
    fixture::PsdHeader raw;
    raw.channels = 4;
    raw.width = 2;
    PsdImage img;
    ASSERT_TRUE(readPsdBytes(fixture::psd(raw, {10, 11, 20, 21, 30, 31, 40, 41}), img));
    EXPECT_EQ(img.samples[0], (std::vector<uint32_t>{10, 11}));
    EXPECT_EQ(img.samples[3], (std::vector<uint32_t>{40, 41}));

    // RLE, 3 channels, 3 x 2 (6 samples a plane), row-length table 2 x 3 x 2 bytes skipped.
    // Red: 0xFE 0x7F (three of 0x7F) then 0x02 a b c (three literals). Green: 0x80 (nothing),
    // then 0xFB 0x05 (six of 5, runs across rows). Blue: a run longer than the plane is cut.
    fixture::PsdHeader rle;
    rle.width = 3;
    rle.height = 2;
    rle.compression = 1;
    const Bytes data = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                        0xFE, 0x7F, 0x02, 1, 2, 3,
                        0x80, 0xFB, 0x05,
                        0x81, 0x09};
    ASSERT_TRUE(readPsdBytes(fixture::psd(rle, data), img));
    EXPECT_EQ(img.samples[0], (std::vector<uint32_t>{0x7F, 0x7F, 0x7F, 1, 2, 3}));
    EXPECT_EQ(img.samples[1], (std::vector<uint32_t>(6, 5)));
    EXPECT_EQ(img.samples[2], (std::vector<uint32_t>(6, 9)));
    EXPECT_EQ(img.samples[3], (std::vector<uint32_t>(6, 0)));
    EXPECT_EQ(img.channels, 3);

    // The data ending early leaves the rest 0.
    ASSERT_TRUE(readPsdBytes(fixture::psd(rle, Bytes(data.begin(), data.begin() + 16)), img));
    EXPECT_EQ(img.samples[0], (std::vector<uint32_t>{0x7F, 0x7F, 0x7F, 1, 0, 0}));
    EXPECT_EQ(img.samples[1], (std::vector<uint32_t>(6, 0)));
}

class TextureLoading : public ::testing::Test {
protected:
    fixture::ScratchFolder folder{"tex"};
    Library lib;
    DeviceHandle texture;
    ImageSize size;

    bool load(const std::string& name) { return loadTextureImage(lib, texture, name, size, folder.str()); }
};

TEST_F(TextureLoading, ZtiIsStretchedToTheRoundedSizeAndReportsItsOwn) {
    // 100 x 60: column x holds red x, row y holds green y.
    Bytes pixels;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x) pixels.insert(pixels.end(), {0, uint8_t(y), uint8_t(x), 255});
    folder.write("a.zti", fixture::zti(100, 60, pixels));
    ASSERT_TRUE(load("a.zti"));
    const MemoryTexture* t = memoryTexture(texture);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 128);
    EXPECT_EQ(t->height, 64);
    EXPECT_EQ(t->levels, TextureLevels::one);
    EXPECT_EQ(size.width, 100);
    EXPECT_EQ(size.height, 60);
    // Nearest neighbour: texel x takes pixel floor(x * 100 / 128), texel y floor(y * 60 / 64).
    EXPECT_EQ(texel(*t, 127, 63), (std::vector<int>{99, 59, 0, 255}));
    EXPECT_EQ(texel(*t, 64, 32), (std::vector<int>{50, 30, 0, 255}));
}

TEST_F(TextureLoading, PsdKeepsLargeSizesAndDerivesAlphaOfThreeChannels) {
    fixture::PsdHeader big;
    big.width = big.height = 700;
    folder.write("big.psd", fixture::psd(big, {}));
    ASSERT_TRUE(load("big.psd"));
    EXPECT_EQ(memoryTexture(texture)->width, 700);
    EXPECT_EQ(memoryTexture(texture)->height, 700);

    // 3 x 1, three channels: black, red, a dark grey. Alpha 0 for black only; the texture is
    // 4 x 1 and its last texel lies outside the image.
    fixture::PsdHeader rgb;
    rgb.width = 3;
    folder.write("rgb.PSD", fixture::psd(rgb, {0, 255, 1, 0, 0, 1, 0, 0, 1}));
    ASSERT_TRUE(load("rgb.PSD"));
    const MemoryTexture* t = memoryTexture(texture);
    ASSERT_EQ(t->width, 4);
    EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(texel(*t, 1, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(texel(*t, 2, 0), (std::vector<int>{1, 1, 1, 255}));
    EXPECT_EQ(size.width, 3);

    // A 16-bit PSD is refused by the reader and read by the platform loader instead; a
    // grey-scale one is refused by both.
    fixture::PsdHeader deep;
    deep.depth = 16;
    folder.write("deep.psd", fixture::psd(deep, {77, 0, 88, 0, 99, 0}));
    ASSERT_TRUE(load("deep.psd"));
    EXPECT_EQ(memoryTexture(texture)->levels, TextureLevels::fullChain);
    EXPECT_EQ(texel(*memoryTexture(texture), 0, 0), (std::vector<int>{77, 88, 99, 255}));
    fixture::PsdHeader grey;
    grey.mode = 1;
    grey.channels = 1;
    folder.write("grey.psd", fixture::psd(grey, {77}));
    EXPECT_FALSE(load("grey.psd"));
}

TEST_F(TextureLoading, PlatformKindsTakeTheColourKeyAndPowerOfTwoSizes) {
    // 3 x 2 BMP: opaque black becomes transparent, every other colour stays opaque.
    folder.write("key.bmp", fixture::bmp(3, 2, {0, 0, 0, 255, 0, 0, 1, 0, 0, 0, 0, 0, 9, 9, 9, 0, 0, 0}));
    ASSERT_TRUE(load("key.bmp"));
    const MemoryTexture* t = memoryTexture(texture);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width, 4);
    EXPECT_EQ(t->height, 2);
    EXPECT_EQ(t->levels, TextureLevels::fullChain);
    EXPECT_EQ(size.width, 3);
    EXPECT_EQ(size.height, 2);
    // Texel x of the stretched row takes pixel floor(x * 3 / 4): 0, 0, 1, 2.
    EXPECT_EQ(texel(*t, 0, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(texel(*t, 1, 0), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(texel(*t, 2, 0), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(texel(*t, 3, 0), (std::vector<int>{1, 0, 0, 255}));
    EXPECT_EQ(texel(*t, 2, 1), (std::vector<int>{9, 9, 9, 255}));

    // The extension is compared with its case: ZTI bytes named .Zti go to the platform loader,
    // which does not know them, and a BMP named .Zti loads as a BMP.
    Bytes pixel = {1, 2, 3, 255};
    folder.write("raw.Zti", fixture::zti(1, 1, pixel));
    EXPECT_FALSE(load("raw.Zti"));
    EXPECT_EQ(texture, nullptr);
    folder.write("bmp.Zti", fixture::bmp(1, 1, {5, 6, 7}));
    ASSERT_TRUE(load("bmp.Zti"));
    EXPECT_EQ(memoryTexture(texture)->levels, TextureLevels::fullChain);
}

TEST_F(TextureLoading, DamagedAndMissingFilesLeaveTheHandleEmptyAndTheSizeUnchanged) {
    folder.write("x.bmp", fixture::bmp(4, 4, Bytes(48, 200)));
    ASSERT_TRUE(load("x.bmp"));
    const Bytes whole = fixture::bmp(4, 4, Bytes(48, 200));
    folder.write("cut.bmp", Bytes(whole.begin(), whole.begin() + 40));
    size = {11, 12};
    EXPECT_FALSE(load("cut.bmp"));
    EXPECT_EQ(texture, nullptr);  // the old texture was released
    EXPECT_EQ(size.width, 11);
    EXPECT_FALSE(load("none.zti"));
    EXPECT_FALSE(load("none.psd"));
    EXPECT_FALSE(load(""));
    EXPECT_EQ(size.height, 12);
}

TEST_F(TextureLoading, TexturesGoToTheLibrarysDevice) {
    RecordingDevice device;
    lib.textureDevice = &device;
    folder.write("d.bmp", fixture::bmp(2, 2, Bytes(12, 100)));
    ASSERT_TRUE(load("d.bmp"));
    ASSERT_EQ(device.calls.size(), 1u);
    EXPECT_EQ(device.calls[0].kind, CallKind::createTexture);
    EXPECT_EQ(device.calls[0].c, uint32_t(TextureLevels::fullChain));
    const auto* t = dynamic_cast<const RecordingDevice::Texture*>(texture.get());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->levels, TextureLevels::fullChain);
    EXPECT_EQ(t->rgba, (Bytes{100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255, 100, 100, 100, 255}));
}

TEST(TextureFiles, WindowsNamesAreFoundInTheModelsFolder) {
    fixture::ScratchFolder folder("names");
    const std::string wood = folder.write("Tex/Wood.BMP", {1});
    const std::string sjisTree = "\x96\xd8.bmp";  // "木.bmp" in Shift-JIS
    const std::string tree = folder.write("\xe6\x9c\xa8.bmp", {1});
    const std::string sjisOnDisk = folder.write("\x95\\/\x8e\xa6.bmp", {1});  // "表\示.bmp" as Shift-JIS bytes
    folder.write("twin.bmp", {1});
    folder.write("TWIN.bmp", {1});
    folder.write("exact.png", {1});
    struct Case {
        std::string name, found;
    };
    const Case cases[] = {
        {"tex\\wood.bmp", wood},
        {".\\TEX\\WOOD.bmp", wood},
        {"Tex/Wood.BMP", wood},
        {sjisTree, tree},
        {"\x95\\\\\x8e\xa6.bmp", sjisOnDisk},  // 0x5C as a second byte, then a separator
        {"C:\\Users\\maker\\models\\wood.bmp", ""},  // not the last component's folder
        {"C:\\Users\\maker\\exact.png", folder.str() + "/exact.png"},
        {"twin.bmp", folder.str() + "/twin.bmp"},  // exact name wins
        {"Twin.bmp", ""},                          // two files match ignoring case
        {"missing.bmp", ""},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(findImageFile(c.name, folder.str()), c.found) << c.name;
}

TEST(ModelTextures, RegisterLoadsTheEntryOrLeavesItsSlotEmpty) {
    fixture::ScratchFolder folder("reg");
    folder.write("Maps/Skin.bmp", fixture::bmp(5, 3, Bytes(45, 90)));
    Library lib;
    Model3& m = *resetSlot(lib.table, 2, SlotCapacity::grown);
    m.fileName.assign(pathToSjis(folder.str() + "/robot.mqo"));
    m.textures[1].kind = 1;
    m.textures[1].name.assign("maps\\skin.bmp");
    EXPECT_TRUE(registerModelTexture(lib, 2, 1, "maps\\skin.bmp"));
    EXPECT_NE(lib.table.resources(2)->textureHandles[1], nullptr);
    EXPECT_EQ(m.textures[1].width, 5);
    EXPECT_EQ(m.textures[1].height, 3);

    m.textures[2] = {1, {}, 64, 32};
    EXPECT_FALSE(registerModelTexture(lib, 2, 2, "gone.bmp"));
    EXPECT_EQ(lib.table.resources(2)->textureHandles[2], nullptr);
    EXPECT_EQ(m.textures[2].width, 64);  // the stored size stays
    EXPECT_EQ(lib.report.missingTextures, std::vector<std::string>{"gone.bmp"});

    // A model folder whose name has no Shift-JIS form ("\U0001F600" is kept as UTF-8 bytes).
    folder.write("\xF0\x9F\x98\x80/tex.bmp", fixture::bmp(2, 2, Bytes(12, 90)));
    m.fileName.assign(pathToSjis(folder.str() + "/\xF0\x9F\x98\x80/model.mqo"));
    EXPECT_TRUE(registerModelTexture(lib, 2, 3, "tex.bmp"));

    EXPECT_FALSE(registerModelTexture(lib, 2, 128, "maps\\skin.bmp"));
    EXPECT_FALSE(registerModelTexture(lib, 2, -1, "maps\\skin.bmp"));
    EXPECT_FALSE(registerModelTexture(lib, 70, 1, "maps\\skin.bmp"));
}

TEST(ImagePool, EntriesHandOutFirstFreeAndReportSizes) {
    fixture::ScratchFolder folder("pool");
    folder.write("a.bmp", fixture::bmp(128, 64, Bytes(128 * 64 * 3, 50)));
    Library lib;
    ImageHandle a, b, missing;
    EXPECT_EQ(loadPoolImage(lib, a, "a.bmp", folder.str()), 0);
    EXPECT_EQ(loadPoolImage(lib, b, "a.bmp", folder.str()), 1);
    EXPECT_EQ(poolImageSize(lib, a).width, 128);
    EXPECT_EQ(poolImageSize(lib, b).height, 64);
    EXPECT_EQ(lib.images.entries[1].fileName, "a.bmp");

    // An image that does not load: -1, the entry kept with 32 x 32, the handle not valid.
    EXPECT_EQ(loadPoolImage(lib, missing, "b.bmp", folder.str()), -1);
    EXPECT_EQ(missing.valid, 0);
    EXPECT_EQ(lib.images.entries[2].used, 1);
    EXPECT_EQ(lib.images.entries[2].width, 32);
    EXPECT_EQ(poolImageSize(lib, missing).width, 0);

    // Loading through a handle again reuses its entry, so the pool does not run out.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(loadPoolImage(lib, a, "a.bmp", folder.str()), 0);
    EXPECT_EQ(loadPoolImage(lib, missing, "b.bmp", folder.str()), -1);
    EXPECT_EQ(lib.images.entries[3].used, 0);

    // A full pool: -1 and the handle untouched.
    for (PoolImage& e : lib.images.entries) e.used = 1;
    ImageHandle fresh;
    EXPECT_EQ(loadPoolImage(lib, fresh, "a.bmp", folder.str()), -1);
    EXPECT_EQ(fresh.index, -1);
    EXPECT_EQ(fresh.valid, 0);
}

// Files that the platform decoder must not hand to stb_image as they are.
TEST(PlatformDecoder, FilesStbImageMishandlesAreMendedOrRefused) {
    // A Huffman table stating 257 codes, after SOI written with and without fill bytes.
    fixture::Bytes dht = {0xFF, 0xC4};
    fixture::be16(dht, 2 + 17 + 257);
    dht.push_back(0x00);  // DC table 0
    dht.insert(dht.end(), 14, 0);
    dht.push_back(2);    // codes of 15 bits
    dht.push_back(255);  // codes of 16 bits
    dht.insert(dht.end(), 257, 0);
    for (const fixture::Bytes& start : {fixture::Bytes{0xFF, 0xD8}, fixture::Bytes{0xFF, 0xFF, 0xFF, 0xD8}}) {
        fixture::Bytes jpeg = start;
        jpeg.insert(jpeg.end(), dht.begin(), dht.end());
        jpeg.insert(jpeg.end(), {0xFF, 0xD9});
        RgbaImage img;
        EXPECT_FALSE(decodeImageBytes(jpeg, img));
    }

    // A PSD with alpha: the white matte comes off as colour * 255 / alpha + 255 * (1 - 255 /
    // alpha), kept within 0-255 for colours darker than the matte.
    fixture::PsdHeader h;
    h.channels = 4;
    h.width = 3;
    const fixture::Bytes planes = {10, 200, 77,  10, 200, 77,  10, 200, 77,  0, 128, 255};
    RgbaImage img;
    ASSERT_TRUE(decodeImageBytes(fixture::psd(h, planes), img));
    EXPECT_EQ(img.rgba, (std::vector<uint8_t>{10, 10, 10, 0, 145, 145, 145, 128, 77, 77, 77, 255}));
    const fixture::Bytes darker = {10, 10, 10, 10, 10, 10, 10, 10, 10, 128, 128, 128};
    ASSERT_TRUE(decodeImageBytes(fixture::psd(h, darker), img));
    EXPECT_EQ(img.rgba[0], 0);
    h.depth = 16;
    EXPECT_FALSE(decodeImageBytes(fixture::psd(h, fixture::Bytes(24, 0x80)), img));

    // A 1 x 1 PNG whose image data follows an empty IDAT chunk.
    const fixture::Bytes png = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52,
        0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53,
        0xDE, 0x00, 0x00, 0x00, 0x00, 0x49, 0x44, 0x41, 0x54, 0x35, 0xAF, 0x06, 0x1E, 0x00, 0x00, 0x00,
        0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xE0, 0x12, 0x91, 0x03, 0x00, 0x00, 0x68, 0x00,
        0x3D, 0x54, 0x08, 0xA3, 0xF7, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60,
        0x82};
    ASSERT_TRUE(decodeImageBytes(png, img));
    EXPECT_EQ(img.rgba, (std::vector<uint8_t>{10, 20, 30, 255}));
    // The same with its data chunk stating 2 GB: refused before anything is allocated for it.
    fixture::Bytes huge = png;
    huge[45] = 0x7F;
    huge[46] = 0xFF;
    EXPECT_FALSE(decodeImageBytes(huge, img));
    // An empty data chunk whose header ends the file (no CRC): nothing to decode.
    const fixture::Bytes cut(png.begin(), png.begin() + 41 + 2);
    EXPECT_FALSE(decodeImageBytes(cut, img));

    // A grey 1024 x 512 baseline JPEG whose every block adds 2047 to the DC sum, quantised by
    // 255: past 4114 blocks the product leaves int (clang's sanitizers stop on it unless the
    // decoder wraps). It decodes to something, whatever the pixels.
    fixture::Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00};
    jpeg.insert(jpeg.end(), 64, 255);
    jpeg.insert(jpeg.end(), {0xFF, 0xC0, 0x00, 0x0B, 8, 0x02, 0x00, 0x04, 0x00, 1, 1, 0x11, 0});
    for (const uint8_t table : {0x00, 0x10}) {  // DC: one 1-bit code for size 11; AC: one for EOB
        jpeg.insert(jpeg.end(), {0xFF, 0xC4, 0x00, 20, table, 1});
        jpeg.insert(jpeg.end(), 15, 0);
        jpeg.push_back(table == 0x00 ? 11 : 0x00);
    }
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 1, 1, 0x00, 0, 63, 0});
    uint32_t bits = 0;
    int held = 0;
    const auto put = [&](uint32_t value, int count) {
        bits = bits << count | value;
        held += count;
        while (held >= 8) {
            const uint8_t byte = uint8_t(bits >> (held - 8));
            jpeg.push_back(byte);
            if (byte == 0xFF) jpeg.push_back(0x00);
            held -= 8;
        }
    };
    for (int block = 0; block < 128 * 64; ++block) put(0x7FF << 1, 13);  // 0, 2047, EOB
    put(0x7F, 7);
    jpeg.insert(jpeg.end(), {0xFF, 0xD9});
    ASSERT_TRUE(decodeImageBytes(jpeg, img));
    EXPECT_EQ(img.width, 1024);
    EXPECT_EQ(img.height, 512);

    // The same file whose scan names a Huffman table, or whose frame names a quantisation
    // table, that no segment defines: stb_image would look codes up in uninitialised memory.
    const size_t frameTable = 7 + 64 + 12, scanTables = frameTable + 1 + 2 * 22 + 6;
    ASSERT_EQ(jpeg[scanTables - 1], 0x01);  // the scan's one component
    for (const auto& [at, value] : {std::pair{scanTables, uint8_t(0x01)}, std::pair{scanTables, uint8_t(0x10)},
                                    std::pair{frameTable, uint8_t(1)}}) {
        fixture::Bytes undefined = jpeg;
        undefined[at] = value;
        EXPECT_FALSE(decodeImageBytes(undefined, img)) << at << " " << int(value);
    }
}

// Every prefix of each fixture, from a buffer of exactly that size, decodes or is refused
// without reading outside it.
// True-colour TGA files, plain and run-length coded, either row order, with an image id: the
// pixels top-down as red, green, blue, alpha (255 for 24 bits).
TEST(PlatformDecoder, TrueColourTgaPixels) {
    const int w = 3, h = 2;
    // Top-down pixels (R, G, B, A); the first three are equal, so a run crosses the row end.
    const std::vector<std::array<uint8_t, 4>> image = {
        {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}, {10, 20, 30, 40}, {7, 8, 9, 200}, {1, 2, 3, 4}};
    for (int bits : {24, 32})
        for (bool rle : {false, true})
            for (bool topDown : {false, true})
                for (int idLength : {0, 3}) {
                    SCOPED_TRACE(testing::Message() << bits << (rle ? " rle" : " plain") << (topDown ? " top-down" : " bottom-up")
                                                    << " id " << idLength);
                    Bytes f = {uint8_t(idLength), 0, uint8_t(rle ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                               uint8_t(w), 0, uint8_t(h), 0, uint8_t(bits), uint8_t(topDown ? 0x20 : 0)};
                    for (int i = 0; i < idLength; ++i) f.push_back(uint8_t(0xEE));
                    std::vector<std::array<uint8_t, 4>> order;  // file order of the rows
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) order.push_back(image[size_t((topDown ? y : h - 1 - y) * w + x)]);
                    auto pixel = [&](const std::array<uint8_t, 4>& p) {
                        f.insert(f.end(), {p[2], p[1], p[0]});
                        if (bits == 32) f.push_back(p[3]);
                    };
                    if (!rle) {
                        for (const auto& p : order) pixel(p);
                    } else {
                        // Runs of equal pixels as repeat packets, the others as one raw packet each.
                        for (size_t i = 0; i < order.size();) {
                            size_t n = 1;
                            while (i + n < order.size() && order[i + n] == order[i]) ++n;
                            if (n > 1) {
                                f.push_back(uint8_t(0x80 | (n - 1)));
                                pixel(order[i]);
                            } else {
                                f.push_back(0);
                                pixel(order[i]);
                            }
                            i += n;
                        }
                    }
                    RgbaImage out;
                    ASSERT_TRUE(decodeImageBytes(f, out));
                    ASSERT_EQ(out.width, w);
                    ASSERT_EQ(out.height, h);
                    std::vector<uint8_t> want;
                    for (const auto& p : image) want.insert(want.end(), {p[0], p[1], p[2], uint8_t(bits == 32 ? p[3] : 255)});
                    EXPECT_EQ(out.rgba, want);
                }
}

TEST(ImageReaders, EveryPrefixIsSafe) {
    fixture::PsdHeader rle;
    rle.width = 3;
    rle.height = 2;
    rle.compression = 1;
    rle.channels = 5;
    const Bytes fixtures[] = {
        fixture::zti(3, 2, Bytes(24, 7)),
        fixture::psd({}, {1, 2, 3}),
        fixture::psd(rle, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                           0xFE, 0x7F, 0x02, 1, 2, 3, 0x02, 4, 5, 6, 0xFB, 1, 0xFB, 2}),
        fixture::bmp(3, 3, Bytes(27, 99)),
    };
    for (const Bytes& f : fixtures) {
        for (size_t n = 0; n <= f.size(); ++n) {
            const std::vector<uint8_t> prefix(f.begin(), f.begin() + long(n));
            ZtiImage zti;
            PsdImage psd;
            RgbaImage rgba;
            readZtiBytes(prefix, zti);
            readPsdBytes(prefix, psd);
            decodeImageBytes(prefix, rgba);
            EXPECT_EQ(zti.pixels.size(), size_t(zti.width) * size_t(zti.height) * 4);
            EXPECT_EQ(rgba.rgba.size(), size_t(rgba.width) * size_t(rgba.height) * 4);
        }
    }
}

TEST(PngWriter, DecodesToTheSamePixelsAndRefusesNoPixels) {
    // Sizes of one row, one column and odd widths; texels of every byte value, alpha included,
    // so that the row differences wrap.
    for (auto [w, h] : {std::pair{1, 1}, {1, 9}, {13, 1}, {7, 5}, {257, 3}}) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        std::vector<uint8_t> rgba(size_t(w) * size_t(h) * 4);
        uint32_t state = 12345;
        for (uint8_t& b : rgba) b = uint8_t((state = state * 1103515245u + 12345u) >> 23);
        std::vector<uint8_t> png;
        ASSERT_TRUE(encodePng(rgba.data(), w, h, png));
        RgbaImage back;
        ASSERT_TRUE(decodeImageBytes(png, back));
        EXPECT_EQ(back.width, w);
        EXPECT_EQ(back.height, h);
        EXPECT_TRUE(back.rgba == rgba);
    }
    const uint8_t texel[4] = {1, 2, 3, 4};
    std::vector<uint8_t> png;
    EXPECT_FALSE(encodePng(texel, 0, 1, png));
    EXPECT_FALSE(encodePng(texel, 1, -1, png));
    EXPECT_FALSE(encodePng(nullptr, 1, 1, png));
    EXPECT_FALSE(encodePng(texel, 1 << 30, 1 << 30, png));  // past a chunk's length
}

}  // namespace
}  // namespace zt
