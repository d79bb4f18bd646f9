// Textures on the device. A handle may be dropped while the context is not current, so a
// texture only hands its name back to the device, which deletes the names at its next frame.
#pragma once

#include <memory>
#include <vector>

#include "render/gl/gl_functions.h"

namespace zt {

// What the device shares with its textures: the functions, whether the device lives, and the
// names of released textures.
struct GlShared {
    GlFunctions gl;
    bool alive = true;
    std::vector<GLuint> released;
};

struct GlTexture : DeviceObject {
    std::shared_ptr<GlShared> shared;
    GLuint id = 0;
    ~GlTexture() override {
        if (shared && shared->alive && id) shared->released.push_back(id);
    }
};

// A texture of `width` x `height` RGBA texels, with the levels asked for; the binding of
// texture unit 0 is left as it was. Null for a size out of range or no texels.
std::shared_ptr<GlTexture> createGlTexture(const std::shared_ptr<GlShared>& shared, int width,
                                           int height, const uint8_t* rgba, TextureLevels levels);

// Deletes the names of the textures released since the last call.
void deleteReleasedTextures(GlShared& shared);

}  // namespace zt
