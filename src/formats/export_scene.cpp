#include "formats/export_scene.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <unordered_map>

#include "base/encoding.h"
#include "base/paths.h"
#include "model/animation.h"
#include "model/transform.h"

namespace zt {

namespace {

// 1/255 as the single-precision factor of the preview's colour rule.
constexpr float kColourFactor = 0.003921569f;

float finite(float f) { return std::isfinite(f) ? f : 0.0f; }

// Table entry by index; a default entry for an index past the table.
template <class Table>
const typename Table::value_type& entry(const Table& table, size_t i) {
    static const typename Table::value_type none{};
    return i < table.size() ? table[i] : none;
}

// A colour channel as the preview packs it: truncated towards zero, low 8 bits.
uint8_t packedChannel(float tint, float c) {
    const float v = tint * kColourFactor * c;
    if (!(v > -2147483648.0f && v < 2147483520.0f)) return 0;
    return uint8_t(uint32_t(int32_t(v)) & 0xFFu);
}

std::array<uint8_t, 4> tinted(const std::array<float, 4>& tint, float r, float g, float b, float a) {
    return {packedChannel(tint[0], r), packedChannel(tint[1], g), packedChannel(tint[2], b),
            packedChannel(tint[3], a)};
}

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float lengthOf(Vec3 v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
bool isZero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }

std::string utf8(const Name& n) { return sjisToUtf8(n.view()); }

int usedFaces(const Model3& m) { return std::clamp<int>(m.faceCount, 0, int(m.faces.size())); }
int usableBones(const Model3& m) { return std::clamp(m.boneCount, 0, kMaxBones); }

// The keys of one bone in one motion (none when the bone has no list for it).
std::span<const Key> keysOf(const Model3& m, int bone, int motion) {
    const Bone& b = m.bones[size_t(bone)];
    if (motion < 0 || size_t(motion) >= b.keyLists.size()) return {};
    const KeyList& list = b.keyLists[size_t(motion)];
    const int n = std::clamp(list.count, 0, int(list.keys.size()));
    return {list.keys.data(), size_t(n)};
}

// The parent whose pose carries a bone: an earlier bone, else bone 0 (as the rest matrices and
// the pose update treat a parent field that names no earlier bone).
int effectiveParent(const Model3& m, int b) {
    const int p = m.bones[size_t(b)].parent;
    return p >= 0 && p < b ? p : 0;
}

std::vector<Vec3> restOrigins(const Model3& m) {
    std::vector<Vec3> r(size_t(usableBones(m)));
    restOriginsOf(m, r);
    return r;
}

// Builds the vertices of one group's corners by the preview's rules.
struct CornerRules {
    const Model3& m;
    const Group& group;
    bool skinned;

    // The undeformed normal of a corner: its normal-table entry, or the prepared vertex normal
    // where that entry is zero (formats without normals).
    Vec3 normal(const Corner& k) const {
        const Vec3& n = entry(m.normals, k.normal);
        if (isZero(n)) return entry(m.vertexNormals, k.position);
        return n;
    }
    std::array<uint8_t, 4> colour(const Corner& k) const {
        if (m.useVertexColours == 1) {
            const Colour4& c = entry(m.colours, k.colour);
            return tinted(m.tint, c.r, c.g, c.b, c.a);
        }
        return {255, 255, 255, 255};  // the group colour sits in the material
    }
    void bind(ExportVertex& v, const Corner& k) const {
        if (!skinned) return;
        const SkinWeight& sw = entry(m.skinWeights, k.position);
        const int limit = usableBones(m);
        auto repaired = [limit](int16_t b) { return uint16_t(uint16_t(b) >= limit ? 0 : b); };
        const uint16_t b0 = repaired(sw.bone0), b1 = repaired(sw.bone1);
        const float w = sw.weight;
        if (w > 0.0f && w < 1.0f && b0 != b1) {
            v.joints = {b0, b1};
            v.weights = {w, 1.0f - w};
        } else {
            v.joints = {w == 1.0f || (w > 0.0f && w < 1.0f) ? b0 : b1, 0};
            v.weights = {1.0f, 0.0f};
        }
    }
    ExportVertex vertex(const Corner& k, Vec3 n, std::array<uint8_t, 4> c) const {
        ExportVertex v;
        const Vec3 p = exportPosition(entry(m.positions, k.position));
        const Vec3 d = exportDirection(n);
        const Uv& uv = entry(m.uvs, k.uv);
        v.position = {p.x, p.y, p.z};
        v.normal = {d.x, d.y, d.z};
        v.uv = {finite(uv.u), finite(uv.v)};
        v.colour = c;
        bind(v, k);
        return v;
    }
};

ExportVertex mirrored(ExportVertex v) {
    v.position[0] = -v.position[0];
    v.normal[0] = -v.normal[0];
    return v;
}

// The face normal the preview uses for flat shading; recomputed where the stored one is unusable.
Vec3 flatNormal(const Model3& m, const Face& f) {
    const Vec3 n = f.faceNormal;
    if (std::isfinite(n.x) && std::isfinite(n.y) && std::isfinite(n.z) && !isZero(n)) return n;
    const Vec3 p0 = entry(m.positions, f.corners[0].position);
    const Vec3 p1 = entry(m.positions, f.corners[1].position);
    const Vec3 p2 = entry(m.positions, f.corners[2].position);
    return cross(sub(p1, p0), sub(p2, p1));
}

// Shared vertices of a smooth group, found by their corner's indices: a chain per position.
struct SharedCorners {
    struct Entry {
        uint16_t normal, colour, uv;
        bool vertexNormal;
        uint32_t vertex;
        uint32_t next;
    };
    std::vector<uint32_t> head;  // grows to the highest position seen, not the index range
    std::vector<Entry> entries;

    // The vertex of this corner key, or UINT32_MAX with `vertex` recorded as the new one.
    uint32_t find(uint16_t position, uint16_t normal, uint16_t colour, uint16_t uv, bool vn,
                  uint32_t vertex) {
        if (position >= head.size()) head.resize(std::max<size_t>(size_t(position) + 1, head.size() * 2), UINT32_MAX);
        for (uint32_t e = head[position]; e != UINT32_MAX; e = entries[e].next) {
            const Entry& x = entries[e];
            if (x.normal == normal && x.colour == colour && x.uv == uv && x.vertexNormal == vn)
                return x.vertex;
        }
        entries.push_back({normal, colour, uv, vn, vertex, head[position]});
        head[position] = uint32_t(entries.size() - 1);
        return UINT32_MAX;
    }
};

void addUnique(std::vector<uint32_t>& points, std::vector<bool>& seen, uint32_t v) {
    if (v >= seen.size()) seen.resize(v + 1, false);
    if (!seen[v]) {
        seen[v] = true;
        points.push_back(v);
    }
}

// The triangles of one group, as the preview draws them: a fan per face, the mirrored copy,
// flat groups with split vertices, smooth groups with shared ones. Double-sided groups are
// double-sided materials instead of a second set of triangles.
ExportPrimitive groupTriangles(const Model3& m, int g, const CornerRules& rules) {
    const Group& group = m.groups[size_t(g)];
    const bool flat = group.shading == kShadingFlat;
    const bool mirror = group.mirrorX == 1;
    ExportPrimitive prim;
    prim.mode = PrimitiveMode::triangles;
    SharedCorners shared;
    if (!flat) shared.entries.reserve(size_t(usedFaces(m)) * 2);
    prim.vertices.reserve(size_t(usedFaces(m)) * (flat ? 6 : 2));
    std::vector<uint32_t> mirroredIndices;  // triangles of the mirrored copy, before remapping

    const auto sharedVertex = [&](const Corner& k) {
        const bool vn = isZero(entry(m.normals, k.normal));
        const uint32_t next = uint32_t(prim.vertices.size());
        const uint32_t found = shared.find(k.position, vn ? uint16_t(0) : k.normal,
                                           m.useVertexColours == 1 ? k.colour : uint16_t(0), k.uv,
                                           vn, next);
        if (found != UINT32_MAX) return found;
        prim.vertices.push_back(rules.vertex(k, rules.normal(k), rules.colour(k)));
        return next;
    };

    const int faceCount = usedFaces(m);
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        if (f.kind != kFacePolygon || f.group != g) continue;
        const int c = std::min<int>(f.cornerCount, kMaxCorners);
        if (c < 3) continue;
        for (int k = 0; k < c - 2; ++k) {
            const Corner* tri[3] = {&f.corners[0], &f.corners[size_t(k + 1)], &f.corners[size_t(k + 2)]};
            uint32_t idx[3];
            if (flat) {
                // Flat shading takes the first vertex's colour; every corner has the face normal.
                const Vec3 n = flatNormal(m, f);
                const std::array<uint8_t, 4> colour = rules.colour(*tri[0]);
                for (int i = 0; i < 3; ++i) {
                    idx[i] = uint32_t(prim.vertices.size());
                    prim.vertices.push_back(rules.vertex(*tri[i], n, colour));
                }
                if (mirror) {
                    // The mirrored triangle runs third, second, first: its first vertex is the
                    // third corner, whose colour the flat mirrored triangle takes.
                    const uint32_t base = uint32_t(prim.vertices.size());
                    for (int i = 0; i < 3; ++i) {
                        ExportVertex v = mirrored(prim.vertices[idx[i]]);
                        v.colour = rules.colour(*tri[2]);
                        prim.vertices.push_back(v);
                    }
                    // Preview order (c', b', a') turned to counter-clockwise: (a', b', c').
                    prim.indices.insert(prim.indices.end(), {base, base + 1, base + 2});
                }
            } else {
                for (int i = 0; i < 3; ++i) idx[i] = sharedVertex(*tri[i]);
                if (mirror) mirroredIndices.insert(mirroredIndices.end(), {idx[0], idx[1], idx[2]});
            }
            // The preview's front faces are clockwise on screen; glTF's are counter-clockwise,
            // and negating z leaves the picture as it was: the order is turned.
            prim.indices.insert(prim.indices.end(), {idx[0], idx[2], idx[1]});
        }
    }
    if (!mirroredIndices.empty()) {
        // One mirrored copy of each shared vertex the mirrored triangles use.
        std::vector<uint32_t> copyOf(prim.vertices.size(), UINT32_MAX);
        for (uint32_t& i : mirroredIndices) {
            if (copyOf[i] == UINT32_MAX) {
                copyOf[i] = uint32_t(prim.vertices.size());
                prim.vertices.push_back(mirrored(prim.vertices[i]));
            }
            i = copyOf[i];
        }
        prim.indices.insert(prim.indices.end(), mirroredIndices.begin(), mirroredIndices.end());
    }
    return prim;
}

// Point-fill and wireframe groups: the triangles' vertices as points or their edges as lines.
ExportPrimitive asPointsOrLines(ExportPrimitive tri, PrimitiveMode mode) {
    ExportPrimitive out;
    out.mode = mode;
    out.vertices = std::move(tri.vertices);
    if (mode == PrimitiveMode::points) {
        std::vector<bool> seen;
        for (uint32_t i : tri.indices) addUnique(out.indices, seen, i);
    } else {
        for (size_t t = 0; t + 2 < tri.indices.size(); t += 3) {
            const uint32_t a = tri.indices[t], b = tri.indices[t + 1], c = tri.indices[t + 2];
            out.indices.insert(out.indices.end(), {a, b, b, c, c, a});
        }
    }
    return out;
}

// One- and two-corner faces of a group: points and lines, drawn unlit, mirrored too.
void looseFaces(const Model3& m, int g, const CornerRules& rules, ExportPrimitive& points,
                ExportPrimitive& lines) {
    points.mode = PrimitiveMode::points;
    lines.mode = PrimitiveMode::lines;
    points.hasNormals = lines.hasNormals = false;
    const bool mirror = m.groups[size_t(g)].mirrorX == 1;
    const int faceCount = usedFaces(m);
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[size_t(fi)];
        if (f.kind != kFacePolygon || f.group != g) continue;
        const int c = std::min<int>(f.cornerCount, kMaxCorners);
        if (c != 1 && c != 2) continue;
        ExportPrimitive& out = c == 1 ? points : lines;
        for (int copy = 0; copy < (mirror ? 2 : 1); ++copy) {
            for (int i = 0; i < c; ++i) {
                ExportVertex v = rules.vertex(f.corners[size_t(i)], Vec3{0, 1, 0},
                                              rules.colour(f.corners[size_t(i)]));
                if (copy) v = mirrored(v);
                out.indices.push_back(uint32_t(out.vertices.size()));
                out.vertices.push_back(v);
            }
        }
    }
}

// A key that leaves the bone in its rest pose (new records hold one per list).
bool isRestKey(const Key& k) {
    return isZero(k.position) && k.rotation.x == 0.0f && k.rotation.y == 0.0f &&
           k.rotation.z == 0.0f && k.rotation.w == 1.0f && k.scale.x == 1.0f && k.scale.y == 1.0f &&
           k.scale.z == 1.0f;
}

// A motion is written when it is in use and some bone has a key that moves it.
bool isAnimated(const Model3& m, int motion) {
    const Motion& mo = m.motions[size_t(motion)];
    if (mo.used != 1 || mo.length <= 0) return false;
    for (int b = 0; b < usableBones(m); ++b)
        for (const Key& k : keysOf(m, b, motion))
            if (!isRestKey(k)) return true;
    return false;
}

// A model is written with a skin when it has bones beyond the root that are placed or keyed.
bool hasSkeleton(const Model3& m) {
    const int n = usableBones(m);
    if (n < 2) return false;
    for (int b = 1; b < n; ++b)
        if (!isZero(m.boneRest[size_t(b)].position)) return true;
    const int motions = std::clamp(m.motionCount, 0, kMaxMotions);
    for (int mo = 0; mo < motions; ++mo)
        if (isAnimated(m, mo)) return true;
    return false;
}

Quat conjugate(Quat q) { return {-q.x, -q.y, -q.z, q.w}; }
Quat product(Quat a, Quat b) {  // Hamilton product a * b (b applied first)
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}
Vec3 rotate(Quat q, Vec3 v) {
    const Quat r = product(product(q, Quat{v.x, v.y, v.z, 0}), conjugate(q));
    return {r.x, r.y, r.z};
}
float safeDivide(float a, float b) { return b != 0.0f && std::isfinite(b) ? a / b : a; }
// A sampled translation or scale whose arithmetic overflowed (huge or tiny keys): each
// component that is not finite becomes `otherwise` (0 for translations, 1 for scales).
Vec3 finiteOr(Vec3 v, float otherwise) {
    auto f = [otherwise](float x) { return std::isfinite(x) ? x : otherwise; };
    return {f(v.x), f(v.y), f(v.z)};
}

void addSkeleton(const Model3& m, const ExportLimits& limits, ExportScene& scene);

// Tools take nodes by name (joints above all): a repeated name gets the number of its entry.
void uniqueNodeNames(ExportScene& scene) {
    std::unordered_map<std::string, int> seen;
    auto unique = [&seen](std::string& name, size_t index) {
        if (seen[name]++ > 0) name += " " + std::to_string(index);
        seen[name]++;
    };
    for (size_t i = 0; i < scene.meshes.size(); ++i) unique(scene.meshes[i].name, i);
    for (size_t b = 0; b < scene.bones.size(); ++b) unique(scene.bones[b].name, b);
}

}  // namespace

bool modelHasSkeleton(const Model3& m) { return hasSkeleton(m); }

int animatedMotionCount(const Model3& m) {
    int n = 0;
    for (int mo = 0; mo < std::clamp(m.motionCount, 0, kMaxMotions); ++mo) n += isAnimated(m, mo);
    return n;
}

Vec3 exportPosition(Vec3 p) {
    return {finite(p.x) * kMetresPerUnit, finite(p.y) * kMetresPerUnit, -finite(p.z) * kMetresPerUnit};
}

Vec3 exportDirection(Vec3 n) {
    const Vec3 d{finite(n.x), finite(n.y), -finite(n.z)};
    const float len = lengthOf(d);
    if (!(len > 1e-20f) || !std::isfinite(len)) return {0, 1, 0};
    return {d.x / len, d.y / len, d.z / len};
}

Quat exportRotation(Quat q) {
    // quatMatrix(q) turns row vectors by the conjugate of q; with z negated the axis's x and y
    // change sign while z keeps it, which leaves (x, y, -z, w).
    Quat r{finite(q.x), finite(q.y), -finite(q.z), finite(q.w)};
    normaliseQuat(r);
    return r;
}

void poseAtFrame(const Model3& m, int motion, int frame, std::vector<BonePose>& out) {
    out.assign(size_t(usableBones(m)), BonePose{});
    const std::vector<Vec3> rest = restOrigins(m);
    evaluatePose(m, motion, frame, rest, out);
}

ExportScene buildExportScene(const Model3& m, TextureSource* textures, const ExportLimits& limits) {
    ExportScene scene;
    scene.name = stemOf(sjisNameToPath(m.fileName.view()));
    if (scene.name.empty()) scene.name = "model";
    const bool skinned = hasSkeleton(m);
    const int groupCount = std::clamp(m.groupCount, 0, kMaxGroups);
    std::vector<int> imageOfTexture(kMaxTextures, -2);  // -2 not tried, -1 unavailable

    for (int g = 0; g < groupCount; ++g) {
        const Group& group = m.groups[size_t(g)];
        if (group.shading == kShadingHidden) continue;  // not drawn
        const CornerRules rules{m, group, skinned};
        ExportMesh mesh;
        mesh.name = utf8(group.name);
        mesh.group = g;
        ExportPrimitive tri = groupTriangles(m, g, rules);
        if (!tri.indices.empty()) {
            if (group.shading == kShadingPoints) tri = asPointsOrLines(std::move(tri), PrimitiveMode::points);
            else if (group.shading == kShadingWireframe) tri = asPointsOrLines(std::move(tri), PrimitiveMode::lines);
            mesh.primitives.push_back(std::move(tri));
        }
        ExportPrimitive points, lines;
        looseFaces(m, g, rules, points, lines);
        if (!points.indices.empty()) mesh.primitives.push_back(std::move(points));
        if (!lines.indices.empty()) mesh.primitives.push_back(std::move(lines));
        if (mesh.primitives.empty()) continue;

        ExportMaterial mat;
        mat.name = mesh.name;
        mat.vertexColours = m.useVertexColours == 1;
        mat.colour = mat.vertexColours ? tinted(m.tint, 255, 255, 255, 255)
                                       : tinted(m.tint, group.colour[0], group.colour[1],
                                                group.colour[2], group.colour[3]);
        mat.doubleSided = group.doubleSided == 1;
        mat.unlit = m.lightingEnabled != 1;
        mat.specular = group.specularEnabled == 1;
        const int t = group.texture;
        if (t > 0 && t < kMaxTextures && m.textures[size_t(t)].kind == kTextureFile) {
            if (imageOfTexture[size_t(t)] == -2) {
                ExportImage image;
                if (textures && textures->load(m, t, image)) {
                    imageOfTexture[size_t(t)] = int(scene.images.size());
                    scene.images.push_back(std::move(image));
                } else {
                    imageOfTexture[size_t(t)] = -1;
                    scene.missingTextures.push_back(utf8(m.textures[size_t(t)].name));
                }
            }
            mat.image = imageOfTexture[size_t(t)];
        }
        // The preview blends every draw and discards texels of alpha 0.
        bool partial = mat.colour[3] < 255;
        bool cutout = false;
        if (mat.vertexColours)
            for (const ExportPrimitive& p : mesh.primitives)
                for (const ExportVertex& v : p.vertices) partial = partial || v.colour[3] < 255;
        if (mat.image >= 0) {
            partial = partial || scene.images[size_t(mat.image)].hasPartialAlpha;
            cutout = scene.images[size_t(mat.image)].hasTransparent;
        }
        mat.alphaMode = partial ? AlphaMode::blend : cutout ? AlphaMode::mask : AlphaMode::opaque;
        mesh.material = int(scene.materials.size());
        scene.materials.push_back(std::move(mat));
        scene.meshes.push_back(std::move(mesh));
    }

    // Unique image names from the texture file names.
    for (size_t i = 0; i < scene.images.size(); ++i) {
        std::string& name = scene.images[i].name;
        for (size_t j = 0; j < i; ++j)
            if (scene.images[j].name == name) {
                name += "_" + std::to_string(i);
                break;
            }
    }

    if (skinned) addSkeleton(m, limits, scene);
    uniqueNodeNames(scene);
    return scene;
}

namespace {

// The bones in their rest pose and every motion that moves them, sampled frame by frame.
void addSkeleton(const Model3& m, const ExportLimits& limits, ExportScene& scene) {
    const int boneCount = usableBones(m);
    const std::vector<Vec3> rest = restOrigins(m);
    for (int b = 0; b < boneCount; ++b) {
        ExportBone bone;
        bone.name = utf8(m.bones[size_t(b)].name);
        bone.parent = b == 0 ? -1 : effectiveParent(m, b);
        bone.restOrigin = exportPosition(rest[size_t(b)]);
        bone.restTranslation =
            b == 0 ? Vec3{} : sub(bone.restOrigin, exportPosition(rest[size_t(bone.parent)]));
        scene.bones.push_back(bone);
    }

    const int motions = std::clamp(m.motionCount, 0, kMaxMotions);
    int animated = 0;
    for (int mo = 0; mo < motions; ++mo) animated += isAnimated(m, mo);
    std::vector<BonePose> pose;
    for (int mo = 0; mo < motions; ++mo) {
        if (!isAnimated(m, mo)) continue;
        ExportAnimation anim;
        anim.name = utf8(m.motions[size_t(mo)].name);
        anim.motion = mo;
        const int length = m.motions[size_t(mo)].length;
        // Every frame, unless the motion's share of the sample budget asks for a coarser step.
        int64_t keys = 1;
        for (int b = 0; b < boneCount; ++b) keys += int64_t(keysOf(m, b, mo).size());
        const int64_t byPoses = std::max<int64_t>(limits.boneSamples, 0) / animated / boneCount;
        const int64_t byKeys = std::max<int64_t>(limits.keyVisits, 0) / animated / keys;
        const int64_t maxFrames = std::max<int64_t>(2, std::min(byPoses, byKeys));
        const int step = int(std::max<int64_t>(1, (int64_t(length) + maxFrames - 1) / maxFrames));
        std::vector<int> frames;
        // Counted wide: the step past the last frame may leave int.
        for (int64_t f = 0; f < length; f += step) frames.push_back(int(f));
        frames.push_back(length);  // the loop closes on the pose of frame 0
        for (int f : frames) anim.times.push_back(float(f) / kMotionFramesPerSecond);
        anim.tracks.resize(size_t(boneCount - 1));
        for (int b = 1; b < boneCount; ++b) anim.tracks[size_t(b - 1)].bone = b;
        for (int f : frames) {
            poseAtFrame(m, mo, f, pose);
            // World transforms in the export space; bone 0 stays at identity (its matrix never
            // moves vertices), so its children's locals are their world transforms.
            std::vector<Vec3> t(static_cast<size_t>(boneCount)), s(static_cast<size_t>(boneCount), Vec3{1, 1, 1});
            std::vector<Quat> r(size_t(boneCount), Quat{0, 0, 0, 1});
            for (int b = 1; b < boneCount; ++b) {
                t[size_t(b)] = exportPosition(pose[size_t(b)].position);
                r[size_t(b)] = exportRotation(pose[size_t(b)].rotation);
                const Vec3 sc = pose[size_t(b)].scale;
                s[size_t(b)] = {finite(sc.x), finite(sc.y), finite(sc.z)};
            }
            for (int b = 1; b < boneCount; ++b) {
                const int p = scene.bones[size_t(b)].parent;
                ExportTrack& track = anim.tracks[size_t(b - 1)];
                const Quat inv = conjugate(r[size_t(p)]);
                Vec3 lt = rotate(inv, sub(t[size_t(b)], t[size_t(p)]));
                lt = {safeDivide(lt.x, s[size_t(p)].x), safeDivide(lt.y, s[size_t(p)].y),
                      safeDivide(lt.z, s[size_t(p)].z)};
                Quat lr = product(inv, r[size_t(b)]);
                normaliseQuat(lr);
                if (!track.rotations.empty()) {
                    const Quat& q = track.rotations.back();
                    if (q.x * lr.x + q.y * lr.y + q.z * lr.z + q.w * lr.w < 0)
                        lr = {-lr.x, -lr.y, -lr.z, -lr.w};
                }
                const Vec3 ls{safeDivide(s[size_t(b)].x, s[size_t(p)].x),
                              safeDivide(s[size_t(b)].y, s[size_t(p)].y),
                              safeDivide(s[size_t(b)].z, s[size_t(p)].z)};
                track.translations.push_back(finiteOr(lt, 0.0f));
                track.rotations.push_back(lr);
                track.scales.push_back(finiteOr(ls, 1.0f));
            }
        }
        scene.animations.push_back(std::move(anim));
    }
}

}  // namespace

}  // namespace zt
