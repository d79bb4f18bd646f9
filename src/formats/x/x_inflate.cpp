// MSZIP blocks of compressed .x files: WORD uncompressed size, WORD compressed size (counting
// the "CK" signature), "CK", raw deflate data. The deflate history runs across blocks, so each
// block is inflated with the previous block's output as its dictionary.
#include <zlib.h>

#include <cstring>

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

}  // namespace

XLoadResult inflateMszip(std::span<const uint8_t> blocks, uint32_t statedTotal, std::vector<uint8_t>& body) {
    body.clear();
    Inflater inf;
    if (!inf.ready) return failure(XError::Damaged, text::kXInflateStart);
    // The stated size includes the 16-byte header; it only bounds the reservation, because a
    // block can hold at most 65535 bytes and needs at least 6 bytes of file.
    const size_t possible = blocks.size() / 6 * 65535;
    size_t expected = statedTotal >= 16 ? statedTotal - 16 : 0;
    if (expected > kMaxXBodyBytes) return failure(XError::TooLarge, formatText(text::kXTooLarge, int(kMaxXBodyBytes >> 20)));
    body.reserve(expected < possible ? expected : possible);

    size_t at = 0;
    size_t previousStart = 0, previousSize = 0;
    int blockNumber = 0;
    while (at < blocks.size()) {
        if (blocks.size() - at < 6) return failure(XError::Truncated, text::kXBlockHeaderCut);
        const uint32_t rawSize = uint32_t(blocks[at]) | uint32_t(blocks[at + 1]) << 8;
        const uint32_t packedSize = uint32_t(blocks[at + 2]) | uint32_t(blocks[at + 3]) << 8;
        if (blocks[at + 4] != 'C' || blocks[at + 5] != 'K' || packedSize < 2)
            return failure(XError::Damaged, formatText(text::kXBlockNoCk, blockNumber));
        if (packedSize - 2 > blocks.size() - at - 6)
            return failure(XError::Truncated, formatText(text::kXBlockCut, blockNumber));
        if (body.size() + rawSize > kMaxXBodyBytes) return failure(XError::TooLarge, formatText(text::kXTooLarge, int(kMaxXBodyBytes >> 20)));

        if (inflateReset(&inf.z) != Z_OK) return failure(XError::Damaged, text::kXInflateStart);
        if (blockNumber > 0 && previousSize > 0 &&
            inflateSetDictionary(&inf.z, body.data() + previousStart, uInt(previousSize)) != Z_OK)
            return failure(XError::Damaged, formatText(text::kXBlockBad, blockNumber));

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
            return failure(XError::Damaged, formatText(text::kXBlockSize, blockNumber));
        if (rc != Z_STREAM_END) {
            if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT)
                return failure(XError::Damaged, formatText(text::kXBlockBad, blockNumber));
            return failure(XError::Truncated, formatText(text::kXBlockCut, blockNumber));
        }
        if (produced != rawSize)
            return failure(XError::Damaged, formatText(text::kXBlockSize, blockNumber));
        previousStart = start;
        previousSize = rawSize;
        at += 4 + packedSize;
        ++blockNumber;
    }
    if (blockNumber == 0) return failure(XError::Truncated, text::kXNoBlock);
    return {};
}

}  // namespace zt
