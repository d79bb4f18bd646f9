// Feeds arbitrary bytes to the MSZIP decompressor of compressed X files: the stated size,
// then blocks (a seed's 16-byte "xof " header is skipped), and the inflated body to the
// parser as compressed binary.
#include "x_fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t skip = size >= 16 && std::memcmp(data, "xof ", 4) == 0 ? 16 : 0;
    data += skip;
    size -= skip;
    if (size >= 4) {
        const uint32_t total = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                               uint32_t(data[3]) << 24;
        std::vector<uint8_t> body;
        const zt::XLoadResult r = zt::inflateMszip(std::span<const uint8_t>(data + 4, size - 4), total, body);
        if (body.size() > zt::kMaxXBodyBytes) std::abort();
        if (r.ok() != (r.error == zt::XError::None)) std::abort();
    }
    xfuzz::run(data, size, "xof 0303bzip0032");
    return 0;
}
