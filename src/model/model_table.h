// The table of 64 model slots and the life cycle of a record: reset, free, create.
#pragma once

#include <array>
#include <memory>

#include "base/matrix.h"
#include "model/model3.h"

namespace zt {

inline constexpr int kModelSlots = 64;

// A graphics-device object (texture, vertex buffer). Releasing drops the reference.
struct DeviceObject {
    virtual ~DeviceObject() = default;
};
using DeviceHandle = std::shared_ptr<DeviceObject>;

struct ModelResources {
    std::array<Matrix4, kMaxBones> boneMatrices;
    std::array<Matrix4, kMaxBones> restMatrices;
    Matrix4 worldMatrix;
    std::array<DeviceHandle, kMaxGroups> vertexBuffers{};
    std::array<DeviceHandle, kMaxGroups> vertexBuffersAlt{};
    std::array<int32_t, kMaxGroups> vertexBufferSizes{};
    std::array<DeviceHandle, kMaxTextures> textureHandles{};
    // The texel bytes of each texture handle (its levels included), for the model's budget.
    std::array<int64_t, kMaxTextures> textureBytes{};
};

struct ModelSlot {
    std::unique_ptr<Model3> model;
    std::unique_ptr<ModelResources> resources;
};

// The room a new record is made with.
enum class SlotCapacity {
    grown,  // empty tables that grow as they are written (the ZTP readers, a new model)
    full,   // every table at the record's limits, with the defaults a foreign reader fills in
    scene,  // as full, but the skin weights are left zero: the importer writes every position's
};

// The skin weight of a vertex no file binds: bound to the nearest bone when the model is prepared.
inline constexpr SkinWeight kAutoBindWeight{0, 0, 0.0f, 1};

struct ModelTable {
    std::array<ModelSlot, kModelSlots> slots;

    Model3* model(int slot) {
        return slot >= 0 && slot < kModelSlots ? slots[slot].model.get() : nullptr;
    }
    ModelResources* resources(int slot) {
        return slot >= 0 && slot < kModelSlots ? slots[slot].resources.get() : nullptr;
    }
};

// Frees the slot's record and resources and puts a new record (createModel with `capacity`) and
// new resources there; the new record reuses the old one's table and key memory.
// Returns the new record, or nullptr for a slot index outside the table. The record stays at
// that address until the slot is freed; code that outlives a read or a swap of slots keeps the
// slot's index, not the pointer.
Model3* resetSlot(ModelTable& table, int slot, SlotCapacity capacity);
void freeSlot(ModelTable& table, int slot);
void freeAllSlots(ModelTable& table);
std::unique_ptr<Model3> createModel(SlotCapacity capacity);
void freeModel(std::unique_ptr<Model3>& model);

bool setPosition(Model3* model, float x, float y, float z);
bool setRotation(Model3* model, float x, float y, float z);
bool setScale(Model3* model, float x, float y, float z);

}  // namespace zt
