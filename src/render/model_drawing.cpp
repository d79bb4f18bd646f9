/*
 * Turns model records into vertices and draws them through the graphics device. drawAllModels
 * picks the record each slot shows, and drawModel sets the states and draws it group by group,
 * taking triangles from buildGroupBatch and one- and two-corner faces straight from VertexBuilder.
 * The inputs of a slot's batches are compared as bytes with those of its previous draw: changed
 * inputs are built into a shared scratch batch, repeated ones are built once more and then kept
 * under an id. The scratch buffers belong to FrameRenderer, so a pointer into its batch holds only
 * until the next build.
 */
#include "render/model_drawing.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "model/library.h"
#include "render/curved_patch.h"
#include "render/frame_pass.h"

namespace zt {

namespace {

// 1/255 as the single-precision factor of the colour rule, slightly above 1/255 so that
// 255 x 255 / 255 gives 255.
constexpr float kColourFactor = 0.003921569f;

// Truncates towards zero; values outside the int range saturate, NaN gives 0.
int32_t truncToInt(float f) {
    // NaN is the one value that differs from itself. It has to be caught first, because both range
    // tests below are false for it and converting it to int is undefined.
    if (!(f == f)) return 0;
    // 2147483520 is the largest float below 2^31, so it and everything above it saturate before
    // the cast could overflow.
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

// Table entry by index; a default entry for an index past the table (the record's invariants
// rule it out, but drawing must not read outside the arrays whatever the record holds).
template <class Table>
const typename Table::value_type& entry(const Table& table, size_t i) {
    // Static, so that the returned reference stays valid after the call.
    static const typename Table::value_type none{};
    return i < table.size() ? table[i] : none;
}

// Channels and tint are on a 0..255 scale: a tint of 128 on a channel of 200 gives 128 x
// 0.003921569 x 200 = 100.39, truncated to 100. Products have to stay within 0..255, since
// packArgb keeps just the low 8 bits of each.
uint32_t tintedColour(const std::array<float, 4>& tint, float r, float g, float b, float a) {
    const int32_t cr = truncToInt(tint[0] * kColourFactor * r);
    const int32_t cg = truncToInt(tint[1] * kColourFactor * g);
    const int32_t cb = truncToInt(tint[2] * kColourFactor * b);
    const int32_t ca = truncToInt(tint[3] * kColourFactor * a);
    return packArgb(uint32_t(ca), uint32_t(cr), uint32_t(cg), uint32_t(cb));
}

// Reads the geometry of one model once per draw: the position and normal sources and the
// rules that turn a corner into a vertex.
struct VertexBuilder {
    // The model and group are held by reference, so a builder must not outlive either of them.
    const Model3& m;
    const Group& group;
    int32_t selectedBone;
    bool deforming;
    uint32_t frontSpecular;

    VertexBuilder(const Model3& model, const Group& g, int32_t bone)
        : m(model),
          group(g),
          selectedBone(bone),
          deforming(model.deformEnabled != 0),
          frontSpecular(packArgb(255, uint32_t(g.specular[0]), uint32_t(g.specular[1]),
                                 uint32_t(g.specular[2]))) {}

    // The skinned table is indexed by the same corner index as the rest positions, so a corner
    // needs no second index for deformation.
    Vec3 position(const Corner& k) const {
        return deforming ? entry(m.skinnedPositions, k.position) : entry(m.positions, k.position);
    }
    // An undeformed model takes its normal-table entry. Formats without normals (LWO, MQO, DXF,
    // ROK) point every corner at a zero entry; such corners take the vertex normal prepared after
    // loading, so the preview is lit rather than a dark silhouette.
    Vec3 normal(const Corner& k) const {
        // Vertex normals are stored per position, so they are looked up with the corner's position
        // index and not its normal index.
        if (deforming) return entry(m.vertexNormals, k.position);
        const Vec3& n = entry(m.normals, k.normal);
        if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) return entry(m.vertexNormals, k.position);
        return n;
    }

    // The source colour times tint (group colour, or the corner's colour-table entry).
    uint32_t sourceColour(const Corner& k) const {
        if (m.useVertexColours == 1) {
            const Colour4& c = entry(m.colours, k.colour);
            return tintedColour(m.tint, c.r, c.g, c.b, c.a);
        }
        const auto& c = group.colour;
        return tintedColour(m.tint, c[0], c[1], c[2], c[3]);
    }

    // Diffuse of front-triangle vertices, bone view included.
    uint32_t frontColour(const Corner& k) const {
        // Bone view: red shows the weight and blue the remainder, for vertices attached to the
        // selected bone through either of their two slots. A weight of 0.75 gives red 147 and blue
        // 49. Other vertices are grey, as is the whole model when bone 0 is selected, and a model
        // with fewer than two bones is plain red.
        if (m.drawMode != kDrawBones) return sourceColour(k);
        if (m.boneCount < 2) return packArgb(255, 196, 0, 0);
        if (selectedBone == 0) return packArgb(255, 196, 196, 196);
        const SkinWeight& w = entry(m.skinWeights, k.position);
        if (w.bone0 == selectedBone || w.bone1 == selectedBone)
            return packArgb(255, uint32_t(truncToInt(w.weight * 196.0f)), 0,
                            uint32_t(truncToInt((1.0f - w.weight) * 196.0f)));
        return packArgb(255, 196, 196, 196);
    }

    ModelVertex front(const Face& f, const Corner& k) const {
        ModelVertex v;
        const Vec3 p = position(k);
        // Flat groups give every corner the face's own normal, so the lighting is even across the
        // face.
        const Vec3 n = group.shading == kShadingFlat ? f.faceNormal : normal(k);
        const Uv& uv = entry(m.uvs, k.uv);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nx = n.x, v.ny = n.y, v.nz = n.z;
        v.diffuse = frontColour(k);
        v.specular = frontSpecular;
        v.u = uv.u, v.v = uv.v;
        return v;
    }

    // The back side differs from the front in more than the negated normal: it has no specular
    // colour, it uses the corner normal even in flat groups, and outside the bone view its colour
    // comes from the colour table whatever useVertexColours says.
    ModelVertex back(const Corner& k) const {
        ModelVertex v;
        const Vec3 p = position(k);
        const Vec3 n = normal(k);
        const Uv& uv = entry(m.uvs, k.uv);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nx = -n.x, v.ny = -n.y, v.nz = -n.z;
        if (m.drawMode == kDrawBones) {
            // Unlike the front, only the first bone of the vertex is compared here, and the weight
            // plays no part.
            v.diffuse = entry(m.skinWeights, k.position).bone0 == selectedBone
                            ? packArgb(255, 255, 0, 0)
                            : packArgb(255, 255, 255, 255);
        } else {
            const Colour4& c = entry(m.colours, k.colour);
            v.diffuse = tintedColour(m.tint, c.r, c.g, c.b, c.a);
        }
        v.specular = 0;
        v.u = uv.u, v.v = uv.v;
        return v;
    }

    // Points and lines: the colour rule without the bone view.
    ModelVertex loose(const Corner& k) const {
        // The normal stays zero, which is why drawModel switches lighting off around the draws
        // that use these vertices.
        ModelVertex v;
        const Vec3 p = position(k);
        const Uv& uv = entry(m.uvs, k.uv);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.diffuse = sourceColour(k);
        v.specular = frontSpecular;
        v.u = uv.u, v.v = uv.v;
        return v;
    }
};

// Reflects in the plane x = 0. This reverses the winding of a triangle, so a caller mirroring
// triangles must also reverse their vertex order or culling would drop the wrong side.
ModelVertex mirrored(ModelVertex v) {
    v.x = -v.x;
    v.nx = -v.nx;
    return v;
}

// The recorded count is held to the size of the face array, so loops up to it stay inside the
// array even if the record disagrees.
int usedFaces(const Model3& m) { return std::clamp<int>(m.faceCount, 0, int(m.faces.size())); }

int cornersOf(const Face& f) { return std::min<int>(f.cornerCount, kMaxCorners); }

template <class T>
void appendBytes(std::vector<uint8_t>& out, const T* data, size_t count) {
    // Copies the object representation, padding included, so T must be plain data. A difference in
    // padding alone costs a rebuild but cannot leave an outdated batch in use.
    const auto* bytes = reinterpret_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + count * sizeof(T));
}

template <class T>
void appendValue(std::vector<uint8_t>& out, const T& value) {
    appendBytes(out, &value, 1);
}

// The table's size and its entries up to the highest index in use.
template <class Table>
void appendTable(std::vector<uint8_t>& out, const Table& table, size_t used) {
    // The size is written as well because entry() falls back to a default past the end: a table
    // that shrinks below an index in use changes the vertices.
    appendValue(out, table.size());
    appendBytes(out, table.data(), std::min(used, table.size()));
}

// Every field of `m` (and the renderer's selection) that the batches are built from, as bytes.
void batchInputs(std::vector<uint8_t>& out, const Model3& m, int32_t selectedBone) {
    out.clear();
    const int faceCount = usedFaces(m);
    const int groupCount = std::clamp<int>(m.groupCount, 0, kMaxGroups);
    // Each count is the highest index used plus one: corners at positions 0, 7 and 3 make it 8.
    // Edits to entries beyond that do not disturb the kept batches.
    size_t positions = 0, normals = 0, colours = 0, uvs = 0;
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[fi];
        for (int k = 0; k < cornersOf(f); ++k) {
            const Corner& c = f.corners[k];
            positions = std::max<size_t>(positions, size_t(c.position) + 1);
            normals = std::max<size_t>(normals, size_t(c.normal) + 1);
            colours = std::max<size_t>(colours, size_t(c.colour) + 1);
            uvs = std::max<size_t>(uvs, size_t(c.uv) + 1);
        }
    }
    appendValue(out, selectedBone);
    appendValue(out, faceCount);
    appendValue(out, groupCount);
    appendValue(out, m.drawMode);
    appendValue(out, m.useVertexColours);
    appendValue(out, m.boneCount);
    appendValue(out, m.deformEnabled);
    appendValue(out, m.tint);
    appendBytes(out, m.groups.data(), size_t(groupCount));
    appendBytes(out, m.faces.data(), size_t(faceCount));
    appendTable(out, m.positions, positions);
    appendTable(out, m.normals, normals);
    // Colours are compared even when vertex colours are off, because the back sides read them
    // regardless.
    appendTable(out, m.colours, colours);
    appendTable(out, m.uvs, uvs);
    appendTable(out, m.vertexNormals, positions);
    // Skinned positions and skin weights add their entries only in the modes that read them.
    // Otherwise just their size goes in, and changes to their contents cause no rebuild. A new
    // vertex input must be added to this function too, or kept batches would go on showing its old
    // value.
    appendTable(out, m.skinnedPositions, m.deformEnabled != 0 ? positions : 0);
    appendTable(out, m.skinWeights, m.drawMode == kDrawBones ? positions : 0);
}

// The curved patches of group `g` evaluated once from its kept batch `v` (n vertices) and kept
// while the batch is; null when they would pass the record's budget (drawn as evaluated then).
const std::vector<ModelVertex>* keptPatches(FrameRenderer& r, RetainedModel& kept, int g,
                                            const ModelVertex* v, size_t n) {
    std::vector<ModelVertex>& patches = kept.curved[size_t(g)];
    // A nonzero id marks patches that are already complete for this batch.
    if (kept.curvedIds[size_t(g)] != 0) return &patches;
    const CurveTable* table = r.curves.forN(kCurveLevel + 2);
    const size_t per = table ? table->triangles.size() * 3 : 0;
    // Each source triangle becomes `per` vertices. With a table of 16 triangles, `per` is 48 and a
    // batch of 6 vertices needs 2 x 48 = 96. The budget is shared by all groups of the slot.
    if (per == 0 || n / 3 * per > kMaxKeptCurvedVertices - kept.curvedVertices) return nullptr;
    patches.clear();
    patches.reserve(n / 3 * per);
    std::vector<ModelVertex>& one = r.curves.patch;
    for (size_t t = 0; t + 3 <= n; t += 3) {
        // Returning here leaves the id at 0, so the partial list is not taken for a finished one.
        // The caller draws the triangles one by one, and the next draw starts over from the clear
        // above.
        if (!evaluateCurvedTriangle(r.curves, kCurveLevel + 2, v[t], v[t + 1], v[t + 2], one)) return nullptr;
        patches.insert(patches.end(), one.begin(), one.end());
    }
    kept.curvedVertices += patches.size();
    kept.curvedIds[size_t(g)] = r.nextContentId++;
    return &patches;
}

}  // namespace

uint64_t freshContentIdBase() {
    // Two draws fill the high and low halves, so id sequences counted up from separate bases are
    // unlikely to meet. Zero has to be kept out because an id of 0 marks a batch or patch list not
    // built yet.
    std::random_device device;
    const uint64_t base = uint64_t(device()) << 32 | uint64_t(device());
    return base | 1;  // never 0
}

size_t buildGroupBatch(ModelBatch& batch, const Model3& m, int g, int32_t selectedBone) {
    // Set before the group check, so a bad group index leaves an empty batch and not the previous
    // one.
    batch.count = 0;
    if (g < 0 || g >= kMaxGroups) return 0;
    const Group& group = m.groups[g];
    const int faceCount = usedFaces(m);
    // At most 2 front + 2 mirrored + 2 back triangles per face.
    const size_t bound = size_t(faceCount) * kMaxVerticesPerFace;
    // The vector only grows, and `count` tells how much of it is in use; vertices past that are
    // left from earlier builds. It must be sized before `out` is taken, since growing it would
    // invalidate that pointer.
    if (batch.vertices.size() < bound) batch.vertices.resize(bound);

    const VertexBuilder build(m, group, selectedBone);
    const bool mirror = group.mirrorX == 1;
    const bool twoSided = group.doubleSided == 1;
    ModelVertex* out = batch.vertices.data();
    size_t n = 0;
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[fi];
        if (f.kind != kFacePolygon || f.group != g) continue;
        const int c = cornersOf(f);
        if (c < 3) continue;
        const size_t first = n;
        const ModelVertex v0 = build.front(f, f.corners[0]);
        // Fans the face around corner 0: a quad gives the triangles 0 1 2 and 0 2 3.
        for (int k = 0; k < c - 2; ++k) {
            out[n++] = v0;
            out[n++] = build.front(f, f.corners[k + 1]);
            out[n++] = build.front(f, f.corners[k + 2]);
        }
        if (mirror) {
            // The end is fixed before the loop because `n` grows as the copies are appended. Each
            // triangle a b c is written as c b a, which undoes the winding flip of the reflection.
            const size_t last = n;
            for (size_t t = first; t < last; t += 3) {
                out[n++] = mirrored(out[t + 2]);
                out[n++] = mirrored(out[t + 1]);
                out[n++] = mirrored(out[t]);
            }
        }
        if (twoSided) {
            // Fans around the last corner in descending order, giving a quad 3 2 1 and 3 1 0, so
            // these triangles wind opposite to the front ones. They are added after the mirroring,
            // which therefore copies front triangles only.
            for (int k = 0; k < c - 2; ++k) {
                out[n++] = build.back(f.corners[c - 1]);
                out[n++] = build.back(f.corners[c - 2 - k]);
                out[n++] = build.back(f.corners[c - 3 - k]);
            }
        }
    }
    batch.count = n;
    return n;
}

void drawModel(FrameRenderer& r, GraphicsDevice& device, Library& lib, int slot, int part,
               const Model3& m) {
    (void)part;
    // This fill mode holds until the first group with triangles whose shading sets its own below.
    // An unknown draw mode keeps the device's current fill mode.
    switch (m.drawMode) {
        case kDrawPoints: device.setRenderState(RenderState::fillMode, kFillPoint); break;
        case kDrawWireframe: device.setRenderState(RenderState::fillMode, kFillWireframe); break;
        case kDrawSolid:
        case kDrawBones: device.setRenderState(RenderState::fillMode, kFillSolid); break;
        default: break;
    }
    // Both switches must be exactly 1. The result is kept for the loop over loose faces, which
    // turns lighting off and then puts this value back.
    const uint32_t lighting = r.globalLighting == 1 && m.lightingEnabled == 1 ? 1 : 0;
    device.setRenderState(RenderState::lighting, lighting);

    ModelResources* res = lib.table.resources(slot);
    const int faceCount = usedFaces(m);
    const int groupCount = std::clamp<int>(m.groupCount, 0, kMaxGroups);

    // The slot's kept batches serve while the record is unchanged since they were built.
    RetainedModel* kept = slot >= 0 && slot < kModelSlots ? &r.retained[size_t(slot)] : nullptr;
    if (kept) {
        batchInputs(r.inputScratch, m, r.selectedBone);
        // The first draw of given inputs only records them and uses the scratch batch, the second
        // builds the kept batches, and later ones reuse them. A model that changes at every draw
        // thus never pays for copies it could not reuse. Fresh `inputs` are empty and cannot
        // match, as the scratch always holds at least the fixed fields.
        kept->stable = r.inputScratch == kept->inputs;
        if (!kept->stable) {
            // Swapping stores the new bytes without a copy and leaves the old buffer as scratch
            // for the next comparison.
            kept->inputs.swap(r.inputScratch);
            kept->groups.clear();
            kept->ids.clear();
            kept->curved.clear();
            kept->curvedIds.clear();
            kept->curvedVertices = 0;
        } else {
            // The four arrays run parallel by group index. New ids are 0, so every group is built
            // when it is first reached.
            if (kept->groups.size() < size_t(groupCount)) kept->groups.resize(size_t(groupCount));
            kept->ids.resize(kept->groups.size(), 0);
            kept->curved.resize(kept->groups.size());
            kept->curvedIds.resize(kept->groups.size(), 0);
        }
    }
    for (int g = 0; g < groupCount; ++g) {
        const Group& group = m.groups[g];
        if (group.shading == kShadingHidden) continue;

        const DeviceObject* texture = nullptr;
        // Texture index 0 means no texture, and an index out of range or a slot without resources
        // also leaves the stage empty.
        if (group.texture != 0 && res && group.texture > 0 && group.texture < kMaxTextures)
            texture = res->textureHandles[size_t(group.texture)].get();
        device.setTexture(0, texture);
        device.setRenderState(RenderState::specularEnable, uint32_t(group.specularEnabled));

        const ModelVertex* v = nullptr;
        size_t n = 0;
        uint64_t id = 0;
        if (kept && kept->stable) {
            std::vector<ModelVertex>& keptGroup = kept->groups[size_t(g)];
            // An empty batch receives an id as well, so a group without triangles is not rebuilt
            // at each draw.
            if (kept->ids[size_t(g)] == 0) {
                buildGroupBatch(r.batch, m, g, r.selectedBone);
                // Only the first `count` vertices are copied, since the scratch vector is usually
                // longer than the batch.
                keptGroup.assign(r.batch.vertices.begin(),
                                 r.batch.vertices.begin() + ptrdiff_t(r.batch.count));
                kept->ids[size_t(g)] = r.nextContentId++;
            }
            v = keptGroup.data();
            n = keptGroup.size();
            id = kept->ids[size_t(g)];
        } else {
            n = buildGroupBatch(r.batch, m, g, r.selectedBone);
            v = r.batch.vertices.data();  // after the build, which may grow the batch
        }
        if (n > 0) {
            switch (group.shading) {
                case kShadingPoints:
                    device.setRenderState(RenderState::fillMode, kFillPoint);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                case kShadingWireframe:
                    device.setRenderState(RenderState::fillMode, kFillWireframe);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                case kShadingFlat:
                    device.setRenderState(RenderState::fillMode, kFillSolid);
                    device.setRenderState(RenderState::shadeMode, kShadeFlat);
                    break;
                case kShadingSmooth:
                case kShadingCurved:
                    device.setRenderState(RenderState::fillMode, kFillSolid);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                default: break;
            }
            if (group.shading == kShadingCurved && r.curves.forN(kCurveLevel + 2)) {
                // A nonzero id occurs only on the branch where `kept` is set and stable, so
                // dereferencing it here is valid.
                const std::vector<ModelVertex>* patches = id != 0 ? keptPatches(r, *kept, g, v, n) : nullptr;
                if (patches) {
                    device.drawKeptModelVertices(uint32_t(patches->size() / 3), patches->data(),
                                                 kept->curvedIds[size_t(g)]);
                } else {
                    // Without kept patches each triangle is evaluated again at every draw.
                    for (size_t t = 0; t < n; t += 3)
                        drawCurvedTriangle(device, r.curves, v[t], v[t + 1], v[t + 2]);
                }
            } else {
                // Without curve tables a curved group is drawn as its plain triangles.
                if (id != 0)
                    device.drawKeptModelVertices(uint32_t(n / 3), v, id);
                else
                    device.drawModelVertices(PrimitiveType::triangleList, uint32_t(n / 3), v);
            }
        }

        // One- and two-corner faces: a point or a line each, unlit.
        const VertexBuilder build(m, group, r.selectedBone);
        // These faces are skipped by buildGroupBatch, which needs three corners, so they are built
        // afresh at each draw and never kept.
        for (int fi = 0; fi < faceCount; ++fi) {
            const Face& f = m.faces[fi];
            if (f.kind != kFacePolygon || f.group != g) continue;
            const int c = cornersOf(f);
            if (c != 1 && c != 2) continue;
            ModelVertex v[2] = {build.loose(f.corners[0]),
                                c == 2 ? build.loose(f.corners[1]) : ModelVertex{}};
            const PrimitiveType type = c == 1 ? PrimitiveType::pointList : PrimitiveType::lineList;
            device.setRenderState(RenderState::lighting, 0);
            device.drawModelVertices(type, 1, v);
            if (group.mirrorX == 1) {
                // The order is not reversed as it is for triangles, because points and lines have
                // no facing. For a point the second vertex is an unused default.
                ModelVertex w[2] = {mirrored(v[0]), mirrored(v[1])};
                device.drawModelVertices(type, 1, w);
            }
            // Restored after each face, because the next group's triangles rely on the model's
            // lighting value.
            device.setRenderState(RenderState::lighting, lighting);
        }
    }
    // Resets the fill mode and texture for whatever is drawn next. Shade mode and specular keep
    // the values of the last group that set them.
    device.setRenderState(RenderState::fillMode, kFillSolid);
    device.setTexture(0, nullptr);
}

void drawAllModels(FrameRenderer& r, GraphicsDevice& device, Library& lib) {
    for (int slot = 0; slot < kModelSlots; ++slot) {
        const Model3* m = lib.table.model(slot);
        const ModelResources* res = lib.table.resources(slot);
        // Visibility comes from the slot's own record, the geometry from the record that slotShort
        // names. If slot 5 names slot 2, model 2 is drawn with the matrix, textures and kept
        // batches of slot 5.
        const Model3* source =
            m && res && m->visible != 0 ? lib.table.model(m->slotShort) : nullptr;
        if (!source) {
            // A slot not drawn lets its kept batches go.
            RetainedModel& kept = r.retained[size_t(slot)];
            // Assigning a new record frees the memory; the test skips slots that already hold
            // nothing. A slot that returns starts again with an unkept draw.
            if (!kept.inputs.empty()) kept = RetainedModel{};
            continue;
        }
        device.setTransform(TransformKind::world, res->worldMatrix);
        drawModel(r, device, lib, slot, -1, *source);
    }
}

}  // namespace zt
