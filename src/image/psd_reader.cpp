/*
 * Turns a PSD held in memory into four separate planes of samples. The reader walks the bytes
 * once, front to back, with a single cursor: header, three length-prefixed sections that are
 * jumped over, a compression code, then the image data one whole plane after another. Since each
 * plane starts where the previous one stopped, the steps cannot be reordered. Refusals happen
 * before the planes are allocated, so a refused file leaves the result empty.
 */
#include "image/psd_reader.h"

#include <algorithm>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "image/image_limits.h"
#include "base/text_catalogue.h"
#include "model/messages.h"

namespace zt {

namespace {

// Skips a section given by its u32 big-endian length; false when the file ends inside it.
bool skipSection(ByteCursor& c) {
    const uint32_t length = c.u32be();
    return !c.shortRead() && c.skip(length);
}

// PackBits into `plane` until it is full or the data ends. Rows are not told apart: runs that
// go past the end of the plane are cut there.
void unpackBits(ByteCursor& c, std::vector<uint32_t>& plane) {
    // Each control byte n picks a case: 0-127 copies the next n + 1 bytes (2 copies 3), 129-255
    // repeats the next byte 257 - n times (254 gives 3), and 128 does nothing.
    size_t filled = 0;
    const size_t total = plane.size();
    while (filled < total && !c.atEnd()) {
        const uint8_t n = c.u8();
        if (n < 128) {
            const size_t count = size_t(n) + 1;
            const std::span<const uint8_t> literal = c.peek(count);
            const size_t take = std::min(literal.size(), total - filled);
            for (size_t i = 0; i < take; ++i) plane[filled + i] = literal[i];
            filled += take;
            // The cursor passes the whole literal run even when the plane took only part of it, so
            // the next plane starts on a control byte and not inside leftover data.
            c.skip(literal.size());
        } else if (n > 128) {
            if (c.atEnd()) break;
            const uint8_t value = c.u8();
            const size_t count = std::min<size_t>(257 - size_t(n), total - filled);
            std::fill_n(plane.begin() + long(filled), count, value);
            filled += count;
        }
    }
}

}  // namespace

bool readPsdBytes(std::span<const uint8_t> bytes, PsdImage& out, std::string* why, TextLanguage language) {
    out = PsdImage{};
    auto inLanguage = [language](const char* text) { return localText(text, language); };
    auto refuse = [why, &inLanguage](const std::string& reason) {
        if (why) *why = inLanguage(reason.c_str());
        return false;
    };
    ByteCursor c(bytes);
    const std::span<const uint8_t> signature = c.peek(4);
    if (signature.size() != 4 || signature[0] != '8' || signature[1] != 'B' || signature[2] != 'P' ||
        signature[3] != 'S')
        return refuse(text::kPsdNotPsd);
    c.skip(4);
    const uint16_t version = c.u16be();
    c.skip(6);
    const uint16_t channels = c.u16be();
    const uint32_t height = c.u32be();
    const uint32_t width = c.u32be();
    const uint16_t depth = c.u16be();
    const uint16_t mode = c.u16be();
    // One check covers all the header reads above; it must precede the rule checks, or a cut file
    // would be refused for a wrong version or mode.
    if (c.shortRead()) return refuse(text::kPsdCut);
    if (version != 1) return refuse(formatText(inLanguage(text::kPsdVersion), unsigned(version)));
    if (channels > 16) return refuse(formatText(inLanguage(text::kPsdChannels), unsigned(channels)));
    // The colour mode first: a CMYK or grey file of 16 bits is refused for its colours.
    if (mode != 3) {
        switch (mode) {
            case 0: return refuse(text::kPsdModeBitmap);
            case 1: return refuse(text::kPsdModeGrey);
            case 2: return refuse(text::kPsdModeIndexed);
            case 4: return refuse(text::kPsdModeCmyk);
            case 7: return refuse(text::kPsdModeMultichannel);
            case 8: return refuse(text::kPsdModeDuotone);
            case 9: return refuse(text::kPsdModeLab);
            default: return refuse(formatText(inLanguage(text::kPsdModeOther), unsigned(mode)));
        }
    }
    if (depth != 8) return refuse(formatText(inLanguage(text::kPsdDepth), unsigned(depth)));
    // Colour mode data, image resources, and layer and mask information, in file order; only the
    // merged image behind them is used.
    if (!skipSection(c) || !skipSection(c) || !skipSection(c)) return refuse(text::kPsdCut);
    const uint16_t compression = c.u16be();
    if (c.shortRead()) return refuse(text::kPsdCut);
    if (compression > 1) return refuse(formatText(inLanguage(text::kPsdCompression), unsigned(compression)));
    if (!imageSizeAllowed(width, height))
        return refuse(formatText(inLanguage(text::kPsdTooLarge), unsigned(width), unsigned(height)));
    out.width = int32_t(width);
    out.height = int32_t(height);
    out.channels = channels;
    const size_t pixels = size_t(width) * size_t(height);
    // Zeroing all four planes first gives absent channels and data that ends early their 0
    // samples.
    for (std::vector<uint32_t>& plane : out.samples) plane.assign(pixels, 0);

    const int planes = std::min<int>(channels, 4);
    if (compression == 1) {
        // The table of packed row lengths, two bytes per row and channel (100 rows of 3 channels
        // take 600 bytes), is not needed because unpacking stops when a plane is full.
        c.skip(size_t(height) * channels * 2);
        for (int p = 0; p < planes; ++p) unpackBits(c, out.samples[size_t(p)]);
    } else {
        for (int p = 0; p < planes; ++p) {
            const std::span<const uint8_t> data = c.peek(pixels);
            std::copy(data.begin(), data.end(), out.samples[size_t(p)].begin());
            c.skip(data.size());
        }
    }
    return true;
}

bool readPsdImage(const std::string& path, PsdImage& out, std::string* why, TextLanguage language) {
    out = PsdImage{};
    std::vector<uint8_t> bytes;
    // A file that cannot be read leaves `why` untouched; only the decoder sets a reason.
    if (!readWholeFile(path, bytes, kMaxImageFileBytes)) return false;
    return readPsdBytes(bytes, out, why, language);
}

}  // namespace zt
