// MSZIP blocks of compressed .x files: WORD uncompressed size, WORD compressed size (counting
// the "CK" signature), "CK", raw deflate data. The deflate history runs across blocks, so each
// block is inflated with the previous block's output as its dictionary.
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "formats/x/x_mesh.h"
#include "base/text_catalogue.h"
#include "model/messages.h"

namespace zt {

namespace {

struct Inflater {
    z_stream z{};
    bool ready = false;
    Inflater() { ready = inflateInit2(&z, -MAX_WBITS) == Z_OK; }
    ~Inflater() {
        if (ready) inflateEnd(&z);
    }
    Inflater(const Inflater&) = delete;
    Inflater& operator=(const Inflater&) = delete;
};

XLoadResult failure(XError e, std::string why) { return {e, std::move(why)}; }

struct FreeDecompressor {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// The farthest back a deflate reference reaches.
constexpr size_t kWindow = 32768;

// The whole in one pass of libdeflate, which takes no dictionary: each block is inflated as
// one stream behind a stored block of the previous output's last 32 KB, into the body where
// those bytes already stand, so its references reach them. False for anything short of a
// clean read, which the careful path then reads again and names.
bool inflateFast(std::span<const uint8_t> blocks, std::vector<uint8_t>& body) {
    size_t total = 0, largest = 0;
    for (size_t at = 0; at < blocks.size();) {
        if (blocks.size() - at < 6 || blocks[at + 4] != 'C' || blocks[at + 5] != 'K') return false;
        const size_t rawSize = size_t(blocks[at]) | size_t(blocks[at + 1]) << 8;
        const size_t packedSize = size_t(blocks[at + 2]) | size_t(blocks[at + 3]) << 8;
        if (packedSize < 2 || packedSize - 2 > blocks.size() - at - 6) return false;
        total += rawSize;
        largest = std::max(largest, packedSize - 2);
        at += 4 + packedSize;
    }
    if (total == 0 || total > kMaxXBodyBytes) return false;
    std::unique_ptr<libdeflate_decompressor, FreeDecompressor> d(libdeflate_alloc_decompressor());
    if (!d) return false;
    // Grown block by block, so a file that only states large blocks costs no more than the
    // blocks read before the first that fails.
    body.clear();
    body.reserve(total);
    std::vector<uint8_t> stream(5 + kWindow + largest);
    size_t start = 0, previousSize = 0;
    for (size_t at = 0; at < blocks.size();) {
        const size_t rawSize = size_t(blocks[at]) | size_t(blocks[at + 1]) << 8;
        const size_t packedSize = size_t(blocks[at + 2]) | size_t(blocks[at + 3]) << 8;
        const size_t history = std::min(previousSize, kWindow);
        size_t n = 0;
        if (history > 0) {
            // A stored block that is not the last: header bits 000, then LEN and its complement.
            stream[0] = 0;
            stream[1] = uint8_t(history), stream[2] = uint8_t(history >> 8);
            stream[3] = uint8_t(~history), stream[4] = uint8_t(~history >> 8);
            std::memcpy(stream.data() + 5, body.data() + start - history, history);
            n = 5 + history;
        }
        std::memcpy(stream.data() + n, blocks.data() + at + 6, packedSize - 2);
        n += packedSize - 2;
        body.resize(start + rawSize);
        size_t used = 0;
        if (libdeflate_deflate_decompress_ex(d.get(), stream.data(), n, body.data() + start - history, history + rawSize,
                                             &used, nullptr) != LIBDEFLATE_SUCCESS)
            return false;
        start += rawSize;
        previousSize = rawSize;
        at += 4 + packedSize;
    }
    return true;
}

}  // namespace

XLoadResult inflateMszip(std::span<const uint8_t> blocks, uint32_t statedTotal, std::vector<uint8_t>& body,
                         TextLanguage language) {
    if (inflateFast(blocks, body)) return {};
    auto inLanguage = [language](const char* text) { return localText(text, language); };
    body.clear();
    Inflater inf;
    if (!inf.ready) return failure(XError::Damaged, inLanguage(text::kXInflateStart));
    // The stated size includes the 16-byte header; it only bounds the reservation, because a
    // block can hold at most 65535 bytes and needs at least 6 bytes of file.
    const size_t possible = blocks.size() / 6 * 65535;
    size_t expected = statedTotal >= 16 ? statedTotal - 16 : 0;
    if (expected > kMaxXBodyBytes) return failure(XError::TooLarge, formatText(inLanguage(text::kXTooLarge), int(kMaxXBodyBytes >> 20)));
    body.reserve(expected < possible ? expected : possible);

    size_t at = 0;
    size_t previousStart = 0, previousSize = 0;
    int blockNumber = 0;
    while (at < blocks.size()) {
        if (blocks.size() - at < 6) return failure(XError::Truncated, inLanguage(text::kXBlockHeaderCut));
        const uint32_t rawSize = uint32_t(blocks[at]) | uint32_t(blocks[at + 1]) << 8;
        const uint32_t packedSize = uint32_t(blocks[at + 2]) | uint32_t(blocks[at + 3]) << 8;
        if (blocks[at + 4] != 'C' || blocks[at + 5] != 'K' || packedSize < 2)
            return failure(XError::Damaged, formatText(inLanguage(text::kXBlockNoCk), blockNumber));
        if (packedSize - 2 > blocks.size() - at - 6)
            return failure(XError::Truncated, formatText(inLanguage(text::kXBlockCut), blockNumber));
        if (body.size() + rawSize > kMaxXBodyBytes) return failure(XError::TooLarge, formatText(inLanguage(text::kXTooLarge), int(kMaxXBodyBytes >> 20)));

        if (inflateReset(&inf.z) != Z_OK) return failure(XError::Damaged, inLanguage(text::kXInflateStart));
        if (blockNumber > 0 && previousSize > 0 &&
            inflateSetDictionary(&inf.z, body.data() + previousStart, uInt(previousSize)) != Z_OK)
            return failure(XError::Damaged, formatText(inLanguage(text::kXBlockBad), blockNumber));

        const size_t start = body.size();
        // One byte more than stated, so a block that inflates past its size is seen.
        body.resize(start + rawSize + 1);
        inf.z.next_in = const_cast<Bytef*>(blocks.data() + at + 6);
        inf.z.avail_in = uInt(packedSize - 2);
        inf.z.next_out = body.data() + start;
        inf.z.avail_out = uInt(rawSize + 1);
        const int rc = inflate(&inf.z, Z_FINISH);
        const size_t produced = rawSize + 1 - inf.z.avail_out;
        body.resize(start + (produced < rawSize ? produced : rawSize));
        if (produced > rawSize)
            return failure(XError::Damaged, formatText(inLanguage(text::kXBlockSize), blockNumber));
        if (rc != Z_STREAM_END) {
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
                return failure(XError::Damaged, formatText(inLanguage(text::kXBlockBad), blockNumber));
            return failure(XError::Truncated, formatText(inLanguage(text::kXBlockCut), blockNumber));
        }
        if (produced != rawSize)
            return failure(XError::Damaged, formatText(inLanguage(text::kXBlockSize), blockNumber));
        previousStart = start;
        previousSize = rawSize;
        at += 4 + packedSize;
        ++blockNumber;
    }
    if (blockNumber == 0) return failure(XError::Truncated, inLanguage(text::kXNoBlock));
    return {};
}

}  // namespace zt
