// What the image loaders need of the graphics device: textures made from RGBA pixels. The
// graphics device implements it; the memory device keeps the pixels instead, so models load
// with their textures without a window (the command line learns image sizes that way).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model_table.h"

namespace zt {

// The texel memory one model's textures may take, their levels included (1 GB).
inline constexpr int64_t kModelTextureBudget = int64_t(1) << 30;

// One level, or the full chain of levels down to 1 x 1, each made from the one above by point
// sampling (texel (x, y) of a level is texel (2x, 2y) of the level above).
enum class TextureLevels : uint8_t { one, fullChain };

class TextureDevice {
public:
    virtual ~TextureDevice() = default;
    // A texture from top-down rows of R, G, B, A bytes (width x height x 4). Dropping the handle
    // releases it. Empty handle on failure.
    virtual DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                                       TextureLevels levels = TextureLevels::one) = 0;
};

// A texture held in memory: its level-0 pixels and how many levels a device should give it.
// A graphics device draws it through a copy of its own, made when the texture is first bound
// and kept here until the texture goes or another device binds it.
struct MemoryTexture : DeviceObject {
    int width = 0, height = 0;
    TextureLevels levels = TextureLevels::one;
    std::vector<uint8_t> rgba;
    // The image file's own bytes where the texels are exactly its pixels (a PNG or JPEG file,
    // no texel changed by the colour key, not scaled), so that an export can carry the file
    // unchanged; empty otherwise. `sourceType` is its media type ("image/png", "image/jpeg").
    std::vector<uint8_t> sourceFile;
    std::string sourceType;
    mutable DeviceHandle deviceCopy;
};

// The texture device of a program without a window: every texture is a MemoryTexture.
class MemoryTextureDevice : public TextureDevice {
public:
    DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                               TextureLevels levels = TextureLevels::one) override;
};

}  // namespace zt
