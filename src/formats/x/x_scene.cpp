// An X file's objects as a scene: every material of every mesh a group, the meshes placed by
// their frames (a mirroring frame turns the corner order), skins bound to the frames as bones,
// the animation sets sampled into the bones' keys as the pose update plays them back.
#include "formats/x/x_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>

#include "model/animation.h"
#include "model/transform.h"

namespace zt {

namespace {

constexpr float kImportScale = 5.0f;
// Keys of all bones in all motions together (44 bytes each): longer motions are sampled at a
// coarser step.
constexpr int64_t kMaxSampledKeys = 1000000;
// Motions longer than this many frames (over nine hours) are cut to it.
constexpr int64_t kMaxMotionFrames = 2000000;

bool isAffine(const XMatrix& w) { return w[3] == 0 && w[7] == 0 && w[11] == 0 && w[15] == 1; }

// p x w, divided by its fourth part unless `affine` (isAffine(w)).
[[gnu::always_inline]] inline Vec3 apply(const XMatrix& w, bool affine, float x, float y, float z) {
    Vec3 v{x * w[0] + y * w[4] + z * w[8] + w[12], x * w[1] + y * w[5] + z * w[9] + w[13],
           x * w[2] + y * w[6] + z * w[10] + w[14]};
    if (!affine) {
        float h = x * w[3] + y * w[7] + z * w[11] + w[15];
        if (h == 0) h = 1;
        v = {v.x / h, v.y / h, v.z / h};
    }
    return v;
}

float determinant3(const XMatrix& w) {
    return w[0] * (w[5] * w[10] - w[6] * w[9]) - w[1] * (w[4] * w[10] - w[6] * w[8]) +
           w[2] * (w[4] * w[9] - w[5] * w[8]);
}

// Normals turn with the inverse transpose of the matrix's 3x3 part: the cofactor matrix,
// signed by the determinant (the length does not matter, they are made unit).
struct NormalTurn {
    float c[9];
    explicit NormalTurn(const XMatrix& w) {
        const float a = w[0], b = w[1], cc = w[2], d = w[4], e = w[5], f = w[6], g = w[8], h = w[9], i = w[10];
        const float cof[9] = {e * i - f * h, f * g - d * i, d * h - e * g,
                              cc * h - b * i, a * i - cc * g, b * g - a * h,
                              b * f - cc * e, cc * d - a * f, a * e - b * d};
        const float sign = a * cof[0] + b * cof[1] + cc * cof[2] < 0 ? -1.0f : 1.0f;
        for (int k = 0; k < 9; ++k) c[k] = cof[k] * sign;
    }
    Vec3 operator()(float x, float y, float z) const {
        Vec3 n{x * c[0] + y * c[3] + z * c[6], x * c[1] + y * c[4] + z * c[7], x * c[2] + y * c[5] + z * c[8]};
        const float len = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        if (len > 0 && std::isfinite(len)) n = {n.x / len, n.y / len, n.z / len};
        else n = {0, 0, 0};
        return n;
    }
};

[[gnu::always_inline]] inline float finiteOr0(float v, int64_t& mended) {
    if (std::isfinite(v)) return v;
    ++mended;
    return 0;
}

[[gnu::always_inline]] inline Vec3 scaled(Vec3 p, int64_t& mended) {
    return {finiteOr0(p.x * kImportScale, mended), finiteOr0(p.y * kImportScale, mended),
            finiteOr0(p.z * kImportScale, mended)};
}

float channel(float v) { return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) * 255.0f : 0.0f; }

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// An X rotation key (w, x, y, z) as a row-vector rotation matrix. The files store the
// quaternion whose conjugate turns row vectors (a frame's matrix and the rotation key of the
// same pose agree so), which is the record's own sense (quatMatrix).
XMatrix rotationOf(float w, float x, float y, float z) {
    const float n = std::sqrt(w * w + x * x + y * y + z * z);
    if (!(n > 1e-12f)) return kXIdentity;
    w /= n, x = -x / n, y = -y / n, z = -z / n;
    return {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), 0,
            2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), 0,
            2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), 0,
            0, 0, 0, 1};
}

// Scale and rotation rows of a 3x3 part, p x M = (p x S) x R: each row's length is its
// axis's scale, the rows made unit (and orthogonal) the rotation.
void splitScaleRotation(const XMatrix& m, Vec3& scale, XMatrix& rotation) {
    float r[3][3];
    float s[3];
    for (int i = 0; i < 3; ++i) {
        const float x = m[size_t(4 * i)], y = m[size_t(4 * i + 1)], z = m[size_t(4 * i + 2)];
        s[i] = std::sqrt(x * x + y * y + z * z);
        const float inv = s[i] > 1e-20f ? 1.0f / s[i] : 0.0f;
        r[i][0] = x * inv, r[i][1] = y * inv, r[i][2] = z * inv;
    }
    // A mirrored part keeps a proper rotation: the first axis takes the sign.
    const float det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) -
                      r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                      r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
    if (det < 0) {
        s[0] = -s[0];
        for (float& v : r[0]) v = -v;
    }
    scale = {s[0], s[1], s[2]};
    rotation = kXIdentity;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rotation[size_t(4 * i + j)] = r[i][j];
}

// The record's quaternion q of a row-vector rotation matrix: quatMatrix(q) = m.
Quat recordQuat(const XMatrix& m) {
    const float m00 = m[0], m01 = m[1], m02 = m[2], m10 = m[4], m11 = m[5], m12 = m[6], m20 = m[8],
                m21 = m[9], m22 = m[10];
    Quat q;
    const float trace = m00 + m11 + m22;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / s, (m02 - m20) / s, (m10 - m01) / s, 0.25f * s};
    } else if (m00 > m11 && m00 > m22) {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m00 - m11 - m22)) * 2.0f;
        q = {0.25f * s, (m01 + m10) / s, (m02 + m20) / s, (m21 - m12) / s};
    } else if (m11 > m22) {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m11 - m00 - m22)) * 2.0f;
        q = {(m01 + m10) / s, 0.25f * s, (m12 + m21) / s, (m02 - m20) / s};
    } else {
        const float s = std::sqrt(std::max(0.0f, 1.0f + m22 - m00 - m11)) * 2.0f;
        q = {(m02 + m20) / s, (m12 + m21) / s, 0.25f * s, (m10 - m01) / s};
    }
    if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z) || !std::isfinite(q.w)) return {0, 0, 0, 1};
    normaliseQuat(q);
    return q;
}

// One channel of an animation at `tick`: the keys' values blended linearly between the keys
// around it (rotations along the sphere), held before the first key and after the last.
void sampleKey(const XAnimationKey& key, double tick, float* out) {
    const size_t n = key.ticks.size();
    const uint32_t w = key.width;
    size_t hi = size_t(std::upper_bound(key.ticks.begin(), key.ticks.end(), tick,
                                        [](double t, uint32_t k) { return t < double(k); }) -
                       key.ticks.begin());
    if (hi == 0 || hi >= n) {
        const size_t k = hi == 0 ? 0 : n - 1;
        std::copy_n(&key.values[k * w], w, out);
        return;
    }
    const size_t lo = hi - 1;
    const double span = double(key.ticks[hi]) - double(key.ticks[lo]);
    const float t = span > 0 ? float((tick - double(key.ticks[lo])) / span) : 0.0f;
    const float* a = &key.values[lo * w];
    const float* b = &key.values[hi * w];
    if (key.type == 0) {
        float dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
        float bb[4] = {b[0], b[1], b[2], b[3]};
        if (dot < 0) {
            dot = -dot;
            for (float& v : bb) v = -v;
        }
        float wa = 1 - t, wb = t;
        if (dot < 0.9995f) {
            const float angle = std::acos(std::min(dot, 1.0f));
            const float sinAngle = std::sin(angle);
            wa = std::sin((1 - t) * angle) / sinAngle;
            wb = std::sin(t * angle) / sinAngle;
        }
        for (int i = 0; i < 4; ++i) out[i] = wa * a[i] + wb * bb[i];
        return;
    }
    for (uint32_t i = 0; i < w; ++i) out[i] = a[i] + t * (b[i] - a[i]);
}

// The local matrix of an animated frame at `tick`: a matrix key, or scale x rotation x
// translation, each channel the file does not key taken from the frame's own matrix.
XMatrix animatedLocal(const XAnimation& a, const XMatrix& rest, double tick) {
    const XAnimationKey* channels[5] = {};
    for (const XAnimationKey& k : a.keys)
        if (k.type <= 4 && !channels[k.type]) channels[k.type] = &k;
    if (channels[4]) {
        XMatrix m;
        sampleKey(*channels[4], tick, m.data());
        return m;
    }
    Vec3 scale;
    XMatrix rotation;
    splitScaleRotation(rest, scale, rotation);
    Vec3 position{rest[12], rest[13], rest[14]};
    float v[4];
    if (channels[1]) {
        sampleKey(*channels[1], tick, v);
        scale = {v[0], v[1], v[2]};
    }
    if (channels[0]) {
        sampleKey(*channels[0], tick, v);
        rotation = rotationOf(v[0], v[1], v[2], v[3]);
    }
    if (channels[2]) {
        sampleKey(*channels[2], tick, v);
        position = {v[0], v[1], v[2]};
    }
    XMatrix m = rotation;
    for (int i = 0; i < 3; ++i) {
        const float s = i == 0 ? scale.x : i == 1 ? scale.y : scale.z;
        for (int j = 0; j < 3; ++j) m[size_t(4 * i + j)] *= s;
    }
    m[12] = position.x, m[13] = position.y, m[14] = position.z;
    return m;
}

struct Converter {
    Converter(const XMesh& mesh, Scene& s, ReadReport& r) : x(mesh), scene(s), report(r) {}

    const XMesh& x;
    Scene& scene;
    ReadReport& report;
    int64_t mended = 0;

    std::vector<XMatrix> world;       // each frame's matrix in the file's pose
    std::unordered_map<std::string, int32_t> frameByName;
    std::vector<int32_t> boneOfFrame;  // the bone carrying each frame (0: none)
    std::vector<int32_t> frameOfBone;  // bone b's frame (-1 for bone 0)
    bool skeletal = false;

    // Groups by material: named materials by name across meshes, inline ones per mesh.
    std::unordered_map<std::string, uint32_t> groupByName;
    std::unordered_map<std::string, int32_t> textureByName;
    int32_t defaultGroup = -1;
    std::vector<uint32_t> groupColour;  // colour entry of each group, for meshes without vertex colours
    int32_t zeroNormal = -1;

    void frames() {
        world.resize(x.frames.size());
        for (size_t f = 0; f < x.frames.size(); ++f) {
            const XFrame& fr = x.frames[f];
            world[f] = fr.parent >= 0 ? multiplyXMatrix(fr.matrix, world[size_t(fr.parent)]) : fr.matrix;
            frameByName.emplace(fr.name, int32_t(f));
        }
    }

    void bones() {
        for (const XMeshPart& m : x.meshes)
            if (!m.skins.empty()) skeletal = true;
        for (const XAnimationSet& s : x.animationSets)
            if (!s.animations.empty()) skeletal = true;
        boneOfFrame.assign(x.frames.size(), 0);
        if (!skeletal || x.frames.empty()) {
            skeletal = false;
            return;
        }
        // Every frame a bone when they fit; else the frames that skins, animations or meshes
        // name and their ancestors.
        std::vector<char> wanted(x.frames.size(), 1);
        const size_t room = size_t(kMaxBones - 1);
        if (x.frames.size() > room) {
            std::fill(wanted.begin(), wanted.end(), 0);
            auto want = [&](int32_t f) {
                for (; f >= 0 && !wanted[size_t(f)]; f = x.frames[size_t(f)].parent) wanted[size_t(f)] = 1;
            };
            for (const XMeshPart& m : x.meshes) {
                want(m.frame);
                for (const XSkin& s : m.skins) want(frameNamed(s.frame));
            }
            for (const XAnimationSet& s : x.animationSets)
                for (const XAnimation& a : s.animations) want(frameNamed(a.frame));
        }
        frameOfBone.assign(1, -1);
        scene.bones.resize(1);  // bone 0, the record's parent bone at the origin
        // A lone top-level frame that stays at the origin unturned is bone 0 itself (as this
        // system writes its files).
        const int32_t root = restingRoot();
        if (root >= 0) {
            frameOfBone[0] = root;
            scene.bones[0].name = x.frames[size_t(root)].name;
        }
        int64_t left = 0;
        for (size_t f = 0; f < x.frames.size(); ++f) {
            const int32_t parent = x.frames[f].parent;
            const int32_t parentBone = parent >= 0 ? boneOfFrame[size_t(parent)] : 0;
            if (int32_t(f) == root) continue;
            if (!wanted[f] || frameOfBone.size() > room) {
                left += wanted[f];
                boneOfFrame[f] = parentBone;
                continue;
            }
            const int32_t b = int32_t(frameOfBone.size());
            boneOfFrame[f] = b;
            frameOfBone.push_back(int32_t(f));
            SceneBone bone;
            bone.name = x.frames[f].name;
            bone.parent = parentBone;
            const Vec3 at = origin(int32_t(f));
            const Vec3 from = parentBone > 0 ? origin(frameOfBone[size_t(parentBone)]) : Vec3{};
            bone.rest.position = sub(at, from);
            scene.bones.push_back(std::move(bone));
        }
        report.leave(LeftOut::Bones, left, int64_t(x.frames.size()));
    }

    // The only top-level frame when its matrix, and every key of the animations of it, is
    // the identity; else -1.
    int32_t restingRoot() const {
        int32_t root = -1;
        for (size_t f = 0; f < x.frames.size(); ++f) {
            if (x.frames[f].parent >= 0) continue;
            if (root >= 0) return -1;
            root = int32_t(f);
        }
        if (root < 0 || x.frames[size_t(root)].matrix != kXIdentity) return -1;
        for (const XAnimationSet& s : x.animationSets)
            for (const XAnimation& a : s.animations) {
                if (a.frame != x.frames[size_t(root)].name) continue;
                for (const XAnimationKey& k : a.keys)
                    for (size_t i = 0; i < k.ticks.size(); ++i) {
                        const float* v = &k.values[i * k.width];
                        const bool rest = k.type == 4 ? std::equal(v, v + 16, kXIdentity.begin())
                                          : k.type == 0 ? std::abs(std::abs(v[0]) - 1) < 1e-6f && v[1] == 0 && v[2] == 0 && v[3] == 0
                                          : k.type == 1 ? v[0] == 1 && v[1] == 1 && v[2] == 1
                                                        : v[0] == 0 && v[1] == 0 && v[2] == 0;
                        if (!rest) return -1;
                    }
            }
        return root;
    }

    int32_t frameNamed(const std::string& name) const {
        auto it = frameByName.find(name);
        return it == frameByName.end() ? -1 : it->second;
    }
    // A frame's origin in the file's pose, in model units.
    Vec3 origin(int32_t f) {
        const XMatrix& w = world[size_t(f)];
        return scaled({w[12], w[13], w[14]}, mended);
    }

    int32_t textureOf(const XMaterial& m) {
        if (!m.hasTexture || m.textureFile.empty() || m.textureFile[0] == '\0') return -1;
        const std::string name(m.textureFile.c_str());  // up to a stray terminator
        auto [it, fresh] = textureByName.emplace(name, int32_t(scene.textures.size()));
        if (fresh) scene.textures.push_back(SceneTexture{name, {}, {}, {}});
        return it->second;
    }

    uint32_t addGroup(const XMaterial* m) {
        SceneGroup g;
        if (m) {
            g.name = m->name;
            g.colour = {channel(m->diffuse[0]), channel(m->diffuse[1]), channel(m->diffuse[2]), channel(m->diffuse[3])};
            // A material of alpha 0 would not be seen at all: the exporters that write one
            // mean an opaque material.
            if (g.colour[3] == 0) g.colour[3] = 255;
            const bool shiny = m->power > 0 && (m->specular[0] > 0 || m->specular[1] > 0 || m->specular[2] > 0);
            g.specularEnabled = shiny ? 1 : 0;
            g.specular = {int32_t(channel(m->specular[0])), int32_t(channel(m->specular[1])),
                          int32_t(channel(m->specular[2]))};
            g.texture = textureOf(*m);
            if (g.texture >= 0) g.auxByte = kAuxByteImported;
        }
        scene.groups.push_back(std::move(g));
        return uint32_t(scene.groups.size() - 1);
    }

    // The group of material `k` of a mesh (mesh-local table `local`, made as first used).
    uint32_t groupOf(const XMeshPart& mesh, size_t k, std::vector<int64_t>& local) {
        if (mesh.materials.empty()) {
            if (defaultGroup < 0) defaultGroup = int32_t(addGroup(nullptr));
            return uint32_t(defaultGroup);
        }
        if (local[k] >= 0) return uint32_t(local[k]);
        const XMaterial& m = mesh.materials[k];
        uint32_t g;
        if (m.referenced) {
            auto it = groupByName.find(m.name);
            if (it != groupByName.end()) {
                g = it->second;
            } else {
                g = addGroup(&m);
                groupByName.emplace(m.name, g);
            }
        } else {
            g = addGroup(&m);
        }
        local[k] = g;
        return g;
    }

    uint32_t colourOfGroup(uint32_t g) {
        if (g >= groupColour.size()) groupColour.resize(g + 1, UINT32_MAX);
        if (groupColour[g] == UINT32_MAX) {
            const auto& c = scene.groups[g].colour;
            groupColour[g] = uint32_t(scene.colours.size());
            scene.colours.push_back({c[0], c[1], c[2], c[3]});
        }
        return groupColour[g];
    }

    uint32_t zeroNormalIndex() {
        if (zeroNormal < 0) {
            zeroNormal = int32_t(scene.normals.size());
            scene.normals.push_back({0, 0, 0});
        }
        return uint32_t(zeroNormal);
    }

    void mesh(const XMeshPart& mesh, bool vertexColours) {
        const size_t vertexCount = mesh.vertexCount();
        const uint32_t base = uint32_t(scene.positions.size());
        const XMatrix place = mesh.frame >= 0 ? world[size_t(mesh.frame)] : kXIdentity;

        // Per vertex: the blend of its skins' offset x frame matrices (skinned meshes only),
        // and its bones.
        std::vector<XMatrix> blend;
        if (skeletal) {
            scene.skin.resize(size_t(base) + vertexCount);
            SceneSkinVertex* const skin = scene.skin.data() + base;
            const int32_t own = mesh.frame >= 0 ? boneOfFrame[size_t(mesh.frame)] : 0;
            bool skinned = false;
            std::vector<float> total;
            for (const XSkin& s : mesh.skins) {
                const int32_t f = frameNamed(s.frame);
                if (f < 0) {
                    ++report.clamped;
                    continue;
                }
                if (!skinned) {
                    skinned = true;
                    blend.assign(vertexCount, XMatrix{});
                    total.assign(vertexCount, 0.0f);
                }
                const XMatrix m = multiplyXMatrix(s.offset, world[size_t(f)]);
                const int32_t bone = boneOfFrame[size_t(f)];
                for (size_t i = 0; i < s.vertices.size(); ++i) {
                    const uint32_t v = s.vertices[i];
                    const float w = s.weights[i];
                    if (!(w > 0)) continue;
                    for (int e = 0; e < 16; ++e) blend[v][size_t(e)] += w * m[size_t(e)];
                    total[v] += w;
                    addInfluence(skin[v], bone, w);
                }
            }
            for (size_t v = 0; v < vertexCount; ++v) {
                if (skinned && total[v] > 0) {
                    if (total[v] != 1.0f)
                        for (float& e : blend[v]) e /= total[v];
                } else {
                    // Not weighted: carried rigidly by its mesh's frame.
                    if (skinned) blend[v] = place;
                    skin[v] = SceneSkinVertex{1, {own, 0, 0, 0}, {1, 0, 0, 0}};
                }
            }
        }
        const bool rigid = blend.empty(), placeAffine = isAffine(place);
        for (size_t v = 0; v < vertexCount; ++v) {
            const float* p = &mesh.positions[3 * v];
            const Vec3 at = rigid ? apply(place, placeAffine, p[0], p[1], p[2])
                                  : apply(blend[v], isAffine(blend[v]), p[0], p[1], p[2]);
            scene.positions.push_back(scaled(at, mended));
            scene.uvs.push_back(mesh.uvs.empty() ? Uv{} : Uv{finiteOr0(mesh.uvs[2 * v], mended),
                                                           finiteOr0(mesh.uvs[2 * v + 1], mended)});
        }
        uint32_t colourBase = 0;
        if (vertexColours && !mesh.colours.empty()) {
            colourBase = uint32_t(scene.colours.size());
            for (size_t v = 0; v < vertexCount; ++v) {
                const float* c = &mesh.colours[4 * v];
                scene.colours.push_back({channel(c[0]), channel(c[1]), channel(c[2]), channel(c[3])});
            }
        }

        // Normal entries turned by their frame (for a skinned mesh by the blend of the first
        // vertex that names the entry).
        const bool hasNormals = !mesh.normalCorners.empty();
        std::vector<uint32_t> normalIndex;
        if (hasNormals) {
            const size_t entries = mesh.normals.size() / 3;
            normalIndex.assign(entries, UINT32_MAX);
            const NormalTurn turn(place);
            for (size_t k = 0; k < mesh.corners.size(); ++k) {
                const uint32_t e = mesh.normalCorners[k];
                if (normalIndex[e] != UINT32_MAX) continue;
                const float* n = &mesh.normals[3 * size_t(e)];
                normalIndex[e] = uint32_t(scene.normals.size());
                scene.normals.push_back(blend.empty() ? turn(n[0], n[1], n[2])
                                                      : NormalTurn(blend[mesh.corners[k]])(n[0], n[1], n[2]));
            }
        }

        const bool mirrored = determinant3(place) < 0;
        std::vector<int64_t> local(mesh.materials.size(), -1);
        const size_t faceCount = mesh.faceCount();
        for (size_t f = 0; f < faceCount; ++f) {
            const uint32_t start = mesh.faceStart[f];
            const uint32_t n = mesh.faceStart[f + 1] - start;
            if (n == 0) {
                ++report.clamped;
                continue;
            }
            size_t material = 0;
            if (!mesh.faceMaterials.empty()) material = mesh.faceMaterials[std::min(f, mesh.faceMaterials.size() - 1)];
            if (!mesh.materials.empty() && material >= mesh.materials.size()) {
                material = mesh.materials.size() - 1;
                ++report.clamped;
            }
            const uint32_t group = groupOf(mesh, material, local);
            // Front faces stay front under a mirroring matrix: the corners run the other way
            // (the first stays first).
            const bool turn = blend.empty() ? mirrored : determinant3(blend[mesh.corners[start]]) < 0;
            const uint32_t normal = hasNormals ? 0 : zeroNormalIndex();
            const uint32_t colour = vertexColours && mesh.colours.empty() ? colourOfGroup(group) : 0;
            auto corner = [&](uint32_t c) {
                const uint32_t k = start + (turn && c > 0 ? n - c : c);
                const uint32_t v = mesh.corners[k];
                return SceneCorner{base + v, hasNormals ? normalIndex[mesh.normalCorners[k]] : normal,
                                   !vertexColours || mesh.colours.empty() ? colour : colourBase + v, base + v};
            };
            if (n <= uint32_t(kMaxCorners)) {
                SceneFace& face = scene.faces.emplace_back();
                face.cornerCount = uint8_t(n);
                face.group = group;
                for (uint32_t c = 0; c < n; ++c) face.corners[c] = corner(c);
                continue;
            }
            // Longer polygons as fans around their first corner.
            for (uint32_t t = 1; t + 1 < n; ++t) {
                SceneFace& face = scene.faces.emplace_back();
                face.cornerCount = 3;
                face.group = group;
                face.corners[0] = corner(0);
                face.corners[1] = corner(t);
                face.corners[2] = corner(t + 1);
            }
        }
    }

    // Each animation set that moves a bone one motion, sampled at whole frames (60 a second)
    // so that the pose update gives the file's pose at every frame it shows.
    void motions() {
        if (!skeletal) return;
        struct Plan {
            const XAnimationSet* set;
            std::vector<const XAnimation*> byFrame;
            int64_t length = 1;
        };
        std::vector<Plan> plans;
        int64_t samples = 0;
        const int64_t boneCount = int64_t(scene.bones.size());
        const double ticksPerFrame = double(std::max<uint32_t>(x.ticksPerSecond, 1)) / 60.0;
        for (const XAnimationSet& set : x.animationSets) {
            Plan p{&set, std::vector<const XAnimation*>(x.frames.size(), nullptr), 1};
            uint32_t lastTick = 0;
            bool open = false, any = false;
            for (const XAnimation& a : set.animations) {
                const int32_t f = frameNamed(a.frame);
                if (f < 0) {
                    ++report.clamped;
                    continue;
                }
                if (!p.byFrame[size_t(f)]) p.byFrame[size_t(f)] = &a;
                any = true;
                open = open || a.open;
                for (const XAnimationKey& k : a.keys) lastTick = std::max(lastTick, k.ticks.back());
            }
            if (!any) continue;
            // A looping motion ends where it starts again; one played once shows its last key.
            const int64_t lastFrame = int64_t(std::llround(double(lastTick) / ticksPerFrame));
            p.length = std::clamp<int64_t>(open || lastFrame == 0 ? lastFrame + 1 : lastFrame, 1, kMaxMotionFrames);
            if (lastFrame + 1 > kMaxMotionFrames) ++report.clamped;
            samples += p.length * (boneCount - 1);
            plans.push_back(std::move(p));
        }
        const int64_t step = std::max<int64_t>(1, (samples + kMaxSampledKeys - 1) / kMaxSampledKeys);

        std::vector<XMatrix> animated(x.frames.size());
        std::vector<BonePose> pose(scene.bones.size());
        std::vector<Vec3> rest(scene.bones.size());
        rest[0] = {};
        for (size_t b = 1; b < scene.bones.size(); ++b) rest[b] = origin(frameOfBone[b]);
        std::vector<XMatrix> inverseWorld(scene.bones.size());
        for (size_t b = 1; b < scene.bones.size(); ++b) inverseWorld[b] = inverseXMatrix(world[size_t(frameOfBone[b])]);
        // Bones whose pose the set moves: an animated frame at or above them.
        std::vector<char> moved(x.frames.size());

        for (const Plan& p : plans) {
            const size_t m = scene.motions.size();
            scene.motions.push_back(SceneMotion{p.set->name, int32_t(p.length)});
            for (size_t f = 0; f < x.frames.size(); ++f) {
                const int32_t parent = x.frames[f].parent;
                moved[f] = p.byFrame[f] != nullptr || (parent >= 0 && moved[size_t(parent)]);
            }
            for (SceneBone& b : scene.bones) b.keys.resize(m + 1);
            for (int64_t frame = 0; frame < p.length; frame += step) {
                const double tick = double(frame) * ticksPerFrame;
                for (size_t f = 0; f < x.frames.size(); ++f) {
                    const XFrame& fr = x.frames[f];
                    // A frame the set leaves where it is, under parents it leaves too: as in
                    // the file's pose (the same products).
                    if (!moved[f]) {
                        animated[f] = world[f];
                        continue;
                    }
                    const XMatrix local = p.byFrame[f] ? animatedLocal(*p.byFrame[f], fr.matrix, tick) : fr.matrix;
                    animated[f] = fr.parent >= 0 ? multiplyXMatrix(local, animated[size_t(fr.parent)]) : local;
                }
                for (size_t b = 1; b < scene.bones.size(); ++b) {
                    const int32_t f = frameOfBone[b];
                    SceneBone& bone = scene.bones[b];
                    if (!moved[size_t(f)]) {
                        if (frame == 0) bone.keys[m].push_back(Key{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
                        pose[b] = BonePose{};
                        pose[b].position = rest[b];
                        continue;
                    }
                    // The pose update turns (p - rest) by the rotation and scale and moves it to
                    // the bone's position: the change from the file's pose to the animated one.
                    const XMatrix change = multiplyXMatrix(inverseWorld[b], animated[size_t(f)]);
                    const XMatrix& a = animated[size_t(f)];
                    Vec3 scale;
                    XMatrix rotation;
                    splitScaleRotation(change, scale, rotation);
                    Quat q = recordQuat(rotation);
                    const std::vector<Key>& keys = bone.keys[m];
                    if (!keys.empty()) {
                        const Quat& last = keys.back().rotation;
                        if (last.x * q.x + last.y * q.y + last.z * q.z + last.w * q.w < 0) q = {-q.x, -q.y, -q.z, -q.w};
                    }
                    const Vec3 position = scaled({a[12], a[13], a[14]}, mended);
                    const int32_t parent = bone.parent;
                    const BonePose& pp = pose[size_t(parent)];
                    Vec3 turned;
                    transformPoint(turned, sub(rest[b], rest[size_t(parent)]), quatMatrix(parent > 0 ? pp.rotation : Quat{0, 0, 0, 1}));
                    const Vec3 from = add(parent > 0 ? pp.position : Vec3{}, turned);
                    pose[b].position = position;
                    pose[b].rotation = q;
                    bone.keys[m].push_back(Key{int32_t(frame), sub(position, from), q,
                                               {finiteOr0(scale.x, mended), finiteOr0(scale.y, mended),
                                                finiteOr0(scale.z, mended)}});
                }
            }
        }
    }

    bool run() {
        frames();
        bones();
        bool vertexColours = false;
        for (const XMeshPart& m : x.meshes)
            if (!m.colours.empty()) vertexColours = true;
        scene.useVertexColours = vertexColours ? 1 : 0;
        size_t vertices = 0, faces = 0, normals = 0;
        for (const XMeshPart& m : x.meshes) {
            vertices += m.vertexCount();
            faces += m.faceCount();
            normals += m.normals.size() / 3;
        }
        scene.positions.reserve(vertices);
        scene.uvs.reserve(vertices);
        scene.faces.reserve(faces);
        scene.normals.reserve(normals + 1);
        if (skeletal) scene.skin.reserve(vertices);
        if (vertexColours) scene.colours.reserve(vertices);
        if (!vertexColours) scene.colours.push_back({255, 255, 255, 255});
        for (const XMeshPart& m : x.meshes) mesh(m, vertexColours);
        if (scene.normals.empty()) zeroNormalIndex();
        motions();
        report.clamped += int(std::min<int64_t>(mended + x.mended + x.skipped, INT32_MAX / 2));
        return true;
    }
};

}  // namespace

bool sceneFromX(const XMesh& mesh, Scene& scene, ReadReport& report) {
    scene = Scene{};
    Converter c{mesh, scene, report};
    return c.run();
}

XMatrix multiplyXMatrix(const XMatrix& a, const XMatrix& b) {
    // Four columns at once, each summed from 0 in the order k = 0..3 as one at a time would.
    using Row = float __attribute__((vector_size(16)));
    Row rows[4];
    std::memcpy(rows, b.data(), sizeof rows);
    XMatrix r;
    for (size_t i = 0; i < 4; ++i) {
        const float* ai = &a[i * 4];
        Row s = Row{0, 0, 0, 0} + ai[0] * rows[0];
        s += ai[1] * rows[1];
        s += ai[2] * rows[2];
        s += ai[3] * rows[3];
        std::memcpy(&r[i * 4], &s, sizeof s);
    }
    return r;
}

XMatrix inverseXMatrix(const XMatrix& m) {
    Matrix4 in, out;
    std::copy(m.begin(), m.end(), in.data());
    if (!inverseMatrix(out, in)) return kXIdentity;
    XMatrix r;
    std::copy(out.data(), out.data() + 16, r.begin());
    return r;
}

}  // namespace zt
