/*
 * Uploads RGBA images as GL textures and later deletes the names of those dropped. The GlTexture
 * destructor only queues its name in the shared record, and deleteReleasedTextures empties that
 * queue in one GL call. Both functions need the context to be current.
 */
#include "render/gl/gl_textures.h"

#include <algorithm>
#include <cstring>

namespace zt {

std::shared_ptr<GlTexture> createGlTexture(const std::shared_ptr<GlShared>& shared, int width,
                                           int height, const uint8_t* rgba, TextureLevels levels) {
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !rgba) return {};
    const GlFunctions& gl = shared->gl;
    auto t = std::make_shared<GlTexture>();
    t->shared = shared;
    GLint previous = 0;
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    gl.GenTextures(1, &t->id);
    gl.BindTexture(GL_TEXTURE_2D, t->id);
    // Rows are packed without padding. If the context still had an alignment of 8, the 12-byte
    // rows of a 3-texel-wide image would be read as 16 bytes each.
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Further levels are made by point sampling: texel (x, y) of a level is texel (2x, 2y)
    // of the level above, as the image loader's point mipmap filter does.
    GLint level = 0;
    if (levels == TextureLevels::fullChain) {
        std::vector<uint8_t> above(rgba, rgba + size_t(width) * size_t(height) * 4), below;
        int w = width, h = height;
        // Sizes halve rounding down, but not below 1: 5 x 3 gives 2 x 1, then 1 x 1, so `level`
        // ends at 2.
        while (w > 1 || h > 1) {
            const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
            below.resize(size_t(nw) * size_t(nh) * 4);
            for (int y = 0; y < nh; ++y)
                for (int x = 0; x < nw; ++x)
                    std::memcpy(&below[(size_t(y) * size_t(nw) + size_t(x)) * 4],
                                &above[(size_t(std::min(2 * y, h - 1)) * size_t(w) +
                                        size_t(std::min(2 * x, w - 1))) * 4],
                                4);
            ++level;
            gl.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, nw, nh, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                          below.data());
            above.swap(below);
            w = nw;
            h = nh;
        }
    }
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL treats a mipmapped texture as incomplete when levels up to the maximum are absent, so the
    // maximum is the last level uploaded.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
    gl.BindTexture(GL_TEXTURE_2D, GLuint(previous));
    return t;
}

void deleteReleasedTextures(GlShared& shared) {
    std::vector<GLuint>& names = shared.released;
    if (names.empty()) return;
    shared.gl.DeleteTextures(GLsizei(names.size()), names.data());
    names.clear();
}

}  // namespace zt
