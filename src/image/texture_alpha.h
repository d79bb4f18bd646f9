// How a texture's alpha comes from its image: as the file has it (with the colour key, the
// record's own rule), the texels' own alpha without the key, every texel opaque, or every
// texel cut to opaque or transparent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zt {

enum class AlphaUse : uint8_t { asFile, opaque, cutout, texels };

struct TextureAlpha {
    AlphaUse use = AlphaUse::asFile;
    // Cutout: a texel whose alpha (0 to 1) is at least this is opaque, below it transparent.
    float cutoff = 0.5f;
};

// Applies `alpha` to `count` RGBA texels (not asFile); true when some texel changed.
inline bool applyTextureAlpha(uint8_t* rgba, size_t count, const TextureAlpha& alpha) {
    bool changed = false;
    if (alpha.use == AlphaUse::texels) return false;
    const float threshold = alpha.cutoff * 255.0f;
    for (size_t i = 0; i < count; ++i) {
        uint8_t& a = rgba[4 * i + 3];
        const uint8_t to = alpha.use == AlphaUse::opaque || float(a) >= threshold ? 255 : 0;
        changed = changed || to != a;
        a = to;
    }
    return changed;
}

}  // namespace zt
