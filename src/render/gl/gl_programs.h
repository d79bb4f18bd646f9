// The shader pair that stands in for the fixed-function pipeline: per-vertex lighting by point
// lights with the vertex colours taking the material's diffuse and specular place, specular
// switched by state, flat shading from a triangle's first vertex, texture stage 0, the alpha
// test; pre-transformed screen vertices with pixel centres at integer coordinates. Matrices
// stay in the row-vector, left-handed convention: they are uploaded unchanged (GLSL's M * v is
// then v * M) and only clip-space depth is remapped from 0..w to -w..w.
#pragma once

#include <cstdint>

#include "render/gl/gl_state.h"

namespace zt {

struct GlProgram {
    GLuint id = 0;
    bool failed = false;        // its build failed once: not tried again
    uint64_t uploaded = ~0ull;  // the state generation its uniforms were last set for
// clang-format off
#define ZT_UNIFORMS(X)                                                                 \
    X(uViewport) X(uWorldView) X(uProjection) X(uNormalMatrix) X(uNormalize)           \
    X(uMatAmbient) X(uMatEmissive) X(uPower) X(uGlobalAmbient) X(uLightPosition)       \
    X(uLightDiffuse) X(uLightSpecular) X(uLightAmbient) X(uLightAttenuation)           \
    X(uTexture) X(uAlphaRef)
// clang-format on
#define ZT_UNIFORM_MEMBER(name) GLint name = -1;
    ZT_UNIFORMS(ZT_UNIFORM_MEMBER)
#undef ZT_UNIFORM_MEMBER
};

// The pair is built in variants, one for each combination of the states that choose what it
// computes: shading, bound texture, specular, screen vertices, lighting and the kinds of the enabled
// lights, texture stage 0 and the alpha test. Choices fixed when compiled cost nothing per vertex or pixel, where choices by
// uniform cost both sides on a software rasteriser; every variant computes alike what it shows.
using GlProgramKey = uint64_t;
GlProgramKey glProgramKey(const GlDeviceState& s, bool screen, bool textured);

// Compiles and links the variant and leaves it in use. False, with the log on stderr, when it
// does not build.
bool buildGlProgram(const GlFunctions& gl, GlProgram& p, GlProgramKey key);

// Sets every uniform of `p` (in use) from the states, for a viewport of width x height.
void uploadGlUniforms(const GlFunctions& gl, const GlProgram& p, const GlDeviceState& s,
                      uint32_t width, uint32_t height);

}  // namespace zt
