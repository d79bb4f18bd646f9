// A model as today's interchange formats (glTF 2.0, OBJ) take it: per material group the
// geometry the preview draws, in a right-handed space with y up, in metres, front faces
// counter-clockwise; one material per group; the textures as PNG; the bones, their skin and
// every motion sampled frame by frame. The glTF and OBJ writers only serialise this.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/animation.h"
#include "model/model3.h"

namespace zt {

// Metres per model unit: LWO files are in metres and are read at ten units to the metre.
inline constexpr float kMetresPerUnit = 0.1f;
// Frames per second of the motions (one frame per fixed logic step).
inline constexpr float kMotionFramesPerSecond = 60.0f;
// Bone poses sampled for all motions together (a pose is 40 bytes in the file), and key
// visits of the sampling: motions that would exceed either are sampled at a coarser step.
inline constexpr int64_t kMaxBoneSamples = 2000000;
inline constexpr int64_t kMaxKeyVisits = 200000000;

// The sampling budget of one scene (the fuzz target uses a smaller one: the same code, fewer
// samples per motion).
struct ExportLimits {
    int64_t boneSamples = kMaxBoneSamples;
    int64_t keyVisits = kMaxKeyVisits;
};

// A point, direction or quaternion taken from the record into the export space: z negated,
// positions scaled to metres. Non-finite components become 0.
Vec3 exportPosition(Vec3 p);
Vec3 exportDirection(Vec3 n);  // unit length; (0, 1, 0) for a zero or non-finite direction
Quat exportRotation(Quat q);   // the record's row-vector rotation as a glTF rotation, unit length

struct ExportVertex {
    std::array<float, 3> position{};
    std::array<float, 3> normal{};
    std::array<float, 2> uv{};
    std::array<uint8_t, 4> colour{255, 255, 255, 255};  // as the preview packs it (sRGB bytes)
    std::array<uint16_t, 2> joints{};
    std::array<float, 2> weights{1, 0};
};

enum class PrimitiveMode { points, lines, triangles };

struct ExportPrimitive {
    PrimitiveMode mode = PrimitiveMode::triangles;
    bool hasNormals = true;  // points and lines of one- and two-corner faces are drawn unlit
    std::vector<ExportVertex> vertices;
    std::vector<uint32_t> indices;  // 1, 2 or 3 per point, line or triangle
};

enum class AlphaMode { opaque, mask, blend };

struct ExportImage {
    std::string name;          // UTF-8 base name, unique within the scene, without extension
    std::vector<uint8_t> png;  // the file's bytes (PNG, or the source JPEG when unchanged)
    std::string mimeType = "image/png";
    int width = 0, height = 0;
    bool hasTransparent = false;  // some texel has alpha 0
    bool hasPartialAlpha = false; // some texel has an alpha strictly between 0 and 255
};

struct ExportMaterial {
    std::string name;                     // UTF-8
    std::array<uint8_t, 4> colour{};      // the group colour times tint, as the preview packs it
    int image = -1;                       // index into images
    AlphaMode alphaMode = AlphaMode::opaque;
    float alphaCutoff = 0.5f;
    bool doubleSided = false;
    bool unlit = false;
    bool specular = false;
    bool vertexColours = false;           // the colour sits in the vertices (material colour white)
};

struct ExportMesh {
    std::string name;  // UTF-8 group name
    int group = 0;
    int material = 0;
    std::vector<ExportPrimitive> primitives;
};

struct ExportBone {
    std::string name;  // UTF-8
    int parent = -1;   // -1 for bone 0; otherwise an earlier bone
    Vec3 restTranslation;  // offset from the parent in the rest pose, export space
    Vec3 restOrigin;       // rest position in the export space (the inverse bind is its negation)
};

// One bone's local pose at every sample time of a motion.
struct ExportTrack {
    int bone = 0;
    std::vector<Vec3> translations;
    std::vector<Quat> rotations;
    std::vector<Vec3> scales;
};

struct ExportAnimation {
    std::string name;  // UTF-8 motion name
    int motion = 0;
    std::vector<float> times;  // seconds
    std::vector<ExportTrack> tracks;
};

struct ExportScene {
    std::string name;  // UTF-8 base name of the model's file
    std::vector<ExportMesh> meshes;
    std::vector<ExportMaterial> materials;
    std::vector<ExportImage> images;
    std::vector<ExportBone> bones;  // empty: the model is not skinned
    std::vector<ExportAnimation> animations;
    // What could not be kept, for the user (Shift-JIS messages are made by the callers).
    std::vector<std::string> missingTextures;  // UTF-8 texture names whose file could not be read
};

// The decoded texture of entry `index`, or false.
struct TextureSource {
    virtual ~TextureSource() = default;
    virtual bool load(const Model3& model, int index, ExportImage& out) = 0;
};

// The texels the preview draws: the slot's loaded texture, or, where the model was not loaded
// with it, the entry's file loaded by the same image file loader (colour key, rounded size).
struct Library;
struct LibraryTextureSource final : TextureSource {
    Library& lib;
    int slot;
    LibraryTextureSource(Library& l, int s) : lib(l), slot(s) {}
    bool load(const Model3& model, int index, ExportImage& out) override;
};

// A model is skinned when it has bones beyond the root that are placed or keyed; a motion is
// animated when it is in use and some bone has a key that moves it.
bool modelHasSkeleton(const Model3& model);
int animatedMotionCount(const Model3& model);

// Builds the scene of `model`. `textures` may be null (no images are written).
ExportScene buildExportScene(const Model3& model, TextureSource* textures, const ExportLimits& limits = {});

// The world pose of each bone at `frame` of `motion` as the pose update computes it
// (evaluatePose, over the rest places of the record's bones).
void poseAtFrame(const Model3& model, int motion, int frame, std::vector<BonePose>& out);

// Texels as RGBA bytes (top-down rows) encoded as PNG into `out`, with its transparency flags.
bool encodeTexture(const uint8_t* rgba, int width, int height, ExportImage& out);

}  // namespace zt
