/*
 * Turns the device's render, stage and light states into a GLSL program and its uniforms. States
 * that choose what is computed are packed into a key, which buildGlProgram unpacks into #defines
 * placed before two fixed shader bodies; states that are only numbers travel through
 * uploadGlUniforms. The key's bit positions are therefore a contract between the packing and the
 * unpacking. Enabled lights are likewise packed in the same order for the key and for the uniform
 * arrays, since the shader matches them by index.
 */
#include "render/gl/gl_programs.h"

#include <array>
#include <cmath>
#include <cstdio>

#include "model/transform.h"

namespace zt {

namespace {

// Screen vertices carry 1/w in aPosition.w; multiplying x, y and z by w undoes GL's later divide
// and keeps interpolation perspective-correct. The +1 in 2x+1 puts integer coordinates on pixel
// centres: at width 640, x = 0 gives 1/640 - 1, the middle of the first pixel. Transformed
// vertices get the same half-pixel shift as clip.w / uViewport, which is 1/640 after the divide.
// Lighting works in view space with the eye at the origin. A zero attenuation denominator yields
// 3.4e38 rather than infinity, because infinity times a zero colour would be NaN.
constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aUv;

uniform vec2 uViewport;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform bool uNormalize;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform float uPower;
uniform vec4 uGlobalAmbient;
uniform vec3 uLightPosition[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightAttenuation[8];

FLAT out vec4 vDiffuse;
#if SPECULAR
FLAT out vec4 vSpecular;
#endif
#if TEXTURED
out vec2 vUv;
#endif

void main() {
#if TEXTURED
    vUv = aUv;
#endif
    if (SCREEN != 0) {
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        float x = (2.0 * aPosition.x + 1.0) / uViewport.x - 1.0;
        float y = 1.0 - (2.0 * aPosition.y + 1.0) / uViewport.y;
        gl_Position = vec4(x * w, y * w, (2.0 * aPosition.z - 1.0) * w, w);
        vDiffuse = aDiffuse;
#if SPECULAR
        vSpecular = vec4(0.0);
#endif
        return;
    }
    vec4 viewPosition = uWorldView * vec4(aPosition.xyz, 1.0);
    vec4 clip = uProjection * viewPosition;
    clip.x += clip.w / uViewport.x;
    clip.y -= clip.w / uViewport.y;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    if (LIGHTING == 0) {
        vDiffuse = aDiffuse;
#if SPECULAR
        vSpecular = aSpecular;
#endif
        return;
    }
    vec3 P = viewPosition.xyz;
    vec3 N = uNormalMatrix * aNormal;
    if (uNormalize && dot(N, N) > 0.0) N = normalize(N);
    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);
    for (int i = 0; i < LIGHT_COUNT; ++i) {
        vec3 L;
        float att = 1.0;
        if (((LIGHT_DIRECTIONAL >> i) & 1) != 0) {
            L = normalize(-uLightPosition[i]);
        } else {
            vec3 toLight = uLightPosition[i] - P;
            float d = length(toLight);
            L = d > 0.0 ? toLight / d : vec3(0.0);
            vec4 a = uLightAttenuation[i];
            float denominator = a.x + a.y * d + a.z * d * d;
            att = d > a.w ? 0.0 : (denominator > 0.0 ? min(1.0 / denominator, 3.4e38) : 3.4e38);
        }
        float nl = clamp(dot(N, L), 0.0, 1.0);
        ambient += uLightAmbient[i].rgb * att;
        diffuse += uLightDiffuse[i].rgb * (nl * att);
        if (SPECULAR != 0) {
            vec3 H = normalize(normalize(-P) + L);
            float nh = clamp(dot(N, H), 0.0, 1.0);
            if (nl > 0.0 && nh > 0.0) specular += uLightSpecular[i].rgb * (pow(nh, uPower) * att);
        }
    }
    vec3 colour = uMatEmissive.rgb + uMatAmbient.rgb * uGlobalAmbient.rgb + uMatAmbient.rgb * ambient +
                  aDiffuse.rgb * diffuse;
    vDiffuse = clamp(vec4(colour, aDiffuse.a), 0.0, 1.0);
#if SPECULAR
    vSpecular = clamp(vec4(aSpecular.rgb * specular, aSpecular.a), 0.0, 1.0);
#endif
}
)";

constexpr const char* kFragmentShader = R"(
FLAT in vec4 vDiffuse;
#if SPECULAR
FLAT in vec4 vSpecular;
#endif
#if TEXTURED
in vec2 vUv;
#endif

uniform sampler2D uTexture;
uniform int uAlphaRef;

out vec4 fragColour;

vec4 argument(int which, vec4 texel) { return which == 2 ? texel : vDiffuse; }

vec4 operation(int op, vec4 a1, vec4 a2) {
    if (op == 2) return a1;
    if (op == 3) return a2;
    if (op == 4) return a1 * a2;
    return vDiffuse;
}

bool passes(int value) {
    if (ALPHA_FUNC == 1) return false;
    if (ALPHA_FUNC == 2) return value < uAlphaRef;
    if (ALPHA_FUNC == 3) return value == uAlphaRef;
    if (ALPHA_FUNC == 4) return value <= uAlphaRef;
    if (ALPHA_FUNC == 5) return value > uAlphaRef;
    if (ALPHA_FUNC == 6) return value != uAlphaRef;
    if (ALPHA_FUNC == 7) return value >= uAlphaRef;
    return true;
}

void main() {
    vec4 c = vDiffuse;
    // Stage 0 runs unless it is disabled or it needs a texture that is not there.
#if TEXTURED
    if (COLOUR_OP != 1) {
        vec4 texel = texture(uTexture, vUv);
#else
    if (COLOUR_OP != 1 && COLOUR_ARG1 != 2 && COLOUR_ARG2 != 2) {
        vec4 texel = vec4(1.0);
#endif
        c.rgb = operation(COLOUR_OP, argument(COLOUR_ARG1, texel), argument(COLOUR_ARG2, texel)).rgb;
        if (ALPHA_OP != 1)
            c.a = operation(ALPHA_OP, argument(ALPHA_ARG1, texel), argument(ALPHA_ARG2, texel)).a;
    }
#if SPECULAR
    c.rgb = min(c.rgb + vSpecular.rgb, vec3(1.0));
#endif
    if (ALPHA_TEST != 0 && !passes(int(roundEven(clamp(c.a, 0.0, 1.0) * 255.0)))) discard;
    fragColour = c;
}
)";

// Row-major inverse of the upper 3 x 3 of m; zero when singular.
std::array<float, 9> inverse3(const Matrix4& m) {
    const double a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const double d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const double g = m(2, 0), h = m(2, 1), i = m(2, 2);
    // Cofactors of the first row; they give the determinant and, once divided by it, the first
    // column of the inverse. A diagonal of 2, 4, 5 has A = 20 and det = 40, so the first entry is
    // 0.5.
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    // A zero matrix makes the normals zero, which the shader's dot(N, N) > 0 test keeps out of
    // normalize().
    if (det == 0 || !std::isfinite(det)) return {};
    const double s = 1.0 / det;
    return {float(A * s), float(-(b * i - c * h) * s), float((b * f - c * e) * s),
            float(B * s), float((a * i - c * g) * s),  float(-(a * f - c * d) * s),
            float(C * s), float(-(a * h - b * g) * s), float((a * e - b * d) * s)};
}

}  // namespace

// Bits 0 to 5 are switches, 6 to 15 the texture stage, 16 to 18 the alpha function, 19 to 22 the
// light count and 23 to 30 the light kinds. Moving a field means changing buildGlProgram as well.
GlProgramKey glProgramKey(const GlDeviceState& s, bool screen, bool textured) {
    // Values the shader does not tell apart are one value here, so they share a variant.
    const auto op = [](uint32_t v) { return v >= 1 && v <= 4 ? v : 0u; };
    // One bit records whether the argument is the texture; buildGlProgram doubles it back to the 2
    // that argument() tests for.
    const auto arg = [](uint32_t v) { return v == kArgTexture ? 1u : 0u; };
    const uint32_t func = s.rs(RenderState::alphaFunc);
    GlProgramKey k = 0;
    // Eight lights need four bits for the count and eight for the kinds, and eight is also the
    // size of the shader's light arrays.
    static_assert(kMaxDeviceLights <= 8, "light count and kinds fit the key");
    k |= s.rs(RenderState::shadeMode) == kShadeFlat ? 1u : 0u;
    k |= (textured ? 1u : 0u) << 1;
    k |= (s.rs(RenderState::specularEnable) ? 1u : 0u) << 2;
    k |= (screen ? 1u : 0u) << 3;
    k |= (s.rs(RenderState::lighting) ? 1u : 0u) << 4;
    k |= (s.rs(RenderState::alphaTestEnable) ? 1u : 0u) << 5;
    k |= op(s.st(TextureStageState::colourOp)) << 6;
    k |= arg(s.st(TextureStageState::colourArg1)) << 9;
    k |= arg(s.st(TextureStageState::colourArg2)) << 10;
    k |= op(s.st(TextureStageState::alphaOp)) << 11;
    k |= arg(s.st(TextureStageState::alphaArg1)) << 14;
    k |= arg(s.st(TextureStageState::alphaArg2)) << 15;
    // Values outside 1 to 7 become 0, for which passes() returns true.
    k |= (func >= 1 && func <= 7 ? func : 0u) << 16;
    // The enabled lights in order, each directional or not.
    uint32_t count = 0, directional = 0;
    // The kind bit goes by position among the enabled lights, not by slot: with a point light in
    // slot 0 and a directional one in slot 2, count is 2 and directional is binary 10.
    for (int i = 0; i < kMaxDeviceLights; ++i) {
        if (!s.lightEnabled[size_t(i)]) continue;
        if (s.lights[size_t(i)].type == LightType::directional) directional |= 1u << count;
        ++count;
    }
    k |= uint64_t(count) << 19;
    k |= uint64_t(directional) << 23;
    return k;
}

// Leaves p.failed and p.uploaded to the caller. A new program starts with default uniform values,
// so uploadGlUniforms has to run before it draws.
bool buildGlProgram(const GlFunctions& gl, GlProgram& p, GlProgramKey key) {
    const auto bit = [&](int at) { return unsigned((key >> at) & 1u); };
    const auto field = [&](int at) { return unsigned((key >> at) & 7u); };
    char defines[512];
    // FLAT expands to the flat qualifier or to nothing, which leaves the colours smoothly
    // interpolated. Both stages get the same text, so their varyings agree.
    std::snprintf(defines, sizeof defines,
                  "#define FLAT%s\n#define TEXTURED %u\n#define SPECULAR %u\n#define SCREEN %u\n"
                  "#define LIGHTING %u\n#define ALPHA_TEST %u\n#define COLOUR_OP %u\n"
                  "#define COLOUR_ARG1 %u\n#define COLOUR_ARG2 %u\n#define ALPHA_OP %u\n"
                  "#define ALPHA_ARG1 %u\n#define ALPHA_ARG2 %u\n#define ALPHA_FUNC %u\n"
                  "#define LIGHT_COUNT %u\n#define LIGHT_DIRECTIONAL %u\n",
                  bit(0) ? " flat" : "", bit(1), bit(2), bit(3), bit(4), bit(5), field(6),
                  bit(9) * 2, bit(10) * 2, field(11), bit(14) * 2, bit(15) * 2, field(16),
                  unsigned((key >> 19) & 15u), unsigned((key >> 23) & 255u));
    auto compile = [&](GLenum kind, const char* body) -> GLuint {
        const GLuint s = gl.CreateShader(kind);
        // GLSL requires #version ahead of everything but comments and white space, so the defines
        // can only follow it. Null lengths below mean each part is null-terminated.
        const char* parts[3] = {"#version 330 core\n", defines, body};
        gl.ShaderSource(s, 3, parts, nullptr);
        gl.CompileShader(s);
        GLint ok = 0;
        gl.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl.GetShaderInfoLog(s, sizeof log, nullptr, log);
            std::fprintf(stderr, "shader compile failed: %s\n", log);
            gl.DeleteShader(s);
            return 0;
        }
        return s;
    };
    const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (!vs || !fs) return false;
    p.id = gl.CreateProgram();
    gl.AttachShader(p.id, vs);
    gl.AttachShader(p.id, fs);
    gl.LinkProgram(p.id);
    // A shader attached to a program is only marked for deletion here; GL frees it when the
    // program goes.
    gl.DeleteShader(vs);
    gl.DeleteShader(fs);
    GLint ok = 0;
    gl.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        gl.GetProgramInfoLog(p.id, sizeof log, nullptr, log);
        std::fprintf(stderr, "shader link failed: %s\n", log);
        gl.DeleteProgram(p.id);
        p.id = 0;
        return false;
    }
// A uniform that the variant does not use gets location -1, which glUniform calls ignore. That is
// why uploadGlUniforms can set the full list without asking which variant it has.
#define ZT_UNIFORM_LOOKUP(name) p.name = gl.GetUniformLocation(p.id, #name);
    ZT_UNIFORMS(ZT_UNIFORM_LOOKUP)
#undef ZT_UNIFORM_LOOKUP
    gl.UseProgram(p.id);
    // Samplers are set to a texture unit, not a texture; unit 0 is also where applySampler binds.
    // The program must be in use first, since glUniform writes to the current one.
    gl.Uniform1i(p.uTexture, 0);
    return true;
}

void uploadGlUniforms(const GlFunctions& gl, const GlProgram& p, const GlDeviceState& s,
                      uint32_t width, uint32_t height) {
    gl.Uniform2f(p.uViewport, float(width), float(height));
    const Matrix4 worldView = s.worldView();
    gl.UniformMatrix4fv(p.uWorldView, 1, GL_FALSE, worldView.data());
    gl.UniformMatrix4fv(p.uProjection, 1, GL_FALSE, s.projection.data());
    const std::array<float, 9> normalMatrix = inverse3(worldView);
    // With row vectors a normal goes through the inverse transpose, which in GLSL's M * v form is
    // the plain inverse. The array is row-major, hence GL_TRUE. A world scale of 2 along x halves
    // the normal's x.
    gl.UniformMatrix3fv(p.uNormalMatrix, 1, GL_TRUE, normalMatrix.data());
    gl.Uniform1i(p.uNormalize, s.rs(RenderState::normalizeNormals) ? 1 : 0);
    const DeviceMaterial& material = s.material;
    const float ambient[4] = {material.ambient.r, material.ambient.g, material.ambient.b,
                              material.ambient.a};
    const float emissive[4] = {material.emissive.r, material.emissive.g, material.emissive.b,
                               material.emissive.a};
    gl.Uniform4fv(p.uMatAmbient, 1, ambient);
    gl.Uniform4fv(p.uMatEmissive, 1, emissive);
    gl.Uniform1f(p.uPower, material.power);
    // Packed as alpha, red, green, blue from the top byte down: 0xFF804020 gives red 128/255,
    // about 0.5.
    const uint32_t ga = s.rs(RenderState::ambient);
    const float global[4] = {float((ga >> 16) & 0xFF) / 255.0f, float((ga >> 8) & 0xFF) / 255.0f,
                             float(ga & 0xFF) / 255.0f, float(ga >> 24) / 255.0f};
    gl.Uniform4fv(p.uGlobalAmbient, 1, global);

    // Slots past the enabled lights stay zero, and LIGHT_COUNT keeps the shader from reading them.
    float positions[kMaxDeviceLights * 3] = {}, diffuse[kMaxDeviceLights * 4] = {},
                                       spec[kMaxDeviceLights * 4] = {},
                                       amb[kMaxDeviceLights * 4] = {},
                                       atten[kMaxDeviceLights * 4] = {};
    int count = 0;
    // Must skip and count lights exactly as glProgramKey does, or a light would be computed as the
    // wrong kind.
    for (int i = 0; i < kMaxDeviceLights; ++i) {
        if (!s.lightEnabled[size_t(i)]) continue;
        const DeviceLight& l = s.lights[size_t(i)];
        Vec3 v;
        if (l.type == LightType::directional) {
            // Direction through the view's rotation only.
            const Matrix4& m = s.view;
            const Vec3 d = l.direction;
            // Leaves out the view's translation row, as a direction has no position. The shader
            // negates the result to point towards the light.
            v = {d.x * m(0, 0) + d.y * m(1, 0) + d.z * m(2, 0),
                 d.x * m(0, 1) + d.y * m(1, 1) + d.z * m(2, 1),
                 d.x * m(0, 2) + d.y * m(1, 2) + d.z * m(2, 2)};
        } else {
            transformPoint(v, l.position, s.view);
        }
        positions[count * 3 + 0] = v.x;
        positions[count * 3 + 1] = v.y;
        positions[count * 3 + 2] = v.z;
        const ColourF* colours[3] = {&l.diffuse, &l.specular, &l.ambient};
        float* targets[3] = {diffuse, spec, amb};
        for (int k = 0; k < 3; ++k) {
            targets[k][count * 4 + 0] = colours[k]->r;
            targets[k][count * 4 + 1] = colours[k]->g;
            targets[k][count * 4 + 2] = colours[k]->b;
            targets[k][count * 4 + 3] = colours[k]->a;
        }
        atten[count * 4 + 0] = l.attenuation0;
        atten[count * 4 + 1] = l.attenuation1;
        atten[count * 4 + 2] = l.attenuation2;
        // The range rides in the fourth component; beyond that distance the shader sets a point
        // light's attenuation to 0.
        atten[count * 4 + 3] = l.range;
        ++count;
    }
    gl.Uniform3fv(p.uLightPosition, kMaxDeviceLights, positions);
    gl.Uniform4fv(p.uLightDiffuse, kMaxDeviceLights, diffuse);
    gl.Uniform4fv(p.uLightSpecular, kMaxDeviceLights, spec);
    gl.Uniform4fv(p.uLightAmbient, kMaxDeviceLights, amb);
    gl.Uniform4fv(p.uLightAttenuation, kMaxDeviceLights, atten);

    // Only the low byte counts, matching the 0 to 255 scale of the shader's alpha value.
    gl.Uniform1i(p.uAlphaRef, GLint(s.rs(RenderState::alphaRef) & 0xFF));
}

}  // namespace zt
