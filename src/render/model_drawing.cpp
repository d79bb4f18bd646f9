#include "render/model_drawing.h"

#include <algorithm>
#include <cmath>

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
    if (!(f == f)) return 0;
    if (f >= 2147483520.0f) return INT32_MAX;
    if (f <= -2147483648.0f) return INT32_MIN;
    return int32_t(f);
}

// Table entry by index; a default entry for an index past the table (the record's invariants
// rule it out, but drawing must not read outside the arrays whatever the record holds).
template <class Table>
const typename Table::value_type& entry(const Table& table, size_t i) {
    static const typename Table::value_type none{};
    return i < table.size() ? table[i] : none;
}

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

    Vec3 position(const Corner& k) const {
        return deforming ? entry(m.skinnedPositions, k.position) : entry(m.positions, k.position);
    }
    // An undeformed model takes its normal-table entry. Formats without normals (LWO, MQO, DXF,
    // ROK) point every corner at a zero entry; such corners take the vertex normal prepared after
    // loading, so the preview is lit rather than a dark silhouette.
    Vec3 normal(const Corner& k) const {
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
        if (m.drawMode != 3) return sourceColour(k);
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
        const Vec3 n = group.shading == 3 ? f.faceNormal : normal(k);
        const Uv& uv = entry(m.uvs, k.uv);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nx = n.x, v.ny = n.y, v.nz = n.z;
        v.diffuse = frontColour(k);
        v.specular = frontSpecular;
        v.u = uv.u, v.v = uv.v;
        return v;
    }

    ModelVertex back(const Corner& k) const {
        ModelVertex v;
        const Vec3 p = position(k);
        const Vec3 n = normal(k);
        const Uv& uv = entry(m.uvs, k.uv);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.nx = -n.x, v.ny = -n.y, v.nz = -n.z;
        if (m.drawMode == 3) {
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

ModelVertex mirrored(ModelVertex v) {
    v.x = -v.x;
    v.nx = -v.nx;
    return v;
}

int usedFaces(const Model3& m) { return std::clamp<int>(m.faceCount, 0, int(m.faces.size())); }

int cornersOf(const Face& f) { return std::min<int>(f.cornerCount, kMaxCorners); }

}  // namespace

size_t buildGroupBatch(ModelBatch& batch, const Model3& m, int g, int32_t selectedBone) {
    batch.count = 0;
    if (g < 0 || g >= kMaxGroups) return 0;
    const Group& group = m.groups[g];
    const int faceCount = usedFaces(m);
    // At most 2 front + 2 mirrored + 2 back triangles per face.
    const size_t bound = size_t(faceCount) * kMaxVerticesPerFace;
    if (batch.vertices.size() < bound) batch.vertices.resize(bound);

    const VertexBuilder build(m, group, selectedBone);
    const bool mirror = group.mirrorX == 1;
    const bool twoSided = group.doubleSided == 1;
    ModelVertex* out = batch.vertices.data();
    size_t n = 0;
    for (int fi = 0; fi < faceCount; ++fi) {
        const Face& f = m.faces[fi];
        if (f.kind != 1 || f.group != g) continue;
        const int c = cornersOf(f);
        if (c < 3) continue;
        const size_t first = n;
        const ModelVertex v0 = build.front(f, f.corners[0]);
        for (int k = 0; k < c - 2; ++k) {
            out[n++] = v0;
            out[n++] = build.front(f, f.corners[k + 1]);
            out[n++] = build.front(f, f.corners[k + 2]);
        }
        if (mirror) {
            const size_t last = n;
            for (size_t t = first; t < last; t += 3) {
                out[n++] = mirrored(out[t + 2]);
                out[n++] = mirrored(out[t + 1]);
                out[n++] = mirrored(out[t]);
            }
        }
        if (twoSided) {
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
    switch (m.drawMode) {
        case 0: device.setRenderState(RenderState::fillMode, kFillPoint); break;
        case 1: device.setRenderState(RenderState::fillMode, kFillWireframe); break;
        case 2:
        case 3: device.setRenderState(RenderState::fillMode, kFillSolid); break;
        default: break;
    }
    const uint32_t lighting = r.globalLighting == 1 && m.lightingEnabled == 1 ? 1 : 0;
    device.setRenderState(RenderState::lighting, lighting);

    ModelResources* res = lib.table.resources(slot);
    const int faceCount = usedFaces(m);
    const int groupCount = std::clamp<int>(m.groupCount, 0, kMaxGroups);
    for (int g = 0; g < groupCount; ++g) {
        const Group& group = m.groups[g];
        if (group.shading == 0) continue;

        const DeviceObject* texture = nullptr;
        if (group.texture != 0 && res && group.texture > 0 && group.texture < kMaxTextures)
            texture = res->textureHandles[size_t(group.texture)].get();
        device.setTexture(0, texture);
        device.setRenderState(RenderState::specularEnable, uint32_t(group.specularEnabled));

        const size_t n = buildGroupBatch(r.batch, m, g, r.selectedBone);
        if (n > 0) {
            switch (group.shading) {
                case 1:
                    device.setRenderState(RenderState::fillMode, kFillPoint);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                case 2:
                    device.setRenderState(RenderState::fillMode, kFillWireframe);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                case 3:
                    device.setRenderState(RenderState::fillMode, kFillSolid);
                    device.setRenderState(RenderState::shadeMode, kShadeFlat);
                    break;
                case 4:
                case 5:
                    device.setRenderState(RenderState::fillMode, kFillSolid);
                    device.setRenderState(RenderState::shadeMode, kShadeGouraud);
                    break;
                default: break;
            }
            const ModelVertex* v = r.batch.vertices.data();
            if (group.shading == 5 && r.curves.forN(kCurveLevel + 2)) {
                for (size_t t = 0; t < n; t += 3)
                    drawCurvedTriangle(device, r.curves, v[t], v[t + 1], v[t + 2]);
            } else {
                // Without curve tables a shading-5 group is drawn flat.
                device.drawModelVertices(PrimitiveType::triangleList, uint32_t(n / 3), v);
            }
        }

        // One- and two-corner faces: a point or a line each, unlit.
        const VertexBuilder build(m, group, r.selectedBone);
        for (int fi = 0; fi < faceCount; ++fi) {
            const Face& f = m.faces[fi];
            if (f.kind != 1 || f.group != g) continue;
            const int c = cornersOf(f);
            if (c != 1 && c != 2) continue;
            ModelVertex v[2] = {build.loose(f.corners[0]),
                                c == 2 ? build.loose(f.corners[1]) : ModelVertex{}};
            const PrimitiveType type = c == 1 ? PrimitiveType::pointList : PrimitiveType::lineList;
            device.setRenderState(RenderState::lighting, 0);
            device.drawModelVertices(type, 1, v);
            if (group.mirrorX == 1) {
                ModelVertex w[2] = {mirrored(v[0]), mirrored(v[1])};
                device.drawModelVertices(type, 1, w);
            }
            device.setRenderState(RenderState::lighting, lighting);
        }
    }
    device.setRenderState(RenderState::fillMode, kFillSolid);
    device.setTexture(0, nullptr);
}

void drawAllModels(FrameRenderer& r, GraphicsDevice& device, Library& lib) {
    for (int slot = 0; slot < kModelSlots; ++slot) {
        const Model3* m = lib.table.model(slot);
        const ModelResources* res = lib.table.resources(slot);
        if (!m || !res || m->visible == 0) continue;
        const Model3* source = lib.table.model(m->slotShort);
        if (!source) continue;
        device.setTransform(TransformKind::world, res->worldMatrix);
        drawModel(r, device, lib, slot, -1, *source);
    }
}

}  // namespace zt
