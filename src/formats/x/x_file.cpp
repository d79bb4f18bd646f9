/*
 * Converts between models and X files. Reading parses the bytes into an XMesh and turns that into
 * a Scene, which the shared scene reader puts into the library slot. Writing goes the other way:
 * xFromModel fills an XMesh, buildXFile turns it into bytes, and exportX reports the losses and
 * writes the file. Within xFromModel the faces come first, because the skin weights follow the
 * vertices they produce; the bone frames come before skins and motions, which refer to frames by
 * name.
 */
#include "formats/x/x_file.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "base/file_io.h"
#include "formats/import_scene.h"
#include "formats/write_checks.h"
#include "base/text_catalogue.h"
#include "formats/x/x_mesh.h"
#include "formats/x/x_scene.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/messages.h"
#include "model/transform.h"

namespace zt {

namespace {

// Applied alike to vertex positions, bone offsets and pose positions, so a length of 10 is written
// as 2. Scaling one of them differently would pull the skin away from its bones. Normals are
// directions and stay unscaled.
constexpr float kExportScale = 0.2f;
// Matrix keys of all bones in all motions together (72 bytes each in the file): longer motions
// are written at a coarser step.
constexpr int64_t kMaxWrittenKeys = 500000;

// Errors without a case of their own count as damage. Truncated is among them, and readXScene
// marks it separately in the report.
ReadStatus statusOf(XError e) {
    switch (e) {
        case XError::NotXFile: return ReadStatus::NotThisFormat;
        case XError::TooLarge: return ReadStatus::TooLarge;
        default: return ReadStatus::Damaged;
    }
}

// Reads a table by an index from the model without trusting it: past the end it gives a default
// value. That value is static because a reference to it is returned.
template <class Table>
const typename Table::value_type& entry(const Table& table, size_t i) {
    static const typename Table::value_type none{};
    return i < table.size() ? table[i] : none;
}

// NaN and infinities become 0. This has to come before std::clamp, which lets NaN through since
// each comparison with it is false.
float finite(float f) { return std::isfinite(f) ? f : 0.0f; }
bool isZero(Vec3 v) { return v.x == 0.0f && v.y == 0.0f && v.z == 0.0f; }
int usableBones(const Model3& m) { return std::clamp(m.boneCount, 0, kMaxBones); }

// The comparison is exact. A rotation with w = -1 turns nothing either, yet counts as a move here,
// which at worst writes a motion that stands still.
bool isRestKey(const Key& k) {
    return isZero(k.position) && k.rotation.x == 0.0f && k.rotation.y == 0.0f && k.rotation.z == 0.0f &&
           k.rotation.w == 1.0f && k.scale.x == 1.0f && k.scale.y == 1.0f && k.scale.z == 1.0f;
}

// A motion is written when it is in use and some bone has a key that moves it.
bool isAnimated(const Model3& m, int motion) {
    const Motion& mo = m.motions[size_t(motion)];
    if (mo.used != 1 || mo.length <= 0) return false;
    for (int b = 0; b < usableBones(m); ++b) {
        const Bone& bone = m.bones[size_t(b)];
        // A bone may hold fewer key lists than the model has motions; a missing list means no
        // keys.
        if (size_t(motion) >= bone.keyLists.size()) continue;
        const KeyList& list = bone.keyLists[size_t(motion)];
        const int n = std::clamp(list.count, 0, int(list.keys.size()));
        for (int k = 0; k < n; ++k)
            if (!isRestKey(list.keys[size_t(k)])) return true;
    }
    return false;
}

// Bones are written when there are bones beyond the root that are placed or keyed.
bool hasSkeleton(const Model3& m) {
    const int n = usableBones(m);
    if (n < 2) return false;
    for (int b = 1; b < n; ++b)
        if (!isZero(m.boneRest[size_t(b)].position)) return true;
    for (int mo = 0; mo < std::clamp(m.motionCount, 0, kMaxMotions); ++mo)
        if (isAnimated(m, mo)) return true;
    return false;
}

// Skins and animations find their frame by name, so two frames must not share one. If bones 2 and
// 5 are both "arm", the second becomes "arm_5"; the index is added again while the result is still
// taken. Each name handed out is recorded in `seen`, so one map must serve all names of a kind.
std::string uniqueName(std::string name, const char* fallback, int index, std::unordered_map<std::string, int>& seen) {
    if (name.empty()) name = std::string(fallback) + std::to_string(index);
    while (seen.count(name)) name += "_" + std::to_string(index);
    seen[name] = index;
    return name;
}

// The offset sits in elements 12 to 14, the last row, as fits matrices that multiply row vectors
// from the right.
XMatrix translation(Vec3 t) {
    XMatrix m = kXIdentity;
    m[12] = t.x, m[13] = t.y, m[14] = t.z;
    return m;
}

// The world matrix of a bone's pose as the skinning applies it after the rest offset:
// scale x rotation, then the position (in the file's units).
XMatrix poseWorld(const BonePose& p) {
    Quat q = p.rotation;
    normaliseQuat(q);
    const Matrix4 r = poseMatrix({finite(p.position.x) * kExportScale, finite(p.position.y) * kExportScale,
                                  finite(p.position.z) * kExportScale},
                                 q, {finite(p.scale.x), finite(p.scale.y), finite(p.scale.z)});
    XMatrix m;
    std::copy(r.data(), r.data() + 16, m.begin());
    return m;
}

}  // namespace

bool readXScene(std::span<const uint8_t> bytes, const std::string&, Scene& scene, ReadReport& report) {
    XMesh mesh;
    const XLoadResult r = loadXMesh(bytes, mesh, report.language);
    if (!r.ok()) {
        // Set apart from the status, which is plain Damaged for a file that ends too early. The
        // scene has not been touched at this point.
        report.truncated = r.error == XError::Truncated;
        report.fail(statusOf(r.error), r.detail);
        return false;
    }
    return sceneFromX(mesh, scene, report);
}

int importXBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readXScene) ? 1 : -1;
}

int importX(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readXScene) ? 1 : -1;
}

// False when no face has three corners or more; `x` is then left empty. Faces are gathered into
// one part, with vertices and normals shared through lookup tables, then materials, frames, skins
// and motions are added.
bool xFromModel(const Model3& m, XMesh& x) {
    x = XMesh{};
    XMeshPart part;
    const int faceCount = std::clamp<int>(m.faceCount, 0, int(m.faces.size()));
    // At least 1, so that group 0 is there to take faces whose group number is out of range.
    const int groupCount = std::clamp(m.groupCount, 1, kMaxGroups);

    // One vertex per position, texture coordinate and (with vertex colours) colour; one normal
    // entry per normal the corners name (the prepared vertex normal where that is zero).
    std::unordered_map<uint64_t, uint32_t> vertexOf, normalOf;
    // The model position behind each written vertex. The skin weights are looked up through it, so
    // a mirrored vertex gets the weights of its original.
    std::vector<uint16_t> vertexPosition;
    std::vector<int32_t> materialOfGroup(static_cast<size_t>(groupCount), -1);
    const bool colours = m.useVertexColours == 1;
    // Mirrored and double-sided groups as geometry, as the preview draws them: variant 1 the
    // copy with x negated, 2 the back faces, 3 the back of the mirrored copy.
    for (int f = 0; f < faceCount; ++f) {
        const Face& face = m.faces[size_t(f)];
        const int n = std::min<int>(face.cornerCount, kMaxCorners);
        if (n < 3) continue;
        const int g = face.group >= 0 && face.group < groupCount ? face.group : 0;
        const Group& group = m.groups[size_t(g)];
        // A group gets its material at its first written face, so material numbers run without
        // gaps and unused groups add none.
        if (materialOfGroup[size_t(g)] < 0) materialOfGroup[size_t(g)] = int32_t(part.materials.size()), part.materials.emplace_back();
        // Bit 0 of the variant is the mirror and bit 1 the back. A group with neither setting
        // writes only variant 0, a mirrored one 0 and 1, and one with both settings writes each
        // face four times.
        for (int variant = 0; variant < 4; ++variant) {
            const bool mirror = variant & 1, back = variant & 2;
            if ((mirror && group.mirrorX != 1) || (back && group.doubleSided != 1)) continue;
            part.faceMaterials.push_back(uint32_t(materialOfGroup[size_t(g)]));
            // A turned face keeps its first corner and takes the rest backwards: a quad goes 0, 3,
            // 2, 1.
            for (int i = 0; i < n; ++i) {
                // One of mirror and back turns the corner order; both turn it back.
                const int c = mirror != back && i > 0 ? n - i : i;
                const Corner& k = face.corners[size_t(c)];
                // Position, texture coordinate and colour each have their own bits, with the
                // mirror flag at bit 48. Without vertex colours the colour bits stay 0, so corners
                // that differ only in colour share a vertex. Back faces reuse the vertices of the
                // front, as only their normals differ.
                const uint64_t key = uint64_t(k.position) | uint64_t(k.uv) << 16 |
                                     uint64_t(colours ? k.colour : 0) << 32 | uint64_t(mirror) << 48;
                // An existing key keeps its old number and `fresh` is false. A new one takes the
                // present size as its number, so the vertex must be added right here to keep the
                // numbers in step.
                auto [it, fresh] = vertexOf.emplace(key, uint32_t(vertexPosition.size()));
                if (fresh) {
                    vertexPosition.push_back(k.position);
                    const Vec3& p = entry(m.positions, k.position);
                    part.positions.insert(part.positions.end(),
                                          {finite(p.x) * kExportScale * (mirror ? -1.0f : 1.0f),
                                           finite(p.y) * kExportScale, finite(p.z) * kExportScale});
                    const Uv& uv = entry(m.uvs, k.uv);
                    part.uvs.insert(part.uvs.end(), {finite(uv.u), finite(uv.v)});
                    if (colours) {
                        const Colour4& col = entry(m.colours, k.colour);
                        for (float v : {col.r, col.g, col.b, col.a})
                            part.colours.push_back(std::clamp(finite(v) / 255.0f, 0.0f, 1.0f));
                    }
                }
                part.corners.push_back(it->second);
                Vec3 nv = entry(m.normals, k.normal);
                const bool prepared = isZero(nv);
                // Bit 32 keeps prepared normals, keyed by position, apart from normals keyed by
                // their own index: position 7 and normal 7 must not meet. The variant from bit 40
                // up is needed because each variant flips the normal differently.
                const uint64_t nkey = (prepared ? (uint64_t(1) << 32) | k.position : k.normal) | uint64_t(variant) << 40;
                auto [nt, nfresh] = normalOf.emplace(nkey, uint32_t(part.normals.size() / 3));
                if (nfresh) {
                    if (prepared) nv = entry(m.vertexNormals, k.position);
                    Vec3 w{finite(nv.x), finite(nv.y), finite(nv.z)};
                    // With both flips, as in variant 3, (x, y, z) ends as (x, -y, -z).
                    if (mirror) w.x = -w.x;
                    if (back) w = {-w.x, -w.y, -w.z};
                    part.normals.insert(part.normals.end(), {w.x, w.y, w.z});
                }
                part.normalCorners.push_back(nt->second);
            }
            part.faceStart.push_back(uint32_t(part.corners.size()));
        }
    }
    if (part.faceCount() == 0) return false;

    for (int g = 0; g < groupCount; ++g) {
        const int32_t mi = materialOfGroup[size_t(g)];
        if (mi < 0) continue;
        const Group& group = m.groups[size_t(g)];
        XMaterial& mat = part.materials[size_t(mi)];
        mat.name.assign(group.name.view());
        // Colour and tint both run to 255, so their product is divided by 255 twice: 255 with a
        // tint of 128 gives about 0.5. The fourth value, alpha, is treated the same way.
        for (int c = 0; c < 4; ++c)
            mat.diffuse[c] = std::clamp(finite(group.colour[size_t(c)]) * finite(m.tint[size_t(c)]) / (255.0f * 255.0f), 0.0f, 1.0f);
        if (group.specularEnabled == 1) {
            mat.power = 20.0f;
            for (int c = 0; c < 3; ++c) mat.specular[c] = std::clamp(float(group.specular[size_t(c)]) / 255.0f, 0.0f, 1.0f);
        }
        const int t = group.texture;
        if (t > 0 && t < kMaxTextures && m.textures[size_t(t)].kind == kTextureFile && !m.textures[size_t(t)].name.empty()) {
            mat.hasTexture = true;
            mat.textureFile.assign(m.textures[size_t(t)].name.view());
        }
    }

    if (hasSkeleton(m)) {
        const int bones = usableBones(m);
        std::vector<Vec3> rest(static_cast<size_t>(bones));
        restOriginsOf(m, rest);
        std::unordered_map<std::string, int> seen;
        // Bone 0, which never moves, is the root frame holding the mesh and the other bones.
        std::vector<int32_t> frameOfBone(static_cast<size_t>(bones), -1);
        x.frames.push_back(XFrame{uniqueName(std::string(m.bones[0].name.view()), "root", 0, seen), -1, kXIdentity});
        frameOfBone[0] = 0;
        part.frame = 0;
        for (int b = 1; b < bones; ++b) {
            const int p = m.bones[size_t(b)].parent;
            // A parent must have a lower number than its child, because its frame has to exist
            // already. Any other parent, such as 7 for bone 4, is replaced by the root.
            const int parent = p >= 0 && p < b ? p : 0;
            XFrame fr;
            fr.name = uniqueName(std::string(m.bones[size_t(b)].name.view()), "bone", b, seen);
            fr.parent = frameOfBone[size_t(parent)];
            // Frames hold offsets from their parent: a bone at x 25 under one at 10 gets 15 x 0.2
            // = 3. Under the root, whose frame is the identity, the bone's full rest position is
            // written.
            const Vec3 from = parent > 0 ? rest[size_t(parent)] : Vec3{};
            fr.matrix = translation({(rest[size_t(b)].x - from.x) * kExportScale, (rest[size_t(b)].y - from.y) * kExportScale,
                                     (rest[size_t(b)].z - from.z) * kExportScale});
            frameOfBone[size_t(b)] = int32_t(x.frames.size());
            x.frames.push_back(std::move(fr));
        }
        // Skin weights as the pose update reads them: two bones when 0 < w < 1, else one.
        std::vector<XSkin> skins(static_cast<size_t>(bones));
        for (int b = 0; b < bones; ++b) {
            const Vec3& r = rest[size_t(b)];
            skins[size_t(b)].frame = x.frames[size_t(frameOfBone[size_t(b)])].name;
            // Takes a vertex from model space to the bone's own origin. For a bone at x 25 the
            // offset takes away 5 and the frames at rest add 5 again, so the unposed mesh stays
            // where it was.
            skins[size_t(b)].offset = translation({-r.x * kExportScale, -r.y * kExportScale, -r.z * kExportScale});
        }
        // The cast turns negative bone numbers into large ones (-1 into 65535), so a single
        // comparison catches both ends; bad numbers fall to bone 0.
        auto repaired = [bones](int16_t b) { return uint16_t(b) >= bones ? 0 : int(b); };
        for (size_t v = 0; v < vertexPosition.size(); ++v) {
            const SkinWeight& sw = entry(m.skinWeights, vertexPosition[v]);
            const float w = sw.weight;
            auto add = [&](int bone, float weight) {
                if (weight <= 0) return;
                skins[size_t(bone)].vertices.push_back(uint32_t(v));
                skins[size_t(bone)].weights.push_back(weight);
            };
            // A weight of 0.25 gives 0.25 to bone0 and 0.75 to bone1. If both are the same bone,
            // one full entry is written, so a skin never lists a vertex twice. Outside this range
            // exactly 1 means bone0 and anything else, NaN included, bone1. The weights of a
            // vertex thus add up to 1.
            if (w > 0.0f && w < 1.0f) {
                const int b0 = repaired(sw.bone0), b1 = repaired(sw.bone1);
                if (b0 == b1) {
                    add(b0, 1.0f);
                } else {
                    add(b0, w);
                    add(b1, 1.0f - w);
                }
            } else {
                add(repaired(w == 1.0f ? sw.bone0 : sw.bone1), 1.0f);
            }
        }
        // Bones that move no vertex get no skin, but their frames stay, since child bones may hang
        // from them.
        for (XSkin& skin : skins)
            if (!skin.vertices.empty()) part.skins.push_back(std::move(skin));

        // Each motion that moves a bone an animation set of matrix keys at every frame (60
        // ticks a second), its last key the pose it loops back to.
        const int motions = std::clamp(m.motionCount, 0, kMaxMotions);
        int64_t total = 0;
        for (int mo = 0; mo < motions; ++mo)
            if (isAnimated(m, mo)) total += (int64_t(m.motions[size_t(mo)].length) + 1) * (bones - 1);
        // Division rounded up: 1,200,000 keys give a step of 3, and up to 500,000 the step stays
        // 1. One step serves all motions, and the count is 64 bits wide so that long motions
        // cannot overflow it.
        const int64_t step = std::max<int64_t>(1, (total + kMaxWrittenKeys - 1) / kMaxWrittenKeys);
        x.ticksPerSecond = 60;
        std::vector<BonePose> pose(static_cast<size_t>(bones));
        std::unordered_map<std::string, int> setNames;
        for (int mo = 0; mo < motions; ++mo) {
            if (!isAnimated(m, mo)) continue;
            XAnimationSet set;
            set.name = uniqueName(std::string(m.motions[size_t(mo)].name.view()), "motion", mo, setNames);
            // Bone b is at index b - 1, as the root has no animation.
            set.animations.resize(size_t(bones - 1));
            for (int b = 1; b < bones; ++b) {
                XAnimation& a = set.animations[size_t(b - 1)];
                a.frame = x.frames[size_t(frameOfBone[size_t(b)])].name;
                a.keys.resize(1);
                a.keys[0].type = 4;
                a.keys[0].width = 16;
            }
            const int64_t length = m.motions[size_t(mo)].length;
            std::vector<XMatrix> worlds(static_cast<size_t>(bones));
            // The last frame is written whatever the step: length 10 with step 4 gives 0, 4, 8,
            // 10. The loop therefore ends after a frame is stored, not before.
            for (int64_t f = 0;; f = std::min(f + step, length)) {
                evaluatePose(m, mo, f, rest, pose);
                // Rising order matters: a parent has a lower number than its child, so its world
                // matrix for this frame is ready when the child needs it.
                for (int b = 1; b < bones; ++b) {
                    worlds[size_t(b)] = poseWorld(pose[size_t(b)]);
                    const int p = m.bones[size_t(b)].parent;
                    const int parentBone = p >= 0 && p < b ? p : 0;
                    // A frame's matrix is relative to its parent, so the parent's world matrix is
                    // divided out: local x parent = world. The parent rule must match the one used
                    // for the frames above. Bones under the root need no division, since the root
                    // is the identity.
                    const XMatrix local =
                        parentBone > 0 ? multiplyXMatrix(worlds[size_t(b)], inverseXMatrix(worlds[size_t(parentBone)])) : worlds[size_t(b)];
                    XAnimationKey& k = set.animations[size_t(b - 1)].keys[0];
                    k.ticks.push_back(uint32_t(f));
                    k.values.insert(k.values.end(), local.begin(), local.end());
                }
                if (f >= length) break;
            }
            x.animationSets.push_back(std::move(set));
        }
    }
    x.meshes.push_back(std::move(part));
    return true;
}

bool buildXFromModel(const Model3& m, std::vector<uint8_t>& out) {
    XMesh x;
    return xFromModel(m, x) && buildXFile(x, out);
}

// Returns -1 only when there is no model or nothing to write, before any loss is reported. A
// failed write still returns 1 and shows in `written` alone, so a caller that needs the file must
// look at both, as writeX does.
int exportX(Library& lib, int slot, const std::string& path, bool* written) {
    if (written) *written = false;
    const Model3* m = lib.table.model(slot);
    std::vector<uint8_t> bytes;
    if (!m || !buildXFromModel(*m, bytes)) return -1;
    reportLosses(lib, *m, {.name = text::kFormatX, .bones = true, .mirror = SettingKept::asGeometry,
                           .doubleSided = SettingKept::asGeometry});
    // Counts the faces xFromModel passes over for having fewer than three corners.
    int loose = 0;
    for (int f = 0; f < std::clamp<int32_t>(m->faceCount, 0, int32_t(m->faces.size())); ++f)
        loose += m->faces[size_t(f)].cornerCount < 3;
    if (loose) lib.saveReport.warn(formatText(lib.saveReport.text(text::kLosesLooseFaces), lib.saveReport.text(text::kFormatX), loose));
    // Nothing after this call may disturb errno, because the caller of saveModelFile reads the
    // cause of a failed write from it.
    const bool ok = writeFileAtomic(path, bytes);
    if (written) *written = ok;
    return 1;
}

bool readX(Library& lib, int slot, const std::string& path) { return importX(lib, slot, path) == 1; }

bool writeX(Library& lib, int slot, const std::string& path) {
    bool written = false;
    return exportX(lib, slot, path, &written) == 1 && written;
}

}  // namespace zt
