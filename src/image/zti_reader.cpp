/*
 * Decodes a ZTI image into a pixel buffer: the path variant reads the whole file under a size cap,
 * then the span variant parses it.
 */
#include "image/zti_reader.h"

#include <algorithm>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "image/image_limits.h"

namespace zt {

bool readZtiBytes(std::span<const uint8_t> bytes, ZtiImage& out) {
    out = ZtiImage{};
    ByteCursor c(bytes);
    c.u32();
    c.u32();
    const int32_t w = c.i32();
    const int32_t h = c.i32();
    if (!imageSizeAllowed(w, h)) return false;
    out.width = w;
    out.height = h;
    out.pixels.assign(size_t(w) * size_t(h) * 4, 0);
    // For a 2 x 2 image with 10 bytes left, 10 are copied and the other 6 stay zero; surplus bytes
    // are ignored.
    const size_t have = std::min(out.pixels.size(), c.remaining());
    if (have) std::memcpy(out.pixels.data(), bytes.data() + c.position(), have);
    return true;
}

bool readZtiImage(const std::string& path, ZtiImage& out) {
    out = ZtiImage{};
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, kMaxImageFileBytes)) return false;
    return readZtiBytes(bytes, out);
}

}  // namespace zt
