// The graphics device on OpenGL 3.3 core. One small shader pair reproduces the fixed-function
// pipeline the renderer relies on: per-vertex lighting by point lights with the vertex colours
// taking the material's diffuse and specular place, specular switched by state, flat shading
// from a triangle's first vertex, texture stage 0, the alpha test; pre-transformed screen
// vertices with pixel centres at integer coordinates. Matrices stay in the row-vector,
// left-handed convention: they are uploaded unchanged (GLSL's M * v is then v * M) and only
// clip-space depth is remapped from 0..w to -w..w.
#include "render/gl/gl_device.h"

#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>

#include "model/transform.h"

namespace zt {

namespace {

#define ZT_GL_FUNCTIONS(X)                                       \
    X(PFNGLCLEARPROC, Clear)                                     \
    X(PFNGLCLEARCOLORPROC, ClearColor)                           \
    X(PFNGLCLEARDEPTHPROC, ClearDepth)                           \
    X(PFNGLCLEARSTENCILPROC, ClearStencil)                       \
    X(PFNGLCOLORMASKPROC, ColorMask)                             \
    X(PFNGLENABLEPROC, Enable)                                   \
    X(PFNGLDISABLEPROC, Disable)                                 \
    X(PFNGLVIEWPORTPROC, Viewport)                               \
    X(PFNGLDEPTHFUNCPROC, DepthFunc)                             \
    X(PFNGLDEPTHMASKPROC, DepthMask)                             \
    X(PFNGLBLENDFUNCPROC, BlendFunc)                             \
    X(PFNGLCULLFACEPROC, CullFace)                               \
    X(PFNGLFRONTFACEPROC, FrontFace)                             \
    X(PFNGLPOLYGONMODEPROC, PolygonMode)                         \
    X(PFNGLPOINTSIZEPROC, PointSize)                             \
    X(PFNGLGETERRORPROC, GetError)                               \
    X(PFNGLGETSTRINGPROC, GetString)                             \
    X(PFNGLGETINTEGERVPROC, GetIntegerv)                         \
    X(PFNGLFLUSHPROC, Flush)                                     \
    X(PFNGLFINISHPROC, Finish)                                   \
    X(PFNGLREADPIXELSPROC, ReadPixels)                           \
    X(PFNGLPIXELSTOREIPROC, PixelStorei)                         \
    X(PFNGLGENTEXTURESPROC, GenTextures)                         \
    X(PFNGLDELETETEXTURESPROC, DeleteTextures)                   \
    X(PFNGLBINDTEXTUREPROC, BindTexture)                         \
    X(PFNGLTEXIMAGE2DPROC, TexImage2D)                           \
    X(PFNGLTEXPARAMETERIPROC, TexParameteri)                     \
    X(PFNGLACTIVETEXTUREPROC, ActiveTexture)                     \
    X(PFNGLGENERATEMIPMAPPROC, GenerateMipmap)                   \
    X(PFNGLGENSAMPLERSPROC, GenSamplers)                         \
    X(PFNGLDELETESAMPLERSPROC, DeleteSamplers)                   \
    X(PFNGLBINDSAMPLERPROC, BindSampler)                         \
    X(PFNGLSAMPLERPARAMETERIPROC, SamplerParameteri)             \
    X(PFNGLGENBUFFERSPROC, GenBuffers)                           \
    X(PFNGLDELETEBUFFERSPROC, DeleteBuffers)                     \
    X(PFNGLBINDBUFFERPROC, BindBuffer)                           \
    X(PFNGLBUFFERDATAPROC, BufferData)                           \
    X(PFNGLBUFFERSUBDATAPROC, BufferSubData)                     \
    X(PFNGLGENVERTEXARRAYSPROC, GenVertexArrays)                 \
    X(PFNGLDELETEVERTEXARRAYSPROC, DeleteVertexArrays)           \
    X(PFNGLBINDVERTEXARRAYPROC, BindVertexArray)                 \
    X(PFNGLVERTEXATTRIBPOINTERPROC, VertexAttribPointer)         \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, EnableVertexAttribArray) \
    X(PFNGLVERTEXATTRIB4FPROC, VertexAttrib4f)                   \
    X(PFNGLCREATESHADERPROC, CreateShader)                       \
    X(PFNGLSHADERSOURCEPROC, ShaderSource)                       \
    X(PFNGLCOMPILESHADERPROC, CompileShader)                     \
    X(PFNGLGETSHADERIVPROC, GetShaderiv)                         \
    X(PFNGLGETSHADERINFOLOGPROC, GetShaderInfoLog)               \
    X(PFNGLDELETESHADERPROC, DeleteShader)                       \
    X(PFNGLCREATEPROGRAMPROC, CreateProgram)                     \
    X(PFNGLATTACHSHADERPROC, AttachShader)                       \
    X(PFNGLBINDATTRIBLOCATIONPROC, BindAttribLocation)           \
    X(PFNGLLINKPROGRAMPROC, LinkProgram)                         \
    X(PFNGLGETPROGRAMIVPROC, GetProgramiv)                       \
    X(PFNGLGETPROGRAMINFOLOGPROC, GetProgramInfoLog)             \
    X(PFNGLDELETEPROGRAMPROC, DeleteProgram)                     \
    X(PFNGLUSEPROGRAMPROC, UseProgram)                           \
    X(PFNGLGETUNIFORMLOCATIONPROC, GetUniformLocation)           \
    X(PFNGLUNIFORM1IPROC, Uniform1i)                             \
    X(PFNGLUNIFORM1FPROC, Uniform1f)                             \
    X(PFNGLUNIFORM2FPROC, Uniform2f)                             \
    X(PFNGLUNIFORM4FVPROC, Uniform4fv)                           \
    X(PFNGLUNIFORM3FVPROC, Uniform3fv)                           \
    X(PFNGLUNIFORM1IVPROC, Uniform1iv)                           \
    X(PFNGLUNIFORMMATRIX4FVPROC, UniformMatrix4fv)               \
    X(PFNGLUNIFORMMATRIX3FVPROC, UniformMatrix3fv)               \
    X(PFNGLDRAWARRAYSPROC, DrawArrays)                           \
    X(PFNGLDRAWELEMENTSPROC, DrawElements)                       \
    X(PFNGLPROVOKINGVERTEXPROC, ProvokingVertex)                 \
    X(PFNGLGENFRAMEBUFFERSPROC, GenFramebuffers)                 \
    X(PFNGLDELETEFRAMEBUFFERSPROC, DeleteFramebuffers)           \
    X(PFNGLBINDFRAMEBUFFERPROC, BindFramebuffer)                 \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, FramebufferRenderbuffer) \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, CheckFramebufferStatus)   \
    X(PFNGLGENRENDERBUFFERSPROC, GenRenderbuffers)               \
    X(PFNGLDELETERENDERBUFFERSPROC, DeleteRenderbuffers)         \
    X(PFNGLBINDRENDERBUFFERPROC, BindRenderbuffer)               \
    X(PFNGLRENDERBUFFERSTORAGEPROC, RenderbufferStorage)

struct GlFunctions {
#define ZT_GL_MEMBER(type, name) type name = nullptr;
    ZT_GL_FUNCTIONS(ZT_GL_MEMBER)
#undef ZT_GL_MEMBER

    bool load(const GlProcLoader& loader) {
        bool ok = true;
#define ZT_GL_LOAD(type, name)                                                  \
    name = reinterpret_cast<type>(loader("gl" #name));                          \
    if (!name) {                                                                \
        std::fprintf(stderr, "OpenGL function gl%s is not available\n", #name); \
        ok = false;                                                             \
    }
        ZT_GL_FUNCTIONS(ZT_GL_LOAD)
#undef ZT_GL_LOAD
        return ok;
    }
};

// What the device shares with its textures: the functions, whether the device lives, and the
// names of released textures. A handle may be dropped while the context is not current, so the
// device deletes those names at the start of its next frame.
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

constexpr const char* kVertexShader = R"(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec4 aDiffuse;
layout(location = 3) in vec4 aSpecular;
layout(location = 4) in vec2 aUv;

uniform bool uScreen;
uniform vec2 uViewport;
uniform mat4 uWorldView;
uniform mat4 uProjection;
uniform mat3 uNormalMatrix;
uniform bool uLighting;
uniform bool uNormalize;
uniform bool uSpecularEnable;
uniform vec4 uMatAmbient;
uniform vec4 uMatEmissive;
uniform float uPower;
uniform vec4 uGlobalAmbient;
uniform int uLightCount;
uniform int uLightType[8];
uniform vec3 uLightPosition[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec4 uLightAttenuation[8];

FLAT out vec4 vDiffuse;
FLAT out vec4 vSpecular;
out vec2 vUv;

void main() {
    vUv = aUv;
    if (uScreen) {
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        float x = (2.0 * aPosition.x + 1.0) / uViewport.x - 1.0;
        float y = 1.0 - (2.0 * aPosition.y + 1.0) / uViewport.y;
        gl_Position = vec4(x * w, y * w, (2.0 * aPosition.z - 1.0) * w, w);
        vDiffuse = aDiffuse;
        vSpecular = vec4(0.0);
        return;
    }
    vec4 viewPosition = uWorldView * vec4(aPosition.xyz, 1.0);
    vec4 clip = uProjection * viewPosition;
    clip.x += clip.w / uViewport.x;
    clip.y -= clip.w / uViewport.y;
    clip.z = 2.0 * clip.z - clip.w;
    gl_Position = clip;
    if (!uLighting) {
        vDiffuse = aDiffuse;
        vSpecular = aSpecular;
        return;
    }
    vec3 P = viewPosition.xyz;
    vec3 N = uNormalMatrix * aNormal;
    if (uNormalize && dot(N, N) > 0.0) N = normalize(N);
    vec3 ambient = vec3(0.0), diffuse = vec3(0.0), specular = vec3(0.0);
    for (int i = 0; i < uLightCount; ++i) {
        vec3 L;
        float att = 1.0;
        if (uLightType[i] == 3) {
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
        if (uSpecularEnable) {
            vec3 H = normalize(normalize(-P) + L);
            float nh = clamp(dot(N, H), 0.0, 1.0);
            if (nl > 0.0 && nh > 0.0) specular += uLightSpecular[i].rgb * (pow(nh, uPower) * att);
        }
    }
    vec3 colour = uMatEmissive.rgb + uMatAmbient.rgb * uGlobalAmbient.rgb + uMatAmbient.rgb * ambient +
                  aDiffuse.rgb * diffuse;
    vDiffuse = clamp(vec4(colour, aDiffuse.a), 0.0, 1.0);
    vSpecular = clamp(vec4(aSpecular.rgb * specular, aSpecular.a), 0.0, 1.0);
}
)";

constexpr const char* kFragmentShader = R"(
FLAT in vec4 vDiffuse;
FLAT in vec4 vSpecular;
in vec2 vUv;

uniform sampler2D uTexture;
uniform bool uHasTexture;
uniform int uColourOp, uColourArg1, uColourArg2;
uniform int uAlphaOp, uAlphaArg1, uAlphaArg2;
uniform bool uAddSpecular;
uniform bool uAlphaTest;
uniform int uAlphaFunc;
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
    if (uAlphaFunc == 1) return false;
    if (uAlphaFunc == 2) return value < uAlphaRef;
    if (uAlphaFunc == 3) return value == uAlphaRef;
    if (uAlphaFunc == 4) return value <= uAlphaRef;
    if (uAlphaFunc == 5) return value > uAlphaRef;
    if (uAlphaFunc == 6) return value != uAlphaRef;
    if (uAlphaFunc == 7) return value >= uAlphaRef;
    return true;
}

void main() {
    vec4 c = vDiffuse;
    bool usesTexture = uColourArg1 == 2 || uColourArg2 == 2;
    // Stage 0 runs unless it is disabled or it needs a texture that is not there.
    if (uColourOp != 1 && (uHasTexture || !usesTexture)) {
        vec4 texel = uHasTexture ? texture(uTexture, vUv) : vec4(1.0);
        c.rgb = operation(uColourOp, argument(uColourArg1, texel), argument(uColourArg2, texel)).rgb;
        if (uAlphaOp != 1)
            c.a = operation(uAlphaOp, argument(uAlphaArg1, texel), argument(uAlphaArg2, texel)).a;
    }
    if (uAddSpecular) c.rgb = min(c.rgb + vSpecular.rgb, vec3(1.0));
    if (uAlphaTest && !passes(int(roundEven(clamp(c.a, 0.0, 1.0) * 255.0)))) discard;
    fragColour = c;
}
)";

// Triangle-list vertices per indexed slice (16-bit indices), and the limit below which
// triangle lists are gathered.
constexpr uint32_t kTriangleSlice = 3 * 4096;
constexpr uint32_t kGatherLimit = 96;
constexpr uint32_t kShareTableSize = 4096;

struct ShareEntry {
    uint32_t stamp = 0;
    uint16_t index = 0;
};

struct Program {
    GLuint id = 0;
    uint64_t uploaded = ~0ull;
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

GLenum blendFactor(uint32_t b) {
    switch (b) {
        case kBlendZero: return GL_ZERO;
        case kBlendOne: return GL_ONE;
        case kBlendSrcColour: return GL_SRC_COLOR;
        case kBlendInvSrcColour: return GL_ONE_MINUS_SRC_COLOR;
        case kBlendSrcAlpha: return GL_SRC_ALPHA;
        case kBlendInvSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case kBlendDestAlpha: return GL_DST_ALPHA;
        case kBlendInvDestAlpha: return GL_ONE_MINUS_DST_ALPHA;
        case kBlendDestColour: return GL_DST_COLOR;
        case kBlendInvDestColour: return GL_ONE_MINUS_DST_COLOR;
        default: return GL_ONE;
    }
}

GLenum primitiveMode(PrimitiveType t) {
    switch (t) {
        case PrimitiveType::pointList: return GL_POINTS;
        case PrimitiveType::lineList: return GL_LINES;
        case PrimitiveType::triangleList: return GL_TRIANGLES;
        case PrimitiveType::triangleFan: return GL_TRIANGLE_FAN;
    }
    return GL_TRIANGLES;
}

Matrix4 product(const Matrix4& a, const Matrix4& b) {
    Matrix4 out;
    multiplyMatrix(out, a, b);
    return out;
}

// Row-major inverse of the upper 3 x 3 of m; zero when singular.
std::array<float, 9> inverse3(const Matrix4& m) {
    const double a = m(0, 0), b = m(0, 1), c = m(0, 2);
    const double d = m(1, 0), e = m(1, 1), f = m(1, 2);
    const double g = m(2, 0), h = m(2, 1), i = m(2, 2);
    const double A = e * i - f * h, B = -(d * i - f * g), C = d * h - e * g;
    const double det = a * A + b * B + c * C;
    if (det == 0 || !std::isfinite(det)) return {};
    const double s = 1.0 / det;
    return {float(A * s), float(-(b * i - c * h) * s), float((b * f - c * e) * s),
            float(B * s), float((a * i - c * g) * s),  float(-(a * f - c * d) * s),
            float(C * s), float(-(a * h - b * g) * s), float((a * e - b * d) * s)};
}

class GlDevice final : public GraphicsDevice {
public:
    GlDevice(std::shared_ptr<GlShared> shared, GlDeviceOptions options)
        : shared_(std::move(shared)), gl_(shared_->gl), options_(std::move(options)) {}

    ~GlDevice() override {
        deleteReleasedTextures();
        releaseFramebuffer();
        for (Program* p : {&flat_, &smooth_})
            if (p->id) gl_.DeleteProgram(p->id);
        if (sampler_) gl_.DeleteSamplers(1, &sampler_);
        for (auto& [id, r] : retained_) releaseRetained(r);
        GLuint buffers[3] = {modelBuffer_, screenBuffer_, indexBuffer_};
        gl_.DeleteBuffers(3, buffers);
        GLuint arrays[2] = {modelArray_, screenArray_};
        gl_.DeleteVertexArrays(2, arrays);
        shared_->alive = false;
    }

    bool init() {
        // The flat-shading program is built when a flat group is first drawn: most models
        // never need it, and a picture should not wait for its compilation.
        if (!buildProgram(smooth_, "#define FLAT\n")) return false;
        gl_.GenSamplers(1, &sampler_);
        gl_.GenBuffers(1, &modelBuffer_);
        gl_.GenBuffers(1, &screenBuffer_);
        gl_.GenBuffers(1, &indexBuffer_);
        gl_.GenVertexArrays(1, &modelArray_);
        gl_.GenVertexArrays(1, &screenArray_);

        gl_.BindVertexArray(modelArray_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, modelBuffer_);
        modelAttributes();

        gl_.BindVertexArray(screenArray_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, screenBuffer_);
        const GLsizei ss = sizeof(ScreenVertex);
        gl_.VertexAttribPointer(0, 4, GL_FLOAT, GL_FALSE, ss, reinterpret_cast<void*>(0));
        gl_.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ss,
                                reinterpret_cast<void*>(16));
        gl_.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, ss, reinterpret_cast<void*>(20));
        gl_.EnableVertexAttribArray(0);
        gl_.EnableVertexAttribArray(2);
        gl_.EnableVertexAttribArray(4);
        gl_.BindVertexArray(0);
        // Screen vertices carry no normal and no specular colour.
        gl_.VertexAttrib4f(1, 0, 0, 0, 1);
        gl_.VertexAttrib4f(3, 0, 0, 0, 0);

        width_ = options_.width;
        height_ = options_.height;
        if (options_.ownFramebuffer && !allocateFramebuffer()) return false;
        resetState();
        return true;
    }

    uint32_t backBufferWidth() const override { return width_; }
    uint32_t backBufferHeight() const override { return height_; }

    void clear(uint32_t flags, uint32_t colour, float depth, uint32_t stencil) override {
        flush();
        bindTarget();
        resync();
        GLbitfield mask = 0;
        if (flags & kClearTarget) {
            gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            gl_.ClearColor(float((colour >> 16) & 0xFF) / 255.0f,
                           float((colour >> 8) & 0xFF) / 255.0f, float(colour & 0xFF) / 255.0f,
                           float(colour >> 24) / 255.0f);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (flags & kClearDepth) {
            gl_.DepthMask(GL_TRUE);
            gl_.ClearDepth(depth);
            mask |= GL_DEPTH_BUFFER_BIT;
            applied_.zWrite = -1;
        }
        if (flags & kClearStencil) {
            gl_.ClearStencil(GLint(stencil));
            mask |= GL_STENCIL_BUFFER_BIT;
        }
        if (mask) gl_.Clear(mask);
    }

    bool beginScene() override {
        flush();
        bindTarget();
        resync();
        inScene_ = true;
        ++frame_;
        return true;
    }

    void endScene() override {
        flush();
        // Kept lists that this frame did not draw are let go.
        if (inScene_) {
            for (auto it = retained_.begin(); it != retained_.end();) {
                if (it->second.frame == frame_) {
                    ++it;
                    continue;
                }
                releaseRetained(it->second);
                it = retained_.erase(it);
            }
        }
        inScene_ = false;
    }

    void setTransform(TransformKind kind, const Matrix4& m) override {
        flush();
        switch (kind) {
            case TransformKind::world: world_ = m; break;
            case TransformKind::view: view_ = m; break;
            case TransformKind::projection: projection_ = m; break;
        }
        changed();
    }

    Matrix4 transform(TransformKind kind) const override {
        switch (kind) {
            case TransformKind::world: return world_;
            case TransformKind::view: return view_;
            case TransformKind::projection: return projection_;
        }
        return world_;
    }

    void setMaterial(const DeviceMaterial& m) override {
        flush();
        material_ = m;
        changed();
    }

    void setLight(int index, const DeviceLight& light) override {
        if (index < 0 || index >= kMaxDeviceLights) return;
        flush();
        lights_[size_t(index)] = light;
        changed();
    }

    void lightEnable(int index, bool enable) override {
        if (index < 0 || index >= kMaxDeviceLights) return;
        flush();
        lightEnabled_[size_t(index)] = enable;
        changed();
    }

    void setRenderState(RenderState state, uint32_t value) override {
        if (state >= RenderState::count) return;
        if (renderStates_[size_t(state)] == value) return;
        flush();
        renderStates_[size_t(state)] = value;
        changed();
    }

    uint32_t renderState(RenderState state) const override {
        return state < RenderState::count ? renderStates_[size_t(state)] : 0;
    }

    void setSamplerState(int sampler, SamplerState state, uint32_t value) override {
        if (sampler != 0 || state >= SamplerState::count) return;
        if (samplerStates_[size_t(state)] == value) return;
        flush();
        samplerStates_[size_t(state)] = value;
        samplerDirty_ = true;
    }

    void setTextureStageState(int stage, TextureStageState state, uint32_t value) override {
        if (stage != 0 || state >= TextureStageState::count) return;
        if (stageStates_[size_t(state)] == value) return;
        flush();
        stageStates_[size_t(state)] = value;
        changed();
    }

    DeviceHandle createTexture(int width, int height, const uint8_t* rgba,
                               TextureLevels levels = TextureLevels::one) override {
        if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || !rgba) return {};
        flush();
        auto t = std::make_shared<GlTexture>();
        t->shared = shared_;
        GLint previous = 0;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.GetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
        gl_.GenTextures(1, &t->id);
        gl_.BindTexture(GL_TEXTURE_2D, t->id);
        gl_.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
        gl_.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                       rgba);
        // Further levels are made by point sampling: texel (x, y) of a level is texel (2x, 2y)
        // of the level above, as the image loader's point mipmap filter does.
        GLint level = 0;
        if (levels == TextureLevels::fullChain) {
            std::vector<uint8_t> above(rgba, rgba + size_t(width) * size_t(height) * 4), below;
            int w = width, h = height;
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
                gl_.TexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, nw, nh, 0, GL_RGBA,
                               GL_UNSIGNED_BYTE, below.data());
                above.swap(below);
                w = nw;
                h = nh;
            }
        }
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
        gl_.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, level);
        gl_.BindTexture(GL_TEXTURE_2D, GLuint(previous));
        return t;
    }

    const GlTexture* onDevice(const MemoryTexture& memory) {
        const auto* copy = dynamic_cast<const GlTexture*>(memory.deviceCopy.get());
        if (copy && copy->shared == shared_) return copy;
        memory.deviceCopy.reset();
        if (memory.rgba.size() != size_t(memory.width) * size_t(memory.height) * 4) return nullptr;
        memory.deviceCopy =
            createTexture(memory.width, memory.height, memory.rgba.data(), memory.levels);
        return dynamic_cast<const GlTexture*>(memory.deviceCopy.get());
    }

    void setTexture(int stage, const DeviceObject* texture) override {
        if (stage != 0) return;
        // A memory texture is drawn through its copy on this device, made at the first bind.
        // A texture of another device (one that has ended) is not bound.
        const GlTexture* t = dynamic_cast<const GlTexture*>(texture);
        if (const auto* memory = dynamic_cast<const MemoryTexture*>(texture)) t = onDevice(*memory);
        if (t && t->shared != shared_) t = nullptr;
        flush();
        boundTexture_ = t;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, t ? t->id : 0);
        changed();
    }

    void drawModelVertices(PrimitiveType type, uint32_t count, const ModelVertex* v) override {
        const uint32_t n = verticesForPrimitives(type, count);
        if (!n || !v) return;
        // Small triangle lists under the same state (curved patches) are gathered and drawn in
        // one call.
        if (type == PrimitiveType::triangleList && n <= kGatherLimit) {
            pending_.insert(pending_.end(), v, v + n);
            return;
        }
        flush();
        drawModel(primitiveMode(type), v, n);
    }

    void drawKeptModelVertices(uint32_t count, const ModelVertex* v, uint64_t id) override {
        const uint32_t n = verticesForPrimitives(PrimitiveType::triangleList, count);
        if (!inScene_ || id == 0 || n <= kGatherLimit) {
            drawModelVertices(PrimitiveType::triangleList, count, v);
            return;
        }
        if (!v) return;
        flush();
        RetainedDraw& r = retained_[id];
        r.frame = frame_;
        if (!r.onDevice) buildRetained(r, v, n);
        if (!prepareDraw(false)) return;
        gl_.BindVertexArray(r.array);
        cullRetained(r, v);
        if (r.indexCount > 0)
            gl_.DrawElements(GL_TRIANGLES, r.indexCount, GL_UNSIGNED_INT, nullptr);
    }

    void drawScreenVertices(PrimitiveType type, uint32_t count, const ScreenVertex* v) override {
        const uint32_t n = verticesForPrimitives(type, count);
        if (!n || !v) return;
        flush();
        if (!prepareDraw(true)) return;
        gl_.BindVertexArray(screenArray_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, screenBuffer_);
        upload(size_t(n) * sizeof(ScreenVertex), v);
        gl_.DrawArrays(primitiveMode(type), 0, GLsizei(n));
    }

    PresentResult present() override {
        flush();
        if (options_.swapBuffers)
            return options_.swapBuffers() ? PresentResult::ok : PresentResult::failed;
        gl_.Flush();
        return PresentResult::ok;
    }

    bool isLost() const override { return false; }

    bool reset(uint32_t width, uint32_t height) override {
        flush();
        width_ = width;
        height_ = height;
        if (options_.ownFramebuffer && !allocateFramebuffer()) return false;
        resetState();
        return true;
    }

    bool readBackBuffer(std::vector<uint8_t>& rgba) override {
        flush();
        bindTarget();
        const size_t row = size_t(width_) * 4;
        rgba.assign(row * height_, 0);
        if (rgba.empty()) return false;
        std::vector<uint8_t> upsideDown(rgba.size());
        gl_.PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl_.ReadPixels(0, 0, GLsizei(width_), GLsizei(height_), GL_RGBA, GL_UNSIGNED_BYTE,
                       upsideDown.data());
        for (uint32_t y = 0; y < height_; ++y)
            std::memcpy(&rgba[row * y], &upsideDown[row * (height_ - 1 - y)], row);
        return gl_.GetError() == GL_NO_ERROR;
    }

private:
    // GL-side copies of the fixed-function states last applied; -1 forces the next apply.
    struct Applied {
        int64_t zEnable = -1, zWrite = -1, fill = -1, cull = -1, blend = -1, src = -1, dst = -1;
    };

    void changed() { ++generation_; }

    void deleteReleasedTextures() {
        std::vector<GLuint>& names = shared_->released;
        if (names.empty()) return;
        gl_.DeleteTextures(GLsizei(names.size()), names.data());
        names.clear();
    }

    // The host (Qt) may have used the context since the last frame: apply every GL state again
    // at the next draw.
    void resync() {
        deleteReleasedTextures();
        applied_ = {};
        current_ = nullptr;
        samplerDirty_ = true;
        changed();
        gl_.UseProgram(0);
        // A frame starts without a texture; the renderer sets the ones it draws with.
        boundTexture_ = nullptr;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_STENCIL_TEST);
        gl_.ColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }

    void resetState() {
        for (size_t i = 0; i < renderStates_.size(); ++i)
            renderStates_[i] = DeviceStateDefaults::renderState(RenderState(i));
        for (size_t i = 0; i < samplerStates_.size(); ++i)
            samplerStates_[i] = DeviceStateDefaults::samplerState(SamplerState(i));
        for (size_t i = 0; i < stageStates_.size(); ++i)
            stageStates_[i] = DeviceStateDefaults::textureStageState(TextureStageState(i));
        lights_ = {};
        lightEnabled_ = {};
        material_ = {};
        world_ = view_ = projection_ = Matrix4::identity();
        boundTexture_ = nullptr;
        gl_.ActiveTexture(GL_TEXTURE0);
        gl_.BindTexture(GL_TEXTURE_2D, 0);
        applied_ = {};
        samplerDirty_ = true;
        changed();
        gl_.ProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
        gl_.DepthFunc(GL_LEQUAL);
        gl_.PointSize(1.0f);
        gl_.Disable(GL_SCISSOR_TEST);
        gl_.Disable(GL_STENCIL_TEST);
    }

    bool buildProgram(Program& p, const char* defines) {
        auto compile = [&](GLenum kind, const char* body) -> GLuint {
            const GLuint s = gl_.CreateShader(kind);
            const char* parts[3] = {"#version 330 core\n", defines, body};
            gl_.ShaderSource(s, 3, parts, nullptr);
            gl_.CompileShader(s);
            GLint ok = 0;
            gl_.GetShaderiv(s, GL_COMPILE_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                gl_.GetShaderInfoLog(s, sizeof log, nullptr, log);
                std::fprintf(stderr, "shader compile failed: %s\n", log);
                gl_.DeleteShader(s);
                return 0;
            }
            return s;
        };
        const GLuint vs = compile(GL_VERTEX_SHADER, kVertexShader);
        const GLuint fs = compile(GL_FRAGMENT_SHADER, kFragmentShader);
        if (!vs || !fs) return false;
        p.id = gl_.CreateProgram();
        gl_.AttachShader(p.id, vs);
        gl_.AttachShader(p.id, fs);
        gl_.LinkProgram(p.id);
        gl_.DeleteShader(vs);
        gl_.DeleteShader(fs);
        GLint ok = 0;
        gl_.GetProgramiv(p.id, GL_LINK_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            gl_.GetProgramInfoLog(p.id, sizeof log, nullptr, log);
            std::fprintf(stderr, "shader link failed: %s\n", log);
            return false;
        }
#define ZT_UNIFORM_LOOKUP(name) p.name = gl_.GetUniformLocation(p.id, #name);
        ZT_UNIFORMS(ZT_UNIFORM_LOOKUP)
#undef ZT_UNIFORM_LOOKUP
        gl_.UseProgram(p.id);
        gl_.Uniform1i(p.uTexture, 0);
        return true;
    }

    bool allocateFramebuffer() {
        releaseFramebuffer();
        if (!width_ || !height_) return false;
        gl_.GenFramebuffers(1, &framebuffer_);
        gl_.GenRenderbuffers(1, &colourBuffer_);
        gl_.GenRenderbuffers(1, &depthBuffer_);
        gl_.BindRenderbuffer(GL_RENDERBUFFER, colourBuffer_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, GLsizei(width_), GLsizei(height_));
        gl_.BindRenderbuffer(GL_RENDERBUFFER, depthBuffer_);
        gl_.RenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(width_),
                                GLsizei(height_));
        gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                    colourBuffer_);
        gl_.FramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                    depthBuffer_);
        return gl_.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }

    void releaseFramebuffer() {
        if (framebuffer_) gl_.DeleteFramebuffers(1, &framebuffer_);
        if (colourBuffer_) gl_.DeleteRenderbuffers(1, &colourBuffer_);
        if (depthBuffer_) gl_.DeleteRenderbuffers(1, &depthBuffer_);
        framebuffer_ = colourBuffer_ = depthBuffer_ = 0;
    }

    void bindTarget() {
        if (options_.ownFramebuffer)
            gl_.BindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        else if (options_.hostFramebuffer)
            gl_.BindFramebuffer(GL_FRAMEBUFFER, options_.hostFramebuffer());
        gl_.Viewport(0, 0, GLsizei(width_), GLsizei(height_));
    }

    // Fresh storage for every upload, so the pipeline never waits for a draw still using the
    // previous contents.
    void upload(size_t bytes, const void* data) {
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(bytes), data, GL_STREAM_DRAW);
    }

    // The vertex layout of ModelVertex on the bound vertex array and array buffer.
    void modelAttributes() {
        const GLsizei ms = sizeof(ModelVertex);
        gl_.VertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(0));
        gl_.VertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(12));
        gl_.VertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ms,
                                reinterpret_cast<void*>(24));
        gl_.VertexAttribPointer(3, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, ms,
                                reinterpret_cast<void*>(28));
        gl_.VertexAttribPointer(4, 2, GL_FLOAT, GL_FALSE, ms, reinterpret_cast<void*>(32));
        for (GLuint i = 0; i < 5; ++i) gl_.EnableVertexAttribArray(i);
    }

    // A kept triangle list in buffers of the device: its distinct vertices and, per view, the
    // indices of the triangles that culling keeps (left out as the streaming path leaves them
    // out), made again only when the view or the culling changes. Dropped at the end of the
    // first frame that does not draw it.
    struct RetainedDraw {
        uint64_t frame = 0;
        bool onDevice = false;
        GLuint array = 0, vertices = 0, indices = 0;
        GLsizei indexCount = 0;
        std::vector<uint32_t> shared;  // every triangle's shared vertex indices
        Matrix4 culledFor;
        uint32_t culledMode = 0;
        bool culled = false;
    };

    void releaseRetained(RetainedDraw& r) {
        if (r.array) gl_.DeleteVertexArrays(1, &r.array);
        GLuint buffers[2] = {r.vertices, r.indices};
        if (r.vertices || r.indices) gl_.DeleteBuffers(2, buffers);
        r.array = r.vertices = r.indices = 0;
        r.onDevice = false;
        r.culled = false;
        r.indexCount = 0;
        r.shared.clear();
    }

    // The index buffer of the triangles that the current view and culling keep, by the same
    // test as the streaming path; the vertex array of `r` is bound.
    void cullRetained(RetainedDraw& r, const ModelVertex* v) {
        const uint32_t cull = rs(RenderState::cullMode);
        const Matrix4 wvp = product(product(world_, view_), projection_);
        const bool sameView =
            std::memcmp(r.culledFor.data(), wvp.data(), 16 * sizeof(float)) == 0;
        if (r.culled && r.culledMode == cull && (cull == kCullNone || sameView)) return;
        indices32_.clear();
        const uint32_t n = uint32_t(r.shared.size());
        for (uint32_t t = 0; t + 3 <= n; t += 3) {
            if (cull != kCullNone && facesAway(wvp, v + t, cull)) continue;
            indices32_.insert(indices32_.end(), r.shared.begin() + t, r.shared.begin() + t + 3);
        }
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices32_.size() * sizeof(uint32_t)),
                       indices32_.data(), GL_STREAM_DRAW);
        r.indexCount = GLsizei(indices32_.size());
        r.culledFor = wvp;
        r.culledMode = cull;
        r.culled = true;
    }

    // Equal vertices shared once over the whole draw; every triangle kept (culling is the
    // device's, at each draw, so the buffers serve any view).
    void buildRetained(RetainedDraw& r, const ModelVertex* v, uint32_t count) {
        const uint32_t n = count / 3 * 3;
        std::vector<ModelVertex> unique;
        std::vector<uint32_t> indices(n);
        std::vector<uint32_t> table(size_t(1) << tableBits(n), ~0u);
        const uint32_t mask = uint32_t(table.size() - 1);
        for (uint32_t i = 0; i < n; ++i) {
            const ModelVertex& vertex = v[i];
            uint32_t h = vertexHash(vertex) & mask;
            for (;;) {
                const uint32_t at = table[h];
                if (at == ~0u) {
                    table[h] = indices[i] = uint32_t(unique.size());
                    unique.push_back(vertex);
                    break;
                }
                if (std::memcmp(&unique[at], &vertex, sizeof(ModelVertex)) == 0) {
                    indices[i] = at;
                    break;
                }
                h = (h + 1) & mask;
            }
        }
        gl_.GenVertexArrays(1, &r.array);
        gl_.GenBuffers(1, &r.vertices);
        gl_.GenBuffers(1, &r.indices);
        gl_.BindVertexArray(r.array);
        gl_.BindBuffer(GL_ARRAY_BUFFER, r.vertices);
        gl_.BufferData(GL_ARRAY_BUFFER, GLsizeiptr(unique.size() * sizeof(ModelVertex)),
                       unique.data(), GL_STATIC_DRAW);
        modelAttributes();
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, r.indices);
        r.shared = std::move(indices);
        r.culled = false;
        r.onDevice = true;
    }

    // Open-addressing table of at least twice the vertex count.
    static int tableBits(uint32_t n) {
        int bits = 4;
        while (bits < 30 && (uint64_t(1) << bits) < uint64_t(n) * 2) ++bits;
        return bits;
    }

    void flush() {
        if (pending_.empty()) return;
        drawModel(GL_TRIANGLES, pending_.data(), uint32_t(pending_.size()));
        pending_.clear();
    }

    void drawModel(GLenum mode, const ModelVertex* v, uint32_t n) {
        if (!prepareDraw(false)) return;
        gl_.BindVertexArray(modelArray_);
        gl_.BindBuffer(GL_ARRAY_BUFFER, modelBuffer_);
        if (mode != GL_TRIANGLES) {
            upload(size_t(n) * sizeof(ModelVertex), v);
            gl_.DrawArrays(mode, 0, GLsizei(n));
            return;
        }
        // Triangle lists go in slices, each drawn indexed with equal vertices shared: the same
        // triangles and the same results, but every distinct vertex is transformed and lit once
        // (Mesa's software pipeline spends most of a frame there). Triangles that culling would
        // drop anyway, wholly in front of the eye, are left out here already.
        const uint32_t cull = rs(RenderState::cullMode);
        const Matrix4 wvp = product(product(world_, view_), projection_);
        unique_.clear();
        indices_.clear();
        ++shareStamp_;
        for (uint32_t t = 0; t + 3 <= n; t += 3) {
            if (cull != kCullNone && facesAway(wvp, v + t, cull)) continue;
            if (indices_.size() + 3 > kTriangleSlice) drawSlice();
            for (uint32_t k = 0; k < 3; ++k) indices_.push_back(share(v[t + k]));
        }
        drawSlice();
    }

    // True when the triangle lies in front of the eye and shows the side that `cull` drops:
    // counter-clockwise as seen on screen for the default, clockwise for kCullClockwise.
    static bool facesAway(const Matrix4& m, const ModelVertex* v, uint32_t cull) {
        float x[3], y[3];
        for (int k = 0; k < 3; ++k) {
            const float px = v[k].x, py = v[k].y, pz = v[k].z;
            const float w = px * m(0, 3) + py * m(1, 3) + pz * m(2, 3) + m(3, 3);
            if (!(w > 1e-6f)) return false;
            x[k] = (px * m(0, 0) + py * m(1, 0) + pz * m(2, 0) + m(3, 0)) / w;
            y[k] = (px * m(0, 1) + py * m(1, 1) + pz * m(2, 1) + m(3, 1)) / w;
        }
        // Positive: counter-clockwise as seen (x right, y up).
        const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        if (!std::isfinite(area)) return false;
        return cull == kCullClockwise ? area < 0 : area > 0;
    }

    void drawSlice() {
        if (indices_.empty()) return;
        upload(unique_.size() * sizeof(ModelVertex), unique_.data());
        gl_.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
        gl_.BufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indices_.size() * sizeof(uint16_t)),
                       indices_.data(), GL_STREAM_DRAW);
        gl_.DrawElements(GL_TRIANGLES, GLsizei(indices_.size()), GL_UNSIGNED_SHORT, nullptr);
        unique_.clear();
        indices_.clear();
        ++shareStamp_;
    }

    // The index of `v` among the slice's distinct vertices, found through a small direct-mapped
    // table (a miss only costs a duplicate vertex).
    static uint32_t vertexHash(const ModelVertex& v) {
        uint32_t words[10];
        std::memcpy(words, &v, sizeof words);
        // Each word is multiplied in and rotated, so that sign bits (mirrored copies) reach the
        // low bits too.
        uint32_t h = 2166136261u;
        for (uint32_t w : words) {
            h = (h ^ w) * 0x9E3779B1u;
            h = h << 15 | h >> 17;
        }
        h ^= h >> 16;
        h *= 0x85EBCA6Bu;
        h ^= h >> 13;
        return h;
    }

    uint16_t share(const ModelVertex& v) {
        const uint32_t h = vertexHash(v);
        ShareEntry& e = shareTable_[h & (kShareTableSize - 1)];
        if (e.stamp == shareStamp_ && std::memcmp(&unique_[e.index], &v, sizeof(ModelVertex)) == 0)
            return e.index;
        e.stamp = shareStamp_;
        e.index = uint16_t(unique_.size());
        unique_.push_back(v);
        return e.index;
    }

    uint32_t rs(RenderState s) const { return renderStates_[size_t(s)]; }

    void applyFixedStates() {
        const int64_t z = rs(RenderState::zEnable) ? 1 : 0;
        if (z != applied_.zEnable) {
            z ? gl_.Enable(GL_DEPTH_TEST) : gl_.Disable(GL_DEPTH_TEST);
            applied_.zEnable = z;
        }
        const int64_t zw = rs(RenderState::zWriteEnable) ? 1 : 0;
        if (zw != applied_.zWrite) {
            gl_.DepthMask(zw ? GL_TRUE : GL_FALSE);
            applied_.zWrite = zw;
        }
        const int64_t fill = rs(RenderState::fillMode);
        if (fill != applied_.fill) {
            gl_.PolygonMode(GL_FRONT_AND_BACK, fill == kFillPoint       ? GL_POINT
                                               : fill == kFillWireframe ? GL_LINE
                                                                        : GL_FILL);
            applied_.fill = fill;
        }
        // Front faces are clockwise on screen; counter-clockwise culling drops the others.
        const int64_t cull = rs(RenderState::cullMode);
        if (cull != applied_.cull) {
            if (cull == kCullNone) {
                gl_.Disable(GL_CULL_FACE);
            } else {
                gl_.Enable(GL_CULL_FACE);
                gl_.FrontFace(GL_CW);
                gl_.CullFace(cull == kCullClockwise ? GL_FRONT : GL_BACK);
            }
            applied_.cull = cull;
        }
        const int64_t blend = rs(RenderState::alphaBlendEnable) ? 1 : 0;
        if (blend != applied_.blend) {
            blend ? gl_.Enable(GL_BLEND) : gl_.Disable(GL_BLEND);
            applied_.blend = blend;
        }
        const int64_t src = rs(RenderState::srcBlend), dst = rs(RenderState::destBlend);
        if (src != applied_.src || dst != applied_.dst) {
            gl_.BlendFunc(blendFactor(uint32_t(src)), blendFactor(uint32_t(dst)));
            applied_.src = src;
            applied_.dst = dst;
        }
    }

    void applySampler() {
        if (!samplerDirty_) return;
        samplerDirty_ = false;
        const auto ss = [&](SamplerState s) { return samplerStates_[size_t(s)]; };
        const bool minLinear = ss(SamplerState::minFilter) == kFilterLinear;
        const uint32_t mip = ss(SamplerState::mipFilter);
        GLint minFilter = minLinear ? GL_LINEAR : GL_NEAREST;
        if (mip == kFilterPoint)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
        if (mip == kFilterLinear)
            minFilter = minLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
        const auto wrap = [](uint32_t a) {
            return a == kAddressMirror  ? GL_MIRRORED_REPEAT
                   : a == kAddressClamp ? GL_CLAMP_TO_EDGE
                                        : GL_REPEAT;
        };
        gl_.SamplerParameteri(sampler_, GL_TEXTURE_MIN_FILTER, minFilter);
        gl_.SamplerParameteri(
            sampler_, GL_TEXTURE_MAG_FILTER,
            ss(SamplerState::magFilter) == kFilterLinear ? GL_LINEAR : GL_NEAREST);
        gl_.SamplerParameteri(sampler_, GL_TEXTURE_WRAP_S, wrap(ss(SamplerState::addressU)));
        gl_.SamplerParameteri(sampler_, GL_TEXTURE_WRAP_T, wrap(ss(SamplerState::addressV)));
        gl_.BindSampler(0, sampler_);
    }

    bool prepareDraw(bool screen) {
        if (!width_ || !height_) return false;
        applyFixedStates();
        applySampler();
        Program& p = rs(RenderState::shadeMode) == kShadeFlat ? flat_ : smooth_;
        if (!p.id) {
            if (flatFailed_ || !buildProgram(p, "#define FLAT flat\n")) {
                flatFailed_ = true;
                return false;
            }
            current_ = nullptr;
        }
        if (&p != current_) {
            gl_.UseProgram(p.id);
            current_ = &p;
        }
        const uint64_t stamp = generation_ * 2 + (screen ? 1 : 0);
        if (p.uploaded != stamp || uploadedWidth_ != width_ || uploadedHeight_ != height_) {
            uploadUniforms(p, screen);
            p.uploaded = stamp;
            uploadedWidth_ = width_;
            uploadedHeight_ = height_;
        }
        return true;
    }

    void uploadUniforms(Program& p, bool screen) {
        gl_.Uniform1i(p.uScreen, screen ? 1 : 0);
        gl_.Uniform2f(p.uViewport, float(width_), float(height_));
        const Matrix4 worldView = product(world_, view_);
        gl_.UniformMatrix4fv(p.uWorldView, 1, GL_FALSE, worldView.data());
        gl_.UniformMatrix4fv(p.uProjection, 1, GL_FALSE, projection_.data());
        const std::array<float, 9> normalMatrix = inverse3(worldView);
        gl_.UniformMatrix3fv(p.uNormalMatrix, 1, GL_TRUE, normalMatrix.data());
        gl_.Uniform1i(p.uLighting, rs(RenderState::lighting) ? 1 : 0);
        gl_.Uniform1i(p.uNormalize, rs(RenderState::normalizeNormals) ? 1 : 0);
        const bool specular = rs(RenderState::specularEnable) != 0;
        gl_.Uniform1i(p.uSpecularEnable, specular ? 1 : 0);
        gl_.Uniform1i(p.uAddSpecular, specular ? 1 : 0);
        const float ambient[4] = {material_.ambient.r, material_.ambient.g, material_.ambient.b,
                                  material_.ambient.a};
        const float emissive[4] = {material_.emissive.r, material_.emissive.g, material_.emissive.b,
                                   material_.emissive.a};
        gl_.Uniform4fv(p.uMatAmbient, 1, ambient);
        gl_.Uniform4fv(p.uMatEmissive, 1, emissive);
        gl_.Uniform1f(p.uPower, material_.power);
        const uint32_t ga = rs(RenderState::ambient);
        const float global[4] = {float((ga >> 16) & 0xFF) / 255.0f,
                                 float((ga >> 8) & 0xFF) / 255.0f, float(ga & 0xFF) / 255.0f,
                                 float(ga >> 24) / 255.0f};
        gl_.Uniform4fv(p.uGlobalAmbient, 1, global);

        GLint types[kMaxDeviceLights] = {};
        float positions[kMaxDeviceLights * 3] = {}, diffuse[kMaxDeviceLights * 4] = {},
                                           spec[kMaxDeviceLights * 4] = {},
                                           amb[kMaxDeviceLights * 4] = {},
                                           atten[kMaxDeviceLights * 4] = {};
        int count = 0;
        for (int i = 0; i < kMaxDeviceLights; ++i) {
            if (!lightEnabled_[size_t(i)]) continue;
            const DeviceLight& l = lights_[size_t(i)];
            types[count] = int(l.type);
            Vec3 v;
            if (l.type == LightType::directional) {
                // Direction through the view's rotation only.
                const Matrix4& m = view_;
                const Vec3 d = l.direction;
                v = {d.x * m(0, 0) + d.y * m(1, 0) + d.z * m(2, 0),
                     d.x * m(0, 1) + d.y * m(1, 1) + d.z * m(2, 1),
                     d.x * m(0, 2) + d.y * m(1, 2) + d.z * m(2, 2)};
            } else {
                transformPoint(v, l.position, view_);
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
            atten[count * 4 + 3] = l.range;
            ++count;
        }
        gl_.Uniform1i(p.uLightCount, count);
        gl_.Uniform1iv(p.uLightType, kMaxDeviceLights, types);
        gl_.Uniform3fv(p.uLightPosition, kMaxDeviceLights, positions);
        gl_.Uniform4fv(p.uLightDiffuse, kMaxDeviceLights, diffuse);
        gl_.Uniform4fv(p.uLightSpecular, kMaxDeviceLights, spec);
        gl_.Uniform4fv(p.uLightAmbient, kMaxDeviceLights, amb);
        gl_.Uniform4fv(p.uLightAttenuation, kMaxDeviceLights, atten);

        gl_.Uniform1i(p.uHasTexture, boundTexture_ ? 1 : 0);
        const auto st = [&](TextureStageState s) { return GLint(stageStates_[size_t(s)]); };
        gl_.Uniform1i(p.uColourOp, st(TextureStageState::colourOp));
        gl_.Uniform1i(p.uColourArg1, st(TextureStageState::colourArg1));
        gl_.Uniform1i(p.uColourArg2, st(TextureStageState::colourArg2));
        gl_.Uniform1i(p.uAlphaOp, st(TextureStageState::alphaOp));
        gl_.Uniform1i(p.uAlphaArg1, st(TextureStageState::alphaArg1));
        gl_.Uniform1i(p.uAlphaArg2, st(TextureStageState::alphaArg2));
        gl_.Uniform1i(p.uAlphaTest, rs(RenderState::alphaTestEnable) ? 1 : 0);
        gl_.Uniform1i(p.uAlphaFunc, GLint(rs(RenderState::alphaFunc)));
        gl_.Uniform1i(p.uAlphaRef, GLint(rs(RenderState::alphaRef) & 0xFF));
    }

    std::shared_ptr<GlShared> shared_;
    const GlFunctions& gl_;
    GlDeviceOptions options_;
    uint32_t width_ = 0, height_ = 0;
    GLuint framebuffer_ = 0, colourBuffer_ = 0, depthBuffer_ = 0;
    GLuint sampler_ = 0, modelBuffer_ = 0, screenBuffer_ = 0, modelArray_ = 0, screenArray_ = 0;
    Program flat_, smooth_;
    bool flatFailed_ = false;  // its build failed once: not tried again
    Program* current_ = nullptr;
    uint64_t generation_ = 0;
    uint32_t uploadedWidth_ = 0, uploadedHeight_ = 0;
    bool samplerDirty_ = true;
    Applied applied_;

    std::array<uint32_t, size_t(RenderState::count)> renderStates_{};
    std::array<uint32_t, size_t(SamplerState::count)> samplerStates_{};
    std::array<uint32_t, size_t(TextureStageState::count)> stageStates_{};
    std::array<DeviceLight, kMaxDeviceLights> lights_{};
    std::array<bool, kMaxDeviceLights> lightEnabled_{};
    DeviceMaterial material_;
    Matrix4 world_ = Matrix4::identity(), view_ = Matrix4::identity(),
            projection_ = Matrix4::identity();
    const GlTexture* boundTexture_ = nullptr;
    std::vector<ModelVertex> pending_;
    std::vector<ModelVertex> unique_;
    std::vector<uint16_t> indices_;
    std::array<ShareEntry, kShareTableSize> shareTable_{};
    uint32_t shareStamp_ = 0;
    GLuint indexBuffer_ = 0;
    std::unordered_map<uint64_t, RetainedDraw> retained_;
    std::vector<uint32_t> indices32_;
    uint64_t frame_ = 0;
    bool inScene_ = false;
};

}  // namespace

std::unique_ptr<GraphicsDevice> createGlDevice(GlProcLoader loader, GlDeviceOptions options) {
    if (!loader) return nullptr;
    auto shared = std::make_shared<GlShared>();
    if (!shared->gl.load(loader)) return nullptr;
    auto device = std::make_unique<GlDevice>(shared, std::move(options));
    if (!device->init()) return nullptr;
    return device;
}

}  // namespace zt
