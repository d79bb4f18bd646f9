// Feeds arbitrary bytes to every image decoder (ZTI, PSD, and stb_image for the platform
// loader's kinds); what each returns must be as large as the size it states.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/image_decoder.h"
#include "image/psd_reader.h"
#include "image/zti_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    zt::ZtiImage zti;
    if (zt::readZtiBytes(bytes, zti) && zti.pixels.size() != size_t(zti.width) * size_t(zti.height) * 4)
        std::abort();
    zt::PsdImage psd;
    if (zt::readPsdBytes(bytes, psd))
        for (const auto& plane : psd.samples)
            if (plane.size() != size_t(psd.width) * size_t(psd.height)) std::abort();
    zt::RgbaImage rgba;
    if (zt::decodeImageBytes(bytes, rgba) && rgba.rgba.size() != size_t(rgba.width) * size_t(rgba.height) * 4)
        std::abort();
    return 0;
}
