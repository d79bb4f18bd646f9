// Feeds arbitrary bytes to the DDS reader: what it returns must be as large as the size it
// states, within the image limits.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/dds_reader.h"
#include "image/image_limits.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::RgbaImage image;
    std::string why;
    const bool ok = zt::decodeDds(std::span<const uint8_t>(data, size), image, &why);
    if (ok && (!zt::imageSizeAllowed(image.width, image.height) ||
               image.rgba.size() != size_t(image.width) * size_t(image.height) * 4))
        std::abort();
    if (!ok && (why.empty() || !image.rgba.empty())) std::abort();
    return 0;
}
