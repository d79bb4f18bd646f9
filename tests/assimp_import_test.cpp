// Skins and animations read through assimp: the corpus's skinned FBX and COLLADA files become
// bones and motions whose poses put every vertex where assimp's own skinning does (the two
// largest weights renormalised, as the record keeps them).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "base/file_io.h"
#include "formats/export_scene.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/import_scene.h"
#include "formats/open_model.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"
#include "posed_vertices.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

using TempDir = fixture::ScratchDir;

// An axis-aligned box grown point by point, the common form in which the record's pose and
// assimp's are compared, so neither the number nor the order of vertices has to agree between
// them. It starts inside out, with the low corner at FLT_MAX and the high one at -FLT_MAX, so the
// first point added sets both corners. size() means something only after at least one add().
struct Box {
    Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void add(Vec3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    float size() const { return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}); }
    // The largest difference between matching faces, not the gap between the boxes: x spans of 0
    // to 1 and 0 to 3 are 2 apart although one contains the other. It is zero only when all six
    // faces agree.
    float distance(const Box& o) const {
        return std::max({std::fabs(lo.x - o.lo.x), std::fabs(lo.y - o.lo.y), std::fabs(lo.z - o.lo.z),
                         std::fabs(hi.x - o.hi.x), std::fabs(hi.y - o.hi.y), std::fabs(hi.z - o.hi.z)});
    }
};

// The record's side of the comparison, already in the record's units and axes, so it can be held
// against Reference::pose() without conversion.
Box recordPose(const Model3& m, int motion, int frame) {
    Box box;
    for (const Vec3& p : posedVertices(m, motion, frame)) box.add(p);
    return box;
}

// assimp's skinning at `seconds`: each vertex by global(bone) * offset of its two largest
// weights, nodes placed by their channels (linear, spherical for rotations), in the record's
// space (z negated, ten units to the metre, FBX's centimetres).
struct Reference {
    // The importer owns the scene, so `s` is valid only while this Reference lives. It stays null
    // when the read fails, and the caller must check it before calling pose().
    Assimp::Importer importer;
    const aiScene* s = nullptr;
    double scale = 1;

    explicit Reference(const std::string& path) {
        // No step here limits the weights per vertex, so pose() receives all of them and picks the
        // two largest itself.
        s = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                                        aiProcess_SortByPType | aiProcess_FindInvalidData);
        double factor = 0;
        float single = 0;
        // assimp's metadata Get fails when the stored type differs from the one asked for, so the
        // factor is tried as a double and then as a float.
        if (s && s->mMetaData && !s->mMetaData->Get("UnitScaleFactor", factor) &&
            s->mMetaData->Get("UnitScaleFactor", single))
            factor = single;
        // The factor is centimetres per unit: 1 gives 0.01 metres and 100 gives 1. A file without
        // the factor is taken to be in metres.
        scale = factor > 0 ? factor / 100.0 : 1.0;
    }

    template <class K>
    static unsigned before(const K* keys, unsigned n, double t) {
        // Finds the last key at or before `t`, or key 0 when `t` precedes them all. With keys at
        // 0, 10 and 20, t = 12 gives 1 and t = 25 gives 2. Of several keys at the same time the
        // last one wins. `n` must be at least 1, since callers index with the result.
        unsigned i = 0;
        while (i + 1 < n && keys[i + 1].mTime <= t) ++i;
        return i;
    }
    template <class K>
    static double part(const K* keys, unsigned i, unsigned n, double t) {
        // Before the first key and from the last key on the value is held, so the fraction is 0.
        // Otherwise before() has ensured that the next key is later than `t`, which keeps the
        // divisor above zero. Keys at 10 and 20 with t = 12 give 0.2.
        if (i + 1 >= n || t <= keys[i].mTime) return 0;
        return std::clamp((t - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime), 0.0, 1.0);
    }

    aiMatrix4x4 local(const aiNode* node, const aiAnimation* a, double ticks) const {
        // Channels are matched to nodes by name and the first match is used. With no animation the
        // loop does not run and the node's own transform is returned.
        for (unsigned c = 0; a && c < a->mNumChannels; ++c) {
            const aiNodeAnim* ch = a->mChannels[c];
            if (ch->mNodeName != node->mName) continue;
            aiVector3D t, sc;
            aiQuaternion r;
            // The node's own parts are the defaults: a channel that lacks position, rotation or
            // scaling keys leaves that part as the node has it.
            node->mTransformation.Decompose(sc, r, t);
            if (unsigned n = ch->mNumPositionKeys) {
                const unsigned i = before(ch->mPositionKeys, n, ticks);
                const float u = float(part(ch->mPositionKeys, i, n, ticks));
                // The min keeps the second index in range at the last key, where `u` is 0 and both
                // ends are the same key.
                t = ch->mPositionKeys[i].mValue + (ch->mPositionKeys[std::min(i + 1, n - 1)].mValue - ch->mPositionKeys[i].mValue) * u;
            }
            if (unsigned n = ch->mNumRotationKeys) {
                const unsigned i = before(ch->mRotationKeys, n, ticks);
                aiQuaternion::Interpolate(r, ch->mRotationKeys[i].mValue, ch->mRotationKeys[std::min(i + 1, n - 1)].mValue,
                                          float(part(ch->mRotationKeys, i, n, ticks)));
            }
            if (unsigned n = ch->mNumScalingKeys) {
                const unsigned i = before(ch->mScalingKeys, n, ticks);
                const float u = float(part(ch->mScalingKeys, i, n, ticks));
                sc = ch->mScalingKeys[i].mValue + (ch->mScalingKeys[std::min(i + 1, n - 1)].mValue - ch->mScalingKeys[i].mValue) * u;
            }
            // The matrix is built on the assumption of a unit quaternion; any other length would
            // add scale to the rotation.
            r.Normalize();
            return aiMatrix4x4(sc, r, t);
        }
        return node->mTransformation;
    }
    aiMatrix4x4 global(const aiNode* node, const aiAnimation* a, double ticks) const {
        aiMatrix4x4 m;
        // Walks from the node up to the root, putting each parent on the left, so a point goes
        // through the node's own transform first and the root's last. A null node gives the
        // identity.
        for (; node; node = node->mParent) m = local(node, a, ticks) * m;
        return m;
    }

    // At `seconds` of the first animation; below 0, at the nodes' own transforms.
    Box pose(double seconds) const {
        // The scene must hold an animation when `seconds` is not negative. A null `a` makes
        // local() use the nodes' own transforms throughout.
        const aiAnimation* a = seconds >= 0 ? s->mAnimations[0] : nullptr;
        // Keys are timed in ticks: half a second at 24 ticks a second is tick 12. A file that
        // gives no rate is read at 25.
        const double ticks = a ? seconds * (a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25.0) : 0;
        Box box;
        for (unsigned mi = 0; mi < s->mNumMeshes; ++mi) {
            const aiMesh* mesh = s->mMeshes[mi];
            // A vertex's two heaviest bones, the heavier first. An index of -1 marks an unused
            // place, and a weight of zero never takes one because the comparisons below are
            // strict.
            struct Two {
                float w[2] = {0, 0};
                int b[2] = {-1, -1};
            };
            std::vector<Two> top(mesh->mNumVertices);
            std::vector<aiMatrix4x4> skin(mesh->mNumBones);
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                // The offset matrix takes a vertex from the mesh's space into the bone's, and the
                // bone's global transform takes it from there to its posed place in the scene.
                skin[b] = global(s->mRootNode->FindNode(bone->mName), a, ticks) * bone->mOffsetMatrix;
                for (unsigned k = 0; k < bone->mNumWeights; ++k) {
                    Two& t = top[bone->mWeights[k].mVertexId];
                    const float w = bone->mWeights[k].mWeight;
                    // The old first weight moves down to second place; the right side is built
                    // from the old values before anything is assigned. Weights 0.2, 0.5, 0.3 leave
                    // (0.2, 0), then (0.5, 0.2), then (0.5, 0.3).
                    if (w > t.w[0]) t = {{w, t.w[0]}, {int(b), t.b[0]}};
                    else if (w > t.w[1]) t.w[1] = w, t.b[1] = int(b);
                }
            }
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const Two& t = top[v];
                // Vertices without a bone are left out, so the box covers skinned vertices alone
                // and a mesh with no bones adds nothing.
                if (t.b[0] < 0) continue;
                aiVector3D p = skin[size_t(t.b[0])] * mesh->mVertices[v];
                if (t.b[1] >= 0) {
                    // Dividing by the sum of the two makes them add up to 1 again: 0.5 and 0.3
                    // become 0.625 and 0.375. Without this, a vertex with dropped weights would be
                    // pulled towards the origin.
                    const float f = t.w[0] / (t.w[0] + t.w[1]);
                    p = p * f + (skin[size_t(t.b[1])] * mesh->mVertices[v]) * (1 - f);
                }
                // Metres to the record's units: a scale of 0.01 gives k = 0.1, so 100 file units
                // become 10. Negating z changes the handedness.
                const double k = scale * 10;
                box.add({float(p.x * k), float(p.y * k), float(-p.z * k)});
            }
        }
        return box;
    }
};

TEST(AssimpImport, SkinnedCorpusFilesPlayAsAssimpSkinsThem) {
    const fs::path root = fs::path(corpusDir()) / "import";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder " << root << " not found";
    struct Case {
        const char* file;
        int bones;  // with the record's root
        // Counted in frames of a sixtieth of a second: 20 ticks at 24 a second last 0.833 seconds,
        // which is 50 frames.
        int length;
        bool restIsNodes;  // the skin's bind pose is the nodes' own (the FBX's nodes bend it)
    };
    const Case cases[] = {
        {"fbx/animation_with_skeleton.fbx", 15, 50, false},  // 20 ticks at 24 a second
        {"dae/box_nested_animation.dae", 2, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (root / c.file).string();
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, path)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_EQ(m.boneCount, c.bones);
        ASSERT_EQ(m.motionCount, 1);
        EXPECT_EQ(m.motions[0].length, c.length);
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::NodeMotions)].dropped, 0);

        const Reference ref(path);
        ASSERT_TRUE(ref.s);
        // The tolerances below are fractions of the model's size at the start of the motion, so
        // they suit files of any scale.
        const float size = ref.pose(0).size();
        // For a length of 50 these are frames 0, 16, 25 and 33, so most fall between the start and
        // the end, where interpolation matters.
        for (int frame : {0, c.length / 3, c.length / 2, 2 * c.length / 3}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const Box want = ref.pose(frame / 60.0), got = recordPose(m, 0, frame);
            EXPECT_LT(got.distance(want), 2e-3f * size)
                << "(" << got.lo.x << ", " << got.lo.y << ", " << got.lo.z << ")-(" << got.hi.x << ", " << got.hi.y
                << ", " << got.hi.z << ") against (" << want.lo.x << ", " << want.lo.y << ", " << want.lo.z << ")-("
                << want.hi.x << ", " << want.hi.y << ", " << want.hi.z << ")";
        }
        if (c.restIsNodes) {
            Box rest;
            // The record's stored positions, with no motion applied, must match assimp's skinning
            // at the nodes' own transforms. This can hold only where those transforms are the bind
            // pose.
            for (int v = 0; v < m.positionCount; ++v) rest.add(m.positions[size_t(v)]);
            EXPECT_LT(rest.distance(ref.pose(-1)), 1e-4f * size) << "undeformed";
        }
        // The motion moves the mesh.
        EXPECT_GT(recordPose(m, 0, c.length / 2).distance(recordPose(m, 0, 0)), 0.05f * size);

        // Through this program's .glb and back: the same bones and poses.
        TempDir tmp;
        std::vector<uint8_t> glb;
        ASSERT_TRUE(buildGlb(buildExportScene(m, nullptr), glb));
        const std::string file = (tmp.path / "skinned.glb").string();
        ASSERT_TRUE(writeFileAtomic(file, glb));
        Library back;
        resetSlot(back.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(back, 0, file)) << back.report.detail;
        const Model3& r = *back.table.model(0);
        EXPECT_EQ(r.boneCount, m.boneCount);
        ASSERT_EQ(r.motionCount, 1);
        EXPECT_EQ(r.motions[0].length, c.length);
        // Compared with the first import rather than with assimp, so only the error of the round
        // trip counts and the limit can be tighter than above.
        for (int frame : {0, c.length / 3, 2 * c.length / 3})
            EXPECT_LT(recordPose(r, 0, frame).distance(recordPose(m, 0, frame)), 1e-4f * size) << "frame " << frame;
    }
}

// A COLLADA file of two triangles, one under an animated node: the node becomes a bone that
// carries its triangle; the other stays. An animation of a node with nothing under it moves
// no bone and is told as such.
std::vector<uint8_t> collada(const char* target, const char* times = "0 1",
                             const char* second = "1 0 0 1 0 1 0 0 0 0 1 0 0 0 0 1") {
    // `target` is the id of the animated node, `times` its two key times in seconds, and `second`
    // the matrix at the second key; the first is the identity. Matrices are written row by row, so
    // the default's fourth number is a slide of one metre along x. The empty string in front makes
    // the joins std::string additions.
    const std::string text = std::string() + R"(<?xml version="1.0" encoding="utf-8"?>
<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">
  <asset><unit name="meter" meter="1"/><up_axis>Y_UP</up_axis></asset>
  <library_geometries>
    <geometry id="tri"><mesh>
      <source id="tri-pos"><float_array id="tri-pos-a" count="9">0 0 0 1 0 0 0 1 0</float_array>
        <technique_common><accessor source="#tri-pos-a" count="3" stride="3">
          <param name="X" type="float"/><param name="Y" type="float"/><param name="Z" type="float"/>
        </accessor></technique_common></source>
      <vertices id="tri-v"><input semantic="POSITION" source="#tri-pos"/></vertices>
      <triangles count="1"><input semantic="VERTEX" source="#tri-v" offset="0"/><p>0 1 2</p></triangles>
    </mesh></geometry>
  </library_geometries>
  <library_animations>
    <animation id="slide">
      <source id="t"><float_array id="t-a" count="2">)" + times + R"(</float_array>
        <technique_common><accessor source="#t-a" count="2" stride="1"><param name="TIME" type="float"/></accessor></technique_common></source>
      <source id="m"><float_array id="m-a" count="32">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1 )" + second + R"(</float_array>
        <technique_common><accessor source="#m-a" count="2" stride="16"><param name="TRANSFORM" type="float4x4"/></accessor></technique_common></source>
      <sampler id="s"><input semantic="INPUT" source="#t"/><input semantic="OUTPUT" source="#m"/></sampler>
      <channel source="#s" target=")" + target + R"(/transform"/>
    </animation>
  </library_animations>
  <library_visual_scenes>
    <visual_scene id="scene">
      <node id="Base" name="Base"><matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix>
        <node id="Arm" name="Arm"><instance_geometry url="#tri"/></node>
      </node>
      <node id="Empty" name="Empty"><matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1</matrix></node>
      <node id="Still" name="Still"><matrix sid="transform">1 0 0 0 0 1 0 0 0 0 1 5 0 0 0 1</matrix>
        <instance_geometry url="#tri"/></node>
    </visual_scene>
  </library_visual_scenes>
  <scene><instance_visual_scene url="#scene"/></scene>
</COLLADA>
)";
    return {text.begin(), text.end()};
}

TEST(AssimpImport, AnimatedNodesMoveTheirMeshesAsBones) {
    TempDir tmp;
    {
        const std::string file = (tmp.path / "slide.dae").string();
        ASSERT_TRUE(writeFileAtomic(file, collada("Base")));
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        ASSERT_EQ(m.boneCount, 2);
        // The animation targets Base, yet the bone bears the name of the node below it that holds
        // the triangle.
        EXPECT_EQ(std::string(m.bones[1].name.c_str()), "Arm");
        ASSERT_EQ(m.motionCount, 1);
        // The keys run from 0 to 1 second, which is 60 frames.
        EXPECT_EQ(m.motions[0].length, 60);
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::NodeMotions)].dropped, 0);
        // The pose at frame 0 serves as rest because the first key is the identity. Frame 30 is
        // half way through the slide.
        const std::vector<Vec3> rest = posedVertices(m, 0, 0), half = posedVertices(m, 0, 30);
        ASSERT_EQ(rest.size(), 6u);
        int moving = 0;
        for (size_t v = 0; v < rest.size(); ++v) {
            SCOPED_TRACE("vertex " + std::to_string(v));
            // The triangles are told apart by depth, not by vertex order: Still's matrix puts its
            // triangle at z = 5 metres, which becomes -50 in the record, while the other lies at z
            // = 0.
            const bool still = std::fabs(rest[v].z + 50) < 1e-4f;  // five metres out, z negated
            moving += !still;
            EXPECT_NEAR(half[v].x, rest[v].x + (still ? 0.0f : 5.0f), 1e-3f);  // half of a metre's slide
            EXPECT_NEAR(half[v].y, rest[v].y, 1e-3f);
            EXPECT_NEAR(half[v].z, rest[v].z, 1e-3f);
        }
        // Without this count the loop would also pass if every vertex were taken for a still one.
        EXPECT_EQ(moving, 3);
    }
    {
        const std::string file = (tmp.path / "empty.dae").string();
        ASSERT_TRUE(writeFileAtomic(file, collada("Empty")));
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
        EXPECT_LE(lib.table.model(0)->boneCount, 2);  // the record's default bones
        // The file still opens, and its single animation is counted as left out.
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::NodeMotions)].dropped, 1);
    }
    // A motion of 10^30 seconds to a matrix past float's range: sampled within the key budget,
    // every key finite.
    {
        const std::string file = (tmp.path / "far.dae").string();
        // 1e300 can be read as a double but is far beyond float's limit of about 3.4e38, and one
        // key per frame over 1e30 seconds would be 6e31 keys.
        ASSERT_TRUE(writeFileAtomic(file, collada("Base", "0 1e30", "1e300 0 0 1e300 0 1 0 0 0 0 1 0 0 0 0 1")));
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, file)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        // The extreme motion must still yield its bone; otherwise there would be no key list to
        // check below.
        ASSERT_EQ(m.boneCount, 2);
        const KeyList& list = m.bones[1].keyLists[0];
        EXPECT_LE(list.count, 2000000);
        for (int k = 0; k < list.count; ++k) {
            const Key& key = list.keys[size_t(k)];
            // The assertion ends the test at the first value that is not finite, instead of
            // reporting a failure for each of what may be a great many keys.
            for (float v : {key.position.x, key.position.y, key.position.z, key.rotation.x, key.rotation.w, key.scale.x})
                ASSERT_TRUE(std::isfinite(v)) << "key " << k;
        }
    }
}

}  // namespace
}  // namespace zt
