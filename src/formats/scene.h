// A model as its file holds it, before it is fitted into the record: plain tables of any size,
// drawn groups with their looks and textures, bones with their weights and keys, motions.
// Readers fill a Scene and touch nothing else; importScene (formats/import_scene.h) fits it
// into a slot of the model table, the same way for every format.
//
// Values use the record's own conventions (model/model3.h), so a scene that fits the record
// becomes exactly the record the reader would have written: colours 0..255, positions in model
// units in the record's left-handed space, Shift-JIS names, bones and keys as the record
// stores them. Only the sizes are unbounded.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "image/texture_alpha.h"
#include "model/model3.h"
#include "model/read_report.h"

namespace zt {

// Indices of one corner into the scene's tables.
struct SceneCorner {
    uint32_t position = 0;
    uint32_t normal = 0;
    uint32_t colour = 0;
    uint32_t uv = 0;
};

// A face of one to four corners (readers cut longer polygons); one- and two-corner faces are
// points and lines.
struct SceneFace {
    int32_t kind = kFacePolygon;
    uint8_t cornerCount = 0;
    std::array<SceneCorner, kMaxCorners> corners{};
    uint32_t group = 0;  // index into Scene::groups
};

// An image a group draws. `name` is what the record stores (and a written file names); the
// image is read from `bytes` when the file embeds it, else from `file` when the reader found it
// somewhere of its own, else by `name` as the texture lookup finds names beside the model.
struct SceneTexture {
    std::string name;            // Shift-JIS, the file's own spelling
    std::string file;            // a path on this system, or empty
    std::vector<uint8_t> bytes;  // an embedded image (PNG, JPEG, ...), or empty
    TextureAlpha alpha;          // how its texels' alpha is made
    std::string refusal = {};    // why the file's archive could not give the image (Shift-JIS)
};

// One drawn group: what the record's Group holds, with the record's defaults. Readers whose
// files have objects and materials make one group per pair they draw.
struct SceneGroup {
    std::string name;  // Shift-JIS; empty: the record's default name of its index
    int32_t texture = -1;  // index into Scene::textures, -1 none
    std::array<float, 4> colour{200, 200, 200, 255};
    int32_t shading = kShadingSmooth;
    uint8_t auxByte = 0;
    int32_t auxValue1 = 0;
    int32_t auxValue2 = 0;
    float auxValue3 = 1.0f;
    float auxValue4 = 1.0f;
    int32_t doubleSided = 0;
    int32_t auxValue5 = 4;
    int32_t mirrorX = 0;
    int32_t specularEnabled = 0;
    std::array<int32_t, 3> specular{64, 64, 64};
};

// Up to four bone influences of one position (largest first); the record keeps two.
struct SceneSkinVertex {
    uint8_t count = 0;
    std::array<int32_t, 4> bones{};  // indices into Scene::bones
    std::array<float, 4> weights{};
};

// Adds `weight` of `bone` to `v`, keeping its four largest influences, largest first. A bone
// already held gains the weight; a weight rises past smaller ones only, so among equal weights
// the one held first stays ahead, and past four the smallest (the newest of equal ones) is
// dropped. Weights not above 0 and not finite are passed over. Readers count nothing: the
// import counts the vertices of more than two bones.
inline void addInfluence(SceneSkinVertex& v, int32_t bone, float weight) {
    if (!(weight > 0) || !std::isfinite(weight)) return;
    int at = 0;
    while (at < v.count && v.bones[size_t(at)] != bone) ++at;
    if (at < v.count) {
        weight = std::min(weight + v.weights[size_t(at)], std::numeric_limits<float>::max());
    } else if (v.count < 4) {
        ++v.count;
    } else {
        if (!(weight > v.weights[3])) return;
        at = 3;
    }
    for (; at > 0 && v.weights[size_t(at - 1)] < weight; --at) {
        v.weights[size_t(at)] = v.weights[size_t(at - 1)];
        v.bones[size_t(at)] = v.bones[size_t(at - 1)];
    }
    v.weights[size_t(at)] = weight;
    v.bones[size_t(at)] = bone;
}

// A bone as the record holds it: bone 0 is the record's parent bone, every other bone's parent
// an earlier index. `keys[m]` are its keys in motion m (empty: none).
struct SceneBone {
    std::string name;  // Shift-JIS; empty: the record's default
    int32_t parent = 0;
    BoneRest rest{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    std::vector<std::vector<Key>> keys;
};

struct SceneMotion {
    std::string name;    // Shift-JIS
    int32_t length = 60; // frames, 60 a second
};

struct Scene {
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;     // empty: normals are prepared from the faces
    std::vector<Colour4> colours;
    std::vector<Uv> uvs;
    std::vector<SceneSkinVertex> skin;  // empty, or one per position
    std::vector<SceneFace> faces;
    std::vector<SceneGroup> groups;     // at least one is made by the import when empty
    std::vector<SceneTexture> textures;
    std::vector<SceneBone> bones;       // empty: the record's default two bones
    std::vector<SceneMotion> motions;   // empty: the record's default motion

    std::array<float, 4> tint{255, 255, 255, 255};
    int32_t lightingEnabled = 1;
    int32_t useVertexColours = 0;
    // True: the normals stand as the file gives them; no face or vertex normals are prepared
    // from the positions (the corners' zero normals then draw with zero vertex normals).
    bool keepNormals = false;
};

// A reader of one format: parses the whole file in `bytes` (`path` names it, for what lies
// beside it) into `scene` (empty on entry) and adds to `report` what it passed over or
// mended. False, with the reason in report.status and report.detail, when the file is
// refused. It touches nothing else: no library state, no messages.
using SceneReader = bool (*)(std::span<const uint8_t> bytes, const std::string& path, Scene& scene,
                             ReadReport& report);

}  // namespace zt
