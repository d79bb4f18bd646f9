#include "formats/import_scene.h"

#include <algorithm>
#include <cerrno>
#include <new>
#include <utility>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "formats/scene_fit.h"
#include "formats/texture_stage.h"
#include "model/messages.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "model/prepare.h"
#include "base/text_catalogue.h"

namespace zt {

namespace {

// Images larger than this are not copied into the private folder.
constexpr size_t kMaxStagedImage = size_t(64) << 20;

// The faces the record takes and the length of each table they read: every face when the
// scene fits, else the first faces that fit (each corner inside the record's tables), the
// rule of a scene that is not simplified.
struct Kept {
    std::vector<uint32_t> faces;  // indices into scene.faces
    size_t positions = 0, normals = 0, colours = 0, uvs = 0;
    int64_t bad = 0;  // faces naming an entry their scene does not have
};

Kept keptFaces(const Scene& s) {
    Kept k;
    const size_t limit = size_t(kMaxVertices);
    k.positions = std::min(s.positions.size(), limit);
    k.normals = std::min(s.normals.size(), limit);
    k.colours = std::min(s.colours.size(), limit);
    k.uvs = std::min(s.uvs.size(), limit);
    k.faces.reserve(std::min(s.faces.size(), size_t(kMaxFaces)));
    if (k.positions == s.positions.size() && k.normals == s.normals.size() && k.colours == s.colours.size() &&
        k.uvs == s.uvs.size()) {
        // Every table fits: a face is kept when every corner names entries there are.
        for (size_t f = 0; f < s.faces.size() && k.faces.size() < size_t(kMaxFaces); ++f) {
            const SceneFace& face = s.faces[f];
            bool bad = false;
            if (face.kind == kFacePolygon)
                for (int c = 0; c < face.cornerCount && c < kMaxCorners; ++c) {
                    const SceneCorner& x = face.corners[size_t(c)];
                    bad |= (x.position >= k.positions) | (x.normal >= k.normals) | (x.colour >= k.colours) | (x.uv >= k.uvs);
                }
            if (bad) ++k.bad;
            else k.faces.push_back(uint32_t(f));
        }
        return k;
    }
    for (size_t f = 0; f < s.faces.size() && k.faces.size() < size_t(kMaxFaces); ++f) {
        const SceneFace& face = s.faces[f];
        bool inside = true, bad = false;
        if (face.kind == kFacePolygon) {
            for (int c = 0; c < face.cornerCount && c < kMaxCorners; ++c) {
                const SceneCorner& x = face.corners[size_t(c)];
                if (x.position >= k.positions || x.normal >= k.normals || x.colour >= k.colours || x.uv >= k.uvs)
                    inside = false;
                if (x.position >= s.positions.size() || x.normal >= s.normals.size() ||
                    x.colour >= s.colours.size() || x.uv >= s.uvs.size())
                    bad = true;
            }
        }
        if (bad) ++k.bad;
        else if (inside) k.faces.push_back(uint32_t(f));
    }
    return k;
}

template <class T>
void copyTable(GeometryTable<T>& to, const std::vector<T>& from, size_t n) {
    if (to.size() < n) to.resize(n);
    T* out = to.dataForWriting(n);
    std::copy_n(from.data(), n, out);
}

void copyGroup(Group& g, const SceneGroup& s, int32_t texture) {
    if (!s.name.empty()) g.name.assign(s.name);
    g.texture = texture;
    g.colour = s.colour;
    g.shading = s.shading;
    g.auxByte = s.auxByte;
    g.auxValue1 = s.auxValue1;
    g.auxValue2 = s.auxValue2;
    g.auxValue3 = s.auxValue3;
    g.auxValue4 = s.auxValue4;
    g.doubleSided = s.doubleSided;
    g.auxValue5 = s.auxValue5;
    g.mirrorX = s.mirrorX;
    g.specularEnabled = s.specularEnabled;
    g.specular = s.specular;
}

bool plainAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Loads texture entry `entry` of the slot's record from what the scene gives: embedded bytes,
// a file of this system, or the name as the lookup beside the model finds it. A texture that
// does not load is listed by its name.
void registerSceneTexture(Library& lib, int slot, int entry, const SceneTexture& t, TextureStage& stage) {
    // Embedded bytes are decoded from memory: nothing of them reaches the disk.
    if (!t.bytes.empty()) {
        registerModelTextureBytes(lib, slot, entry, t.name, t.bytes, t.alpha);
        return;
    }
    std::string source = t.name;
    if (!t.file.empty()) {
        source = t.file;
        // The loader takes Shift-JIS names: a path in other characters goes by a private copy.
        if (!plainAscii(t.file)) {
            std::vector<uint8_t> image;
            source = readWholeFile(t.file, image, kMaxStagedImage) ? stage.put(image, t.file) : std::string();
        }
    }
    ReadReport& report = lib.report;
    const size_t listed = report.missingTextures.size();
    if (source.empty() || !registerModelTexture(lib, slot, entry, source, t.alpha)) {
        // Listed by the name the file gives, not the path it was looked up by.
        std::string why = report.missingTextureReasons.size() > listed ? report.missingTextureReasons[listed] : "";
        if (why.empty()) why = t.refusal;  // nothing found beside it: the archive's reason
        report.missingTextures.resize(listed);
        report.missingTextureReasons.resize(std::min(report.missingTextureReasons.size(), listed));
        if (std::find(report.missingTextures.begin(), report.missingTextures.end(), t.name) ==
            report.missingTextures.end()) {
            report.missingTextures.push_back(t.name);
            report.missingTextureReasons.resize(report.missingTextures.size());
            report.missingTextureReasons.back() = why;
        }
    }
}

// The record comes with zero skin weights: every kept position's is written here.
void copySkin(Model3& m, const Scene& s, size_t positions, int boneCount, int64_t& reduced) {
    SkinWeight* out = m.skinWeights.dataForWriting(positions);
    if (s.skin.size() < positions) {
        std::fill(out, out + positions, kAutoBindWeight);
        return;
    }
    for (size_t v = 0; v < positions; ++v) {
        const SceneSkinVertex& in = s.skin[v];
        const int n = std::min<int>(in.count, 4);
        if (n == 0) {
            out[v] = kAutoBindWeight;  // bound to the nearest bone after the import
            continue;
        }
        // Largest weight first, equal weights in their order (a sort in place: no buffer).
        std::array<int, 4> order{0, 1, 2, 3};
        for (int i = 1; i < n; ++i) {
            const float w = in.weights[size_t(i)];
            int j = i;
            for (; j > 0 && w > in.weights[size_t(order[size_t(j - 1)])]; --j) order[size_t(j)] = order[size_t(j - 1)];
            order[size_t(j)] = i;
        }
        if (n > 2 && in.weights[size_t(order[2])] > 0) ++reduced;
        auto bone = [&](int i) {
            const int32_t b = in.bones[size_t(order[size_t(i)])];
            return int16_t(b >= 0 && b < boneCount ? b : 0);
        };
        SkinWeight w{bone(0), 0, 1.0f, 0};
        if (n > 1) {
            const float a = std::max(0.0f, in.weights[size_t(order[0])]);
            const float b = std::max(0.0f, in.weights[size_t(order[1])]);
            if (b > 0 && a + b > 0) {
                w.bone1 = bone(1);
                w.weight = a / (a + b);
            }
        }
        out[v] = w;
    }
}

void copyBones(Model3& m, const Scene& s, ReadReport& report) {
    if (!s.motions.empty()) {
        const int motions = int(std::min(s.motions.size(), size_t(kMaxMotions)));
        report.leave(LeftOut::Motions, int64_t(s.motions.size()) - motions, int64_t(s.motions.size()));
        m.motionCount = motions;
        for (int i = 0; i < motions; ++i) {
            Motion& motion = m.motions[size_t(i)];
            motion.used = 1;
            if (!s.motions[size_t(i)].name.empty()) motion.name.assign(s.motions[size_t(i)].name);
            motion.length = s.motions[size_t(i)].length;
        }
    }
    if (s.bones.empty()) return;
    const int bones = int(std::min(s.bones.size(), size_t(kMaxBones)));
    report.leave(LeftOut::Bones, int64_t(s.bones.size()) - bones, int64_t(s.bones.size()));
    m.boneCount = bones;
    for (int b = 0; b < bones; ++b) {
        const SceneBone& in = s.bones[size_t(b)];
        Bone& bone = m.bones[size_t(b)];
        if (!in.name.empty()) bone.name.assign(in.name);
        bone.parent = in.parent >= 0 && in.parent < b ? in.parent : 0;
        m.boneRest[size_t(b)] = in.rest;
        const size_t lists = std::min(in.keys.size(), bone.keyLists.size());
        for (size_t i = 0; i < lists && i < size_t(m.motionCount); ++i) {
            const std::vector<Key>& keys = in.keys[i];
            if (keys.empty()) continue;
            KeyList& list = bone.keyLists[i];
            const size_t capacity = std::max(keys.size(), size_t(kKeysPerList));
            list.keys.assign(capacity, Key{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
            std::copy(keys.begin(), keys.end(), list.keys.begin());
            list.count = int32_t(keys.size());
            list.capacity = int32_t(capacity);
        }
    }
}

bool fillRecord(Library& lib, Model3& m, const Scene& s, const std::string& path) {
    ReadReport& report = lib.report;
    m.fileName.assign(pathToSjis(path));

    const Kept kept = keptFaces(s);
    report.leave(LeftOut::Faces, int64_t(s.faces.size() - kept.faces.size()) - kept.bad, int64_t(s.faces.size()));
    report.leave(LeftOut::BadFaces, kept.bad);

    copyTable(m.positions, s.positions, kept.positions);
    copyTable(m.normals, s.normals, kept.normals);
    copyTable(m.colours, s.colours, kept.colours);
    copyTable(m.uvs, s.uvs, kept.uvs);
    m.positionCount = uint16_t(kept.positions);
    m.normalCount = uint16_t(kept.normals);
    m.colourCount = uint16_t(kept.colours);
    m.uvCount = uint16_t(kept.uvs);

    // Texture entry 0 stands for none: scene texture i is entry i + 1.
    const size_t textures = std::min(s.textures.size(), size_t(kMaxTextures - 1));
    report.leave(LeftOut::Textures, int64_t(s.textures.size() - textures), int64_t(s.textures.size()));
    m.textureCount = int32_t(textures + 1);
    for (size_t t = 0; t < textures; ++t) {
        TextureEntry& e = m.textures[t + 1];
        e.name.assign(s.textures[t].name);
        e.kind = s.textures[t].name.empty() ? kTextureEmpty : kTextureFile;
    }

    const size_t groups = std::min(s.groups.size(), size_t(kMaxGroups));
    report.leave(LeftOut::Surfaces, int64_t(s.groups.size() - groups), int64_t(s.groups.size()));
    m.groupCount = std::max(1, int32_t(groups));
    for (size_t g = 0; g < groups; ++g) {
        const int32_t t = s.groups[g].texture;
        copyGroup(m.groups[g], s.groups[g], t >= 0 && size_t(t) < textures ? t + 1 : 0);
    }

    Face* faces = m.faces.dataForWriting(kept.faces.size());
    for (size_t i = 0; i < kept.faces.size(); ++i) {
        const SceneFace& in = s.faces[kept.faces[i]];
        Face& f = faces[i];
        f.kind = in.kind;
        f.cornerCount = std::min<uint8_t>(in.cornerCount, uint8_t(kMaxCorners));
        f.group = in.group < groups ? int32_t(in.group) : 0;
        for (int c = 0; c < f.cornerCount; ++c) {
            const SceneCorner& x = in.corners[size_t(c)];
            auto index = [](uint32_t v, size_t n) { return uint16_t(v < n ? v : 0); };
            f.corners[size_t(c)] = Corner{index(x.position, kept.positions), index(x.normal, kept.normals),
                                          index(x.colour, kept.colours), index(x.uv, kept.uvs)};
        }
    }
    m.faceCount = int32_t(kept.faces.size());

    copyBones(m, s, report);
    int64_t reduced = 0;
    copySkin(m, s, kept.positions, m.boneCount, reduced);
    report.leave(LeftOut::Influences, reduced);

    m.tint = s.tint;
    m.lightingEnabled = s.lightingEnabled;
    m.useVertexColours = s.useVertexColours;

    if (!s.keepNormals) prepareNormals(lib, m);
    TextureStage stage;  // holds the copies until the loader has read them
    for (size_t t = 0; t < textures; ++t)
        if (!s.textures[t].name.empty()) registerSceneTexture(lib, m.slot, int(t + 1), s.textures[t], stage);
    // Embedded images stay with the slot, for the saves that write them beside.
    if (m.slot >= 0 && m.slot < kModelSlots) {
        Library::EmbeddedImages& kept = lib.embeddedImages[size_t(m.slot)];
        kept.modelFile.assign(m.fileName.view());
        kept.images.clear();
        for (size_t t = 0; t < textures; ++t)
            if (!s.textures[t].bytes.empty() && !s.textures[t].name.empty())
                kept.images.emplace_back(s.textures[t].name, s.textures[t].bytes);
    }

    buildRestMatrices(lib);
    bindBones(lib, m);
    m.buffersDirty = 1;
    const std::string fault = checkModel(m);
    if (!fault.empty()) {
        report.fail(ReadStatus::Damaged, text::kReaderFailed);
        return false;
    }
    return true;
}

}  // namespace

namespace {

// `owned`, when given, is `scene` itself and may be fitted in place instead of in a copy.
bool importSceneInto(Library& lib, int slot, const Scene& scene, Scene* owned, const std::string& path,
                     const ImportOptions& options) {
    bool ok = false;
    try {
        // A scene larger than the record is fitted: groups merged, unused entries dropped, then
        // simplified; what still does not fit is cut by the record's rule.
        Scene copy;
        const Scene* use = &scene;
        if (!sceneFitsRecord(scene)) {
            if (!owned) {
                copy = scene;
                owned = &copy;
            }
            Scene& fitted = *owned;
            mergeSceneGroups(fitted, lib.report);
            if (options.simplify && !sceneFitsRecord(fitted)) {
                // Simplifying builds tables of its own: only a scene it leaves as it was needs
                // its unused entries dropped.
                if (fitted.faces.size() <= size_t(kMaxFaces) || !simplifyScene(fitted, kMaxFaces, lib.report))
                    compactScene(fitted);
            }
            use = &fitted;
        }
        Model3* m = resetSlot(lib.table, slot, SlotCapacity::scene);
        if (!m) {
            lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
            return false;
        }
        ok = fillRecord(lib, *m, *use, path);
        if (!ok) resetSlot(lib.table, slot, SlotCapacity::grown);
    } catch (const std::bad_alloc&) {
        freeSlot(lib.table, slot);
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        ok = false;
    }
    if (lib.resetFrameClock) lib.resetFrameClock();
    return ok;
}

}  // namespace

bool importScene(Library& lib, int slot, const Scene& scene, const std::string& path,
                 const ImportOptions& options) {
    return importSceneInto(lib, slot, scene, nullptr, path, options);
}

bool importScene(Library& lib, int slot, Scene&& scene, const std::string& path, const ImportOptions& options) {
    return importSceneInto(lib, slot, scene, &scene, path, options);
}

namespace {

// Reads `bytes` into `scene` with the report reset; false, with the report telling why, when
// the reader refuses them.
bool readIntoScene(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path,
                   SceneReader read, Scene& scene) {
    lib.report.reset();
    if (slot < 0 || slot >= kModelSlots) {
        lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
        return false;
    }
    try {
        if (!read(bytes, path, scene, lib.report)) {
            if (lib.report.status == ReadStatus::Ok) lib.report.fail(ReadStatus::Damaged, text::kReaderFailed);
            return false;
        }
    } catch (const std::bad_alloc&) {
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        return false;
    }
    return true;
}

}  // namespace

bool readSceneBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path,
                    SceneReader read, const ImportOptions& options) {
    Scene scene;
    return readIntoScene(lib, slot, bytes, path, read, scene) &&
           importScene(lib, slot, std::move(scene), path, options);
}

bool readSceneFile(Library& lib, int slot, const std::string& path, SceneReader read,
                   const ImportOptions& options) {
    FileBytes bytes;
    int error = 0;
    if (!readWholeFile(path, bytes, kMaxModelFileBytes, &error)) {
        lib.report.reset();
        lib.report.failFile(error);
        if (error == EFBIG) lib.report.detail = formatText(lib.report.text(text::kFileTooLarge), int(kMaxModelFileBytes >> 20));
        return false;
    }
    Scene scene;
    if (!readIntoScene(lib, slot, bytes.bytes(), path, read, scene)) return false;
    // The file's bytes are no longer needed: freed before fitting, which needs memory of its own.
    bytes.clear();
    return importScene(lib, slot, std::move(scene), path, options);
}

}  // namespace zt
