// Model drawing: every visible model of the table, group by group, from the record each frame.
#pragma once

#include <cstdint>
#include <vector>

#include "model/model3.h"
#include "render/graphics_device.h"

namespace zt {

struct Library;
struct FrameRenderer;

// The shared vertex batch: one group's triangles at a time, three vertices per triangle.
// Starts with room for 64,000 vertices and grows to what a model's largest group needs (at most
// 18 vertices per face), so it is never written past its end.
inline constexpr size_t kVertexBatchSize = 64000;
inline constexpr size_t kMaxVerticesPerFace = 18;

struct ModelBatch {
    std::vector<ModelVertex> vertices = std::vector<ModelVertex>(kVertexBatchSize);
    size_t count = 0;
};

// The batches of one slot's record kept between frames, with the bytes of every field of the
// record they are built from. A record found unchanged since the last frame has its batches
// kept (and drawn as kept lists, which a device may hold on its side); a record that changes
// (an edit, a playing motion's skinned positions, another record in the slot) is built into
// the shared batch each frame as before, at the cost of comparing those bytes.
struct RetainedModel {
    std::vector<uint8_t> inputs;
    bool stable = false;  // inputs unchanged since the previous frame
    std::vector<std::vector<ModelVertex>> groups;
    std::vector<uint64_t> ids;  // per group: the id of its kept batch, 0 until built
    // Per curved group (shading 5): its patches evaluated from the kept batch, kept with it
    // (the patch level is fixed, the tables never change once built), and their id.
    std::vector<std::vector<ModelVertex>> curved;
    std::vector<uint64_t> curvedIds;
    size_t curvedVertices = 0;  // all groups' kept patch vertices, at most kMaxKeptCurvedVertices
};

// Patch vertices a record keeps between frames (80 MB); groups beyond are evaluated each frame.
inline constexpr size_t kMaxKeptCurvedVertices = 2000000;

// A start for content ids that no other renderer of the process shares in practice.
uint64_t freshContentIdBase();

// Appends the triangles of group `g` of `model` (fan triangles, mirrored copies, back faces) to
// the emptied batch, growing it when the group needs more room. Returns the vertex count.
size_t buildGroupBatch(ModelBatch& batch, const Model3& model, int g, int32_t selectedBone);

// The model pass: each slot with a record, resources and visible != 0, in slot order.
void drawAllModels(FrameRenderer& r, GraphicsDevice& device, Library& lib);
// Draws `model` with the textures of `slot`; `part` is -1. The world transform is already set.
void drawModel(FrameRenderer& r, GraphicsDevice& device, Library& lib, int slot, int part,
               const Model3& model);

}  // namespace zt
