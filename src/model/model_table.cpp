#include "model/model_table.h"

#include <algorithm>
#include <cstdio>

#include "base/text_catalogue.h"

namespace zt {

namespace {

// The key list every pre-allocated bone starts with for every motion: one key of frame 0 at
// the identity pose, room for 16. Bones share it until a list is written.
const KeyList& preallocatedKeyList() {
    static const KeyList list = [] {
        KeyList l;
        l.count = 1;
        l.capacity = kKeysPerList;
        l.keys.assign(kKeysPerList, Key{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}});
        return l;
    }();
    return list;
}

void applyPreallocationDefaults(Model3& m, SlotCapacity capacity) {
    // Zero tables: their pages are the system's zero pages until a reader writes them.
    m.positions.resize(kMaxVertices);
    m.normals.resize(kMaxVertices);
    m.colours.resize(kMaxVertices);
    m.uvs.resize(kMaxVertices);
    if (capacity == SlotCapacity::scene) {
        m.skinWeights.resize(kMaxVertices);
    } else {
        // Every entry is written, so the table's memory may come from the heap as it is.
        m.skinWeights.resizeForOverwrite(kMaxVertices);
        m.skinWeights.fill(kAutoBindWeight);
    }
    m.skinnedPositions.resize(kMaxVertices);
    m.vertexNormals.resize(kMaxVertices);
    m.faces.resize(kMaxFaces);
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = 0;
    m.faceCount = 0;

    // Room for all key lists in one piece of memory (not written, so only the lists written
    // cost anything); until then every list reads as the default one.
    m.keyMemory.arena.reserve(
        size_t(kMaxBones) * kMaxMotions * (sizeof(KeyList) + kKeysPerList * sizeof(Key)),
        size_t(kMaxBones) * (kMaxMotions + 1));
    const KeyList& list = preallocatedKeyList();
    for (int b = 0; b < kMaxBones; ++b) {
        Bone& bone = m.bones[b];
        bone.name.assign(b == 0 ? text::kParentBone : text::kBone);
        bone.parent = 0;
        bone.keyLists.assignShared(kMaxMotions, list);
        m.boneRest[b] = BoneRest{{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
    }
    m.keyListCapacity = kMaxMotions;

    m.textureCount = 1;
    for (TextureEntry& t : m.textures) t = TextureEntry{};
    m.groupCount = 1;
    for (int g = 0; g < kMaxGroups; ++g) {
        Group& group = m.groups[g];
        char name[64];
        std::snprintf(name, sizeof name, text::kGroupPattern, g);
        group.name.assign(name);
        group.texture = 0;
        group.colour = {200, 200, 200, 255};
        group.shading = kShadingSmooth;
        group.auxByte = 0;
        group.auxValue1 = 0;
        group.auxValue2 = 0;
        group.auxValue3 = 1.0f;
        group.auxValue4 = 1.0f;
        group.doubleSided = 0;
        group.auxValue5 = 4;
        group.mirrorX = 0;
        group.specularEnabled = 0;
        group.specular = {64, 64, 64};
    }
    m.shadowMode = 0;
    m.shadowHeight = -0.01f;
    m.shadowNormal = {0, 1, 0};
    m.hasShadowMesh = 0;
    m.renderPath = kRenderPerFrame;
    m.deformEnabled = 1;
}

void applyBasicDefaults(Model3& m) {
    m.version = kZtpVersion;
    m.fileName.assign(text::kNewModelName);
    for (Motion& motion : m.motions) {
        motion.used = 0;
        motion.name.clear();
        motion.length = 60;
    }
    m.motionCount = 1;
    m.motions[0].used = 1;
    m.motions[0].name.assign(text::kMotionName);
    m.tint = {255, 255, 255, 255};
    m.soundCount = 1;
    m.soundNames[0].assign(text::kNoSound);
    m.visible = 1;
    m.recomputeNormals = 1;
    m.normalSource = kNormalsFromFaces;
    m.drawMode = kDrawSolid;
    m.lightingEnabled = 1;
    m.useVertexColours = 0;
    m.shellEnabled = 0;
    m.shellOffset = 1.0f;
    m.boneCount = 2;
    m.frame = 0;
    m.currentMotion = 0;
    m.motionEnded = 0;
    m.position = {0, 0, 0};
    m.rotation = {0, 0, 0};
    m.scale = {1, 1, 1};
}

void releaseResources(ModelSlot& s) {
    if (!s.resources) return;
    ModelResources& r = *s.resources;
    for (DeviceHandle& h : r.vertexBuffers) h.reset();
    for (DeviceHandle& h : r.vertexBuffersAlt) h.reset();
    for (DeviceHandle& h : r.textureHandles) h.reset();
    s.resources.reset();
}

}  // namespace

namespace {

// Makes `m` a record as createModel makes it, in its own memory: the geometry tables are
// emptied with their capacity kept (only what the last model wrote is cleared when they grow
// again) and the key arena starts over. Loading into a slot again so takes no fresh pages.
//
// Each member gets the value a new Model3 has, written in place: copying a default record
// would build and read a second one of this size.
void renewModel(Model3& m, SlotCapacity capacity) {
    // A member added to the record must be renewed below too; this fails the build until then.
    static_assert(sizeof(Model3) == 187480, "renewModel: give the record's new members their defaults");
    // Every key list ends while the arena still holds it.
    for (Bone& bone : m.bones) bone = Bone(&m.keyMemory.arena);
    m.keyMemory.arena.rewind();
    m.version = 0;
    m.fileName = Name{};
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = 0;
    m.positions.clear();  // an emptied table keeps its memory
    m.normals.clear();
    m.colours.clear();
    m.uvs.clear();
    m.skinWeights.clear();
    m.faceCount = 0;
    m.faces.clear();
    m.textureCount = 0;
    m.textures.fill(TextureEntry{});
    m.groupCount = 0;
    m.groups.fill(Group{});
    m.tint = {};
    m.motionCount = 0;
    m.motions.fill(Motion{});
    m.keyListCapacity = 0;
    m.soundCount = 0;
    m.soundNames.fill(Name{});
    m.lightingEnabled = 0;
    m.useVertexColours = 0;
    m.shellEnabled = 0;
    m.shellOffset = 0;
    m.boneCount = 0;
    m.boneRest.fill(BoneRest{});
    m.legacyValues = {};
    m.shadowMode = 0;
    m.shadowHeight = 0;
    m.shadowNormal = {};
    m.hasShadowMesh = 0;
    m.slot = 0;
    m.visible = 0;
    m.slotShort = 0;
    m.recomputeNormals = 0;
    m.normalSource = 0;
    m.renderPath = 0;
    m.buffersDirty = 0;
    m.deformEnabled = 0;
    m.boneCentres.fill(Vec3{});
    m.boneCentreCounts.fill(0);
    m.skinnedPositions.clear();
    m.vertexNormals.clear();
    m.drawMode = 0;
    m.frame = 0;
    m.frameAccumulator = 0;
    m.currentMotion = 0;
    m.motionEnded = 0;
    m.position = {};
    m.rotation = {};
    m.scale = {};
    if (capacity != SlotCapacity::grown) applyPreallocationDefaults(m, capacity);
    applyBasicDefaults(m);
}

}  // namespace

std::unique_ptr<Model3> createModel(SlotCapacity capacity) {
    auto m = std::make_unique<Model3>();
    if (capacity != SlotCapacity::grown) applyPreallocationDefaults(*m, capacity);
    applyBasicDefaults(*m);
    return m;
}

void freeModel(std::unique_ptr<Model3>& model) { model.reset(); }

void freeSlot(ModelTable& table, int slot) {
    if (slot < 0 || slot >= kModelSlots) return;
    ModelSlot& s = table.slots[slot];
    freeModel(s.model);
    releaseResources(s);
}

void freeAllSlots(ModelTable& table) {
    for (int i = 0; i < kModelSlots; ++i) freeSlot(table, i);
}

Model3* resetSlot(ModelTable& table, int slot, SlotCapacity capacity) {
    if (slot < 0 || slot >= kModelSlots) return nullptr;
    ModelSlot& s = table.slots[slot];
    releaseResources(s);
    if (s.model) renewModel(*s.model, capacity);
    else s.model = createModel(capacity);
    s.model->slot = slot;
    s.model->slotShort = int16_t(slot);
    s.resources = std::make_unique<ModelResources>();
    return s.model.get();
}

bool setPosition(Model3* model, float x, float y, float z) {
    if (!model) return false;
    model->position = {x, y, z};
    return true;
}
bool setRotation(Model3* model, float x, float y, float z) {
    if (!model) return false;
    model->rotation = {x, y, z};
    return true;
}
bool setScale(Model3* model, float x, float y, float z) {
    if (!model) return false;
    model->scale = {x, y, z};
    return true;
}

}  // namespace zt
