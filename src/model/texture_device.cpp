/*
 * Makes textures that are in-memory copies of the caller's pixels, or an empty handle when the
 * arguments cannot describe an image.
 */
#include "model/texture_device.h"

#include <memory>

namespace zt {

DeviceHandle MemoryTextureDevice::createTexture(int width, int height, const uint8_t* rgba,
                                                TextureLevels levels) {
    if (width <= 0 || height <= 0 || !rgba) return {};
    auto t = std::make_shared<MemoryTexture>();
    t->width = width;
    t->height = height;
    t->levels = levels;
    // Widened before multiplying, because the byte count can exceed an int.
    t->rgba.assign(rgba, rgba + size_t(width) * size_t(height) * 4);
    return t;
}

}  // namespace zt
