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
    uint64_t uploaded = ~0ull;  // the state generation its uniforms were last set for
// clang-format off
#define ZT_UNIFORMS(X)                                                                 \
    X(uScreen) X(uViewport) X(uWorldView) X(uProjection) X(uNormalMatrix) X(uLighting) \
    X(uNormalize) X(uSpecularEnable) X(uMatAmbient) X(uMatEmissive) X(uPower)          \
    X(uGlobalAmbient) X(uLightCount) X(uLightType) X(uLightPosition) X(uLightDiffuse)  \
    X(uLightSpecular) X(uLightAmbient) X(uLightAttenuation) X(uTexture) X(uHasTexture) \
    X(uColourOp) X(uColourArg1) X(uColourArg2) X(uAlphaOp) X(uAlphaArg1) X(uAlphaArg2) \
    X(uAddSpecular) X(uAlphaTest) X(uAlphaFunc) X(uAlphaRef)
// clang-format on
#define ZT_UNIFORM_MEMBER(name) GLint name = -1;
    ZT_UNIFORMS(ZT_UNIFORM_MEMBER)
#undef ZT_UNIFORM_MEMBER
};

// Compiles and links the pair with `defines` in front ("#define FLAT flat\n" for flat
// shading, "#define FLAT\n" for smooth) and leaves it in use. False, with the log on stderr,
// when it does not build.
bool buildGlProgram(const GlFunctions& gl, GlProgram& p, const char* defines);

// Sets every uniform of `p` (in use) from the states, for a viewport of width x height;
// `screen` for pre-transformed vertices.
void uploadGlUniforms(const GlFunctions& gl, const GlProgram& p, const GlDeviceState& s,
                      bool screen, uint32_t width, uint32_t height, bool hasTexture);

}  // namespace zt
