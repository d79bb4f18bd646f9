// Model drawing through the recording device: the batch, colour, mirror, double-sided and
// per-group state rules.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "model/library.h"
#include "render/frame_pass.h"
#include "render/recording_device.h"

namespace zt {
namespace {

// A record in slot 0 with `faces` faces of the given corner counts, one group, positions
// numbered so a vertex's x tells which position it came from.
struct Scene {
    Library lib;
    FrameRenderer renderer;
    RecordingDevice device;
    // Points to the record in slot 0 of `lib`, which owns it; tests change the model through it
    // between draws.
    Model3* m = nullptr;

    // The default of eight positions covers each face used here. With fewer, corner numbers wrap
    // round, so the indices stay inside the arrays.
    explicit Scene(std::vector<int> cornerCounts, int positions = 8) {
        m = resetSlot(lib.table, 0, SlotCapacity::grown);
        // The counts and the array sizes have to agree, because drawing goes by the record's
        // counts while the data sits in the vectors.
        m->positionCount = m->normalCount = m->colourCount = m->uvCount = uint16_t(positions);
        m->positions.resize(size_t(positions));
        m->normals.resize(size_t(positions));
        m->colours.resize(size_t(positions));
        m->uvs.resize(size_t(positions));
        m->skinWeights.resize(size_t(positions));
        m->skinnedPositions.resize(size_t(positions));
        m->vertexNormals.resize(size_t(positions));
        for (int i = 0; i < positions; ++i) {
            // x starts at 1 so that no position lies on the mirror plane: the sign of x then tells
            // a mirrored vertex from its original, and the size still gives its number.
            m->positions[size_t(i)] = {float(i + 1), float(10 * i), 0};
            m->normals[size_t(i)] = {0, 0, -1};
            m->colours[size_t(i)] = {255, 255, 255, 255};
            m->uvs[size_t(i)] = {float(i), 0};
        }
        m->faceCount = int(cornerCounts.size());
        m->faces.resize(cornerCounts.size());
        for (size_t f = 0; f < cornerCounts.size(); ++f) {
            Face& face = m->faces[f];
            face.kind = 1;
            face.cornerCount = uint8_t(cornerCounts[f]);
            for (int k = 0; k < cornerCounts[f]; ++k) {
                const uint16_t i = uint16_t(k % positions);
                // A corner holds four indices, one for each table. They are equal here, so one
                // number follows the vertex through the whole path.
                face.corners[size_t(k)] = {i, i, i, i};
            }
            // The face normal points along +y and the table normals along -z, so a drawn vertex
            // shows which of the two was used.
            face.faceNormal = {0, 1, 0};
        }
        m->groupCount = 1;
        m->groups[0].colour = {200, 200, 200, 255};
        // Shading 4 is solid and smooth, the plain case; tests of other modes overwrite it.
        m->groups[0].shading = 4;
        m->groups[0].specular = {64, 64, 64};
        // Without deformation the vertices come straight from `positions`, and the skinned arrays
        // are not looked at.
        m->deformEnabled = 0;
        // The matrix is set by hand because no pose update runs in these tests.
        lib.table.resources(0)->worldMatrix = Matrix4::identity();
    }

    void draw() {
        // Clearing the log first means each call leaves only its own frame in `device`; the
        // renderer keeps its batches from one call to the next.
        device.clearLog();
        drawAllModels(renderer, device, lib);
    }
    // For tests that expect exactly one draw. The count check does not stop the test, and front()
    // needs at least one draw in the log.
    const RecordedDraw& only() const {
        EXPECT_EQ(device.draws.size(), 1u);
        return device.draws.front();
    }
};

std::vector<int> positionsOf(const RecordedDraw& d) {
    std::vector<int> out;
    // Undoes the numbering in Scene: |x| - 1 is the position number, for a mirrored vertex too.
    // Position 2 has x = 3 or -3, and both give 2.
    for (const ModelVertex& v : d.modelVertices) out.push_back(int(std::abs(v.x)) - 1);
    return out;
}

// A face of four corners becomes the fan (0, 1, 2), (0, 2, 3). In the mixed case the faces are
// stored as line, triangle, point, yet the draws come out as triangles, lines, points: faces are
// gathered by kind and not drawn in stored order.
TEST(ModelDrawing, FacesBecomeFanTrianglesPointsAndLines) {
    struct Case {
        std::vector<int> corners;
        std::vector<PrimitiveType> types;
        std::vector<std::vector<int>> positions;
    };
    const Case cases[] = {
        {{4}, {PrimitiveType::triangleList}, {{0, 1, 2, 0, 2, 3}}},
        {{3}, {PrimitiveType::triangleList}, {{0, 1, 2}}},
        {{1}, {PrimitiveType::pointList}, {{0}}},
        {{2}, {PrimitiveType::lineList}, {{0, 1}}},
        {{2, 3, 1},
         {PrimitiveType::triangleList, PrimitiveType::lineList, PrimitiveType::pointList},
         {{0, 1, 2}, {0, 1}, {0}}},
    };
    for (const Case& c : cases) {
        Scene s(c.corners);
        s.draw();
        ASSERT_EQ(s.device.draws.size(), c.types.size());
        for (size_t i = 0; i < c.types.size(); ++i) {
            const RecordedDraw& d = s.device.draws[i];
            EXPECT_EQ(d.type, c.types[i]);
            EXPECT_EQ(positionsOf(d), c.positions[i]);
            EXPECT_EQ(d.primitiveCount, c.types[i] == PrimitiveType::triangleList
                                            ? uint32_t(c.positions[i].size() / 3)
                                            : 1u);
            // Points and lines are drawn unlit; triangles lit.
            EXPECT_EQ(d.state(RenderState::lighting), c.types[i] == PrimitiveType::triangleList);
        }
        // The unlit points and lines must not leave lighting off for whatever is drawn next.
        EXPECT_EQ(s.device.renderStates[size_t(RenderState::lighting)], 1u);
    }
}

// Three separate reasons to draw nothing: a group with shading 0, an invisible model, and a slot
// whose resources are gone. The last must be passed over without touching the missing resources.
TEST(ModelDrawing, ShadingZeroDrawsNothingAndInvisibleModelsAreSkipped) {
    Scene s({4, 2, 1});
    s.m->groups[0].shading = 0;
    s.draw();
    EXPECT_TRUE(s.device.draws.empty());

    Scene t({4});
    t.m->visible = 0;
    t.draw();
    EXPECT_TRUE(t.device.draws.empty());

    Scene u({4});
    u.lib.table.slots[0].resources.reset();
    u.draw();
    EXPECT_TRUE(u.device.draws.empty());
}

TEST(ModelDrawing, ColourRuleWithTint) {
    struct Case {
        std::array<float, 4> tint;
        int useVertexColours;
        uint32_t expected;
    };
    // Each channel is multiplied by its tint and divided by 255. Grey 200 under tint 255 stays
    // 200, C8 in hex; vertex colour 255 under tint 128 gives 128, hex 80. The alpha goes by the
    // same rule.
    const Case cases[] = {
        {{255, 255, 255, 255}, 0, 0xFFC8C8C8},  // default grey 200
        {{255, 0, 0, 255}, 0, 0xFFC80000},      // red tint keeps only red
        {{255, 255, 255, 0}, 0, 0x00C8C8C8},    // tint alpha 0: invisible after the alpha test
        {{128, 255, 255, 255}, 1, 0xFF80FFFF},  // vertex colours, red halved
        {{255, 255, 255, 255}, 1, 0xFFFFFFFF},  // 255 x 255 / 255 stays 255
    };
    for (const Case& c : cases) {
        Scene s({3});
        s.m->tint = c.tint;
        s.m->useVertexColours = c.useVertexColours;
        s.draw();
        for (const ModelVertex& v : s.only().modelVertices) {
            EXPECT_EQ(v.diffuse, c.expected);
            // The specular colour is the group's 64, hex 40, with alpha FF. It is the same in all
            // the cases, so neither the tint nor the vertex colours reach it.
            EXPECT_EQ(v.specular, 0xFF404040u);
        }
    }
}

TEST(ModelDrawing, GroupTextureZeroIsUntextured) {
    Scene s({3, 3});
    RecordingDevice& d = s.device;
    auto& handles = s.lib.table.resources(0)->textureHandles;
    const uint8_t pixel[4] = {255, 255, 255, 255};
    // Handle 0 holds a real texture on purpose: the first group names texture 0 and must still be
    // drawn without one.
    handles[0] = d.createTexture(1, 1, pixel);
    handles[1] = d.createTexture(1, 1, pixel);
    s.m->groupCount = 2;
    // Copying the first group keeps shading and colours alike, so the texture number is the only
    // difference between the two.
    s.m->groups[1] = s.m->groups[0];
    s.m->groups[1].texture = 1;
    s.m->faces[1].group = 1;
    s.draw();
    // A change of group ends the batch, so two faces with the same settings but different textures
    // make two draws.
    ASSERT_EQ(d.draws.size(), 2u);
    EXPECT_EQ(d.draws[0].texture, nullptr);
    EXPECT_EQ(d.draws[1].texture, handles[1].get());
    EXPECT_EQ(d.texture, nullptr);  // stage 0 emptied afterwards
}

TEST(ModelDrawing, MirroredGroupAddsReversedCopyWithNegatedX) {
    Scene s({4});
    s.m->groups[0].mirrorX = 1;
    s.draw();
    const auto& v = s.only().modelVertices;
    ASSERT_EQ(v.size(), 12u);
    // The copy lists each triangle backwards, (2, 1, 0) and (3, 2, 0). Negating x turns the
    // winding round, and the reversed order turns it back, so culling does not remove the mirrored
    // half.
    EXPECT_EQ(positionsOf(s.only()), (std::vector<int>{0, 1, 2, 0, 2, 3, 2, 1, 0, 3, 2, 0}));
    for (size_t i = 6; i < 12; ++i) EXPECT_LT(v[i].x, 0);
    // Because of the reversal, vertex 6 is the mirror image of vertex 2 and not of vertex 0. Only
    // x changes sign in position and normal; y stays.
    EXPECT_FLOAT_EQ(v[6].x, -v[2].x);
    EXPECT_FLOAT_EQ(v[6].nx, -v[2].nx);
    EXPECT_FLOAT_EQ(v[6].y, v[2].y);
}

TEST(ModelDrawing, DoubleSidedGroupLikeDxfGreyFrontWhiteBack) {
    Scene s({4});
    s.m->groups[0].doubleSided = 1;
    s.draw();
    const auto& v = s.only().modelVertices;
    ASSERT_EQ(v.size(), 12u);
    // Back triangles (c-1, c-2-k, c-3-k): (3, 2, 1) and (3, 1, 0).
    EXPECT_EQ(positionsOf(s.only()), (std::vector<int>{0, 1, 2, 0, 2, 3, 3, 2, 1, 3, 1, 0}));
    // The front keeps the group's grey. The back is white, has no specular and takes the opposite
    // normal, so nz goes from -1 to 1 and light falls on it from the other side.
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(v[i].diffuse, 0xFFC8C8C8u);
    for (size_t i = 6; i < 12; ++i) {
        EXPECT_EQ(v[i].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(v[i].specular, 0u);
        EXPECT_FLOAT_EQ(v[i].nz, 1.0f);
    }
}

TEST(ModelDrawing, ShadingSetsFillAndShadeModes) {
    struct Case {
        int shading;
        uint32_t fill, shade;
    };
    // Points and wireframe use smooth shading; only mode 3 is flat.
    const Case cases[] = {{1, kFillPoint, kShadeGouraud},
                          {2, kFillWireframe, kShadeGouraud},
                          {3, kFillSolid, kShadeFlat},
                          {4, kFillSolid, kShadeGouraud}};
    for (const Case& c : cases) {
        Scene s({3});
        s.m->groups[0].shading = c.shading;
        s.draw();
        EXPECT_EQ(s.only().state(RenderState::fillMode), c.fill);
        EXPECT_EQ(s.only().state(RenderState::shadeMode), c.shade);
        // Flat shading takes the face normal for every corner.
        EXPECT_FLOAT_EQ(s.only().modelVertices[1].ny, c.shading == 3 ? 1.0f : 0.0f);
        // The fill mode goes back to solid after the group, or the next thing drawn could come out
        // as points or wires.
        EXPECT_EQ(s.device.renderStates[size_t(RenderState::fillMode)], kFillSolid);
    }
}

// There are two switches for lighting, one in the model and one in the renderer, and turning off
// either is enough to draw unlit. The specular state follows the group.
TEST(ModelDrawing, SpecularAndLightingFollowGroupAndModel) {
    Scene s({3});
    s.m->groups[0].specularEnabled = 1;
    s.m->lightingEnabled = 0;
    s.draw();
    EXPECT_EQ(s.only().state(RenderState::specularEnable), 1u);
    EXPECT_EQ(s.only().state(RenderState::lighting), 0u);

    Scene t({3});
    t.renderer.globalLighting = 0;
    t.draw();
    EXPECT_EQ(t.only().state(RenderState::lighting), 0u);
}

TEST(ModelDrawing, DeformingModelDrawsSkinnedPositionsAndVertexNormals) {
    Scene s({3});
    s.m->deformEnabled = 1;
    for (size_t i = 0; i < 3; ++i) {
        // The values from 100 up cannot come from `positions`, whose x runs from 1 to 8, so a
        // vertex at 102 must have been read from the skinned array.
        s.m->skinnedPositions[i] = {100.0f + float(i), 0, 0};
        s.m->vertexNormals[i] = {1, 0, 0};
    }
    s.draw();
    EXPECT_FLOAT_EQ(s.only().modelVertices[2].x, 102.0f);
    EXPECT_FLOAT_EQ(s.only().modelVertices[2].nx, 1.0f);
}

TEST(ModelDrawing, ZeroTableNormalsFallBackToVertexNormals) {
    // A foreign model: every corner names normal entry 0, which is zero.
    Scene s({3}, 3);
    s.m->normalCount = 1;
    s.m->normals.assign(1, {0, 0, 0});
    // The table now has a single entry, so each corner has to name entry 0 to stay inside it.
    for (Corner& k : s.m->faces[0].corners) k.normal = 0;
    // Three different normals show that the fallback goes by the corner's own position and does
    // not take one normal for the whole face.
    s.m->vertexNormals = {{0, 0, -1}, {0, 0.6f, -0.8f}, {1, 0, 0}};
    s.m->groups[0].doubleSided = 1;
    s.draw();
    const auto& v = s.only().modelVertices;
    ASSERT_EQ(v.size(), 6u);
    EXPECT_FLOAT_EQ(v[1].ny, 0.6f);
    EXPECT_FLOAT_EQ(v[1].nz, -0.8f);
    // The back triangle of a three-cornered face is (2, 1, 0), so the last vertex is corner 0, and
    // its normal (0, 0, -1) turns into nz = 1.
    EXPECT_FLOAT_EQ(v[5].nz, 1.0f);  // the back face negates the fallback too
    // A table normal that is not zero is used as it stands.
    s.m->normals[0] = {0, 1, 0};
    s.draw();
    EXPECT_FLOAT_EQ(s.only().modelVertices[1].ny, 1.0f);
    EXPECT_FLOAT_EQ(s.only().modelVertices[1].nz, 0.0f);
}

TEST(ModelDrawing, BoneViewColours) {
    Scene s({3});
    // Draw mode 3 replaces the group's colour: neither C4 result is the group's grey 200, which
    // would be C8. The two scenes differ only in their bone count.
    s.m->drawMode = 3;
    s.m->boneCount = 1;
    s.draw();
    EXPECT_EQ(s.only().modelVertices[0].diffuse, 0xFFC40000u);

    Scene t({3});
    t.m->drawMode = 3;
    t.m->boneCount = 2;
    t.draw();
    EXPECT_EQ(t.only().modelVertices[0].diffuse, 0xFFC4C4C4u);
}

TEST(ModelDrawing, LargeDoubleSidedMirroredGroupFitsTheBatch) {
    Library lib;
    // A slot of full capacity already has room for kMaxFaces faces, so the loop fills them without
    // resizing.
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    m.positionCount = 4;
    m.faceCount = kMaxFaces;
    for (int f = 0; f < kMaxFaces; ++f) {
        Face& face = m.faces[size_t(f)];
        face.kind = 1;
        face.cornerCount = 4;
        for (uint16_t k = 0; k < 4; ++k) face.corners[k] = {k, k, k, k};
    }
    m.groups[0].mirrorX = 1;
    m.groups[0].doubleSided = 1;
    FrameRenderer r;
    RecordingDevice d;
    // Calls the drawing of one model directly, without the walk over the library that the other
    // tests use.
    drawModel(r, d, lib, 0, -1, m);
    ASSERT_EQ(d.draws.size(), 1u);
    // A four-cornered face gives two triangles, doubled for the back and doubled again for the
    // mirror, so eight. 60000 triangles are then 7500 faces, and their 180000 vertices must go out
    // in a single draw without being cut off.
    EXPECT_EQ(d.draws[0].primitiveCount, 60000u);
    EXPECT_EQ(d.draws[0].modelVertices.size(), 180000u);
}

// Frames of a record that does not change draw what the first frame drew (from kept batches);
// every kind of change to what the vertices come from shows in the very next frame.
TEST(ModelDrawing, KeptBatchesFollowEveryChangeOfTheRecord) {
    // Six positions, although the faces use only 0 to 3, so an edit below can point a corner at
    // position 5 and still be in range.
    Scene s({4, 3, 4}, 6);
    s.m->groups[0].doubleSided = 1;
    s.draw();
    const std::vector<ModelVertex> first = s.only().modelVertices;
    // Compares the raw bytes, so a difference in any field counts, down to the sign of a zero.
    const auto same = [](const std::vector<ModelVertex>& a, const std::vector<ModelVertex>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(ModelVertex)) == 0;
    };
    for (int frame = 0; frame < 3; ++frame) {
        s.draw();
        EXPECT_TRUE(same(s.only().modelVertices, first)) << "frame " << frame;
    }
    // The edits pile up on one record, so their order matters. Deformation is switched on before
    // the last edit, because skinned positions have no effect until then. Each edit has to change
    // at least one drawn vertex.
    const std::function<void(Model3&)> edits[] = {
        [](Model3& m) { m.positions[2].y += 1; },
        [](Model3& m) { m.normals[1].x = 1; },
        [](Model3& m) { m.colours[3].g = 7; },
        [](Model3& m) { m.uvs[0].u = 0.5f; },
        [](Model3& m) { m.faces[1].corners[2].position = 5; },
        [](Model3& m) { m.faceCount = 2; },
        [](Model3& m) { m.groups[0].colour[1] = 9; },
        [](Model3& m) { m.groups[0].mirrorX = 1; },
        [](Model3& m) { m.tint[2] = 10; },
        [](Model3& m) { m.useVertexColours = 1; },
        [](Model3& m) { m.drawMode = 3; },
        [](Model3& m) {
            m.deformEnabled = 1;
            m.skinnedPositions[0] = {50, 50, 50};
        },
        [](Model3& m) { m.skinnedPositions[0] = {60, 60, 60}; },
    };
    std::vector<ModelVertex> before = first;
    for (size_t i = 0; i < std::size(edits); ++i) {
        edits[i](*s.m);
        s.draw();
        const std::vector<ModelVertex> changed = s.only().modelVertices;
        // Compared with the state just before this edit and not with the first frame, so each edit
        // has to show by itself.
        EXPECT_FALSE(same(changed, before)) << "edit " << i;
        // The frame after the edit draws the same as the frame of the edit.
        s.draw();
        EXPECT_TRUE(same(s.only().modelVertices, changed)) << "edit " << i;
        // An empty batch built directly from the record serves as the reference. It catches a kept
        // batch that was refreshed only in part, which would differ from the previous frame and
        // still be wrong.
        ModelBatch fresh;
        fresh.count = buildGroupBatch(fresh, *s.m, 0, s.renderer.selectedBone);
        // The builder returns the number of vertices it wrote; trimming the vector to it leaves
        // only those for the comparison.
        fresh.vertices.resize(fresh.count);
        EXPECT_TRUE(same(changed, fresh.vertices)) << "edit " << i;
        before = changed;
    }
}

// A curved group's triangles become 25 patch triangles each: drawn one by one while the record
// changes, and once it holds still, evaluated once and drawn from the kept list in one call
// with the same vertices, until the record changes again.
TEST(ModelDrawing, CurvedGroupDrawsTwentyFivePatchTrianglesPerTriangle) {
    const auto same = [](const std::vector<ModelVertex>& a, const std::vector<ModelVertex>& b) {
        return a.size() == b.size() &&
               std::memcmp(a.data(), b.data(), a.size() * sizeof(ModelVertex)) == 0;
    };
    Scene s({4});
    // Shading 5 marks a curved group. The face has four corners and so two triangles, which become
    // 2 x 25 = 50 patch triangles.
    s.m->groups[0].shading = 5;
    s.draw();
    // Without curve tables the group is drawn flat, in one call.
    ASSERT_EQ(s.device.draws.size(), 1u);
    EXPECT_EQ(s.device.draws[0].primitiveCount, 2u);

    // The tables belong to the renderer and must be built before a curved group can be evaluated;
    // until then the group falls back to its flat triangles.
    ASSERT_EQ(buildCurveTables(s.renderer.curves), 0);
    s.m->groups[0].colour[1] = 150;  // a changed record: each patch triangle drawn by itself
    s.draw();
    ASSERT_EQ(s.device.draws.size(), 50u);
    std::vector<ModelVertex> evaluated;
    for (const RecordedDraw& d : s.device.draws) {
        EXPECT_EQ(d.primitiveCount, 1u);
        EXPECT_EQ(d.state(RenderState::shadeMode), kShadeGouraud);
        EXPECT_EQ(d.state(RenderState::fillMode), kFillSolid);
        // Joins the vertices in the order drawn, so that the single call of later frames can be
        // compared with them byte for byte.
        evaluated.insert(evaluated.end(), d.modelVertices.begin(), d.modelVertices.end());
    }
    for (int frame = 0; frame < 2; ++frame) {
        s.draw();  // unchanged: the kept patches
        // The first unchanged frame already uses one call, so a single frame without change is
        // enough to switch to the kept list.
        ASSERT_EQ(s.device.draws.size(), 1u);
        EXPECT_EQ(s.device.draws[0].primitiveCount, 50u);
        EXPECT_TRUE(same(s.device.draws[0].modelVertices, evaluated));
        EXPECT_EQ(s.device.draws[0].state(RenderState::shadeMode), kShadeGouraud);
    }
    s.m->positions[1].y += 1;  // changed again: evaluated afresh
    s.draw();
    // The old list has to be dropped as soon as the record changes, which shows as 50 single draws
    // again.
    EXPECT_EQ(s.device.draws.size(), 50u);
    s.draw();
    ASSERT_EQ(s.device.draws.size(), 1u);
    // The new list must contain the moved position; equal bytes would mean that the patches from
    // before the change were still in use.
    EXPECT_FALSE(same(s.device.draws[0].modelVertices, evaluated));
}

}  // namespace
}  // namespace zt
