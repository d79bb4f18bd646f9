// Skins and animations read through assimp: the corpus's skinned FBX and COLLADA files become
// bones and motions whose poses put every vertex where assimp's own skinning does (the two
// largest weights renormalised, as the record keeps them).
#include <gtest/gtest.h>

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

#include "formats/export_scene.h"
#include "formats/import_scene.h"
#include "formats/open_model.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

std::string corpusDir() {
    if (const char* e = std::getenv("ZT_CORPUS_DIR"); e && *e) return e;
    return ZT_CORPUS_DIR;
}

struct Box {
    Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX}, hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    void add(Vec3 p) {
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
    float size() const { return std::max({hi.x - lo.x, hi.y - lo.y, hi.z - lo.z}); }
    float distance(const Box& o) const {
        return std::max({std::fabs(lo.x - o.lo.x), std::fabs(lo.y - o.lo.y), std::fabs(lo.z - o.lo.z),
                         std::fabs(hi.x - o.hi.x), std::fabs(hi.y - o.hi.y), std::fabs(hi.z - o.hi.z)});
    }
};

// The record's vertices at a frame of a motion, skinned as the preview skins them.
Box recordPose(const Model3& m, int motion, int frame) {
    std::vector<BonePose> pose;
    poseAtFrame(m, motion, frame, pose);
    std::vector<Vec3> origins(size_t(m.boneCount));
    restOriginsOf(m, origins);
    std::vector<Matrix4> matrices(pose.size());
    for (size_t b = 0; b < pose.size(); ++b) {
        if (b == 0) identityMatrix(matrices[0]);
        else matrices[b] = poseMatrix(pose[b].position, pose[b].rotation, pose[b].scale);
    }
    const auto moved = [&](int bone, Vec3 p) {
        const Vec3 o = origins[size_t(bone)];
        return transformPoint(Vec3{p.x - o.x, p.y - o.y, p.z - o.z}, matrices[size_t(bone)]);
    };
    Box box;
    for (int v = 0; v < m.positionCount; ++v) {
        const SkinWeight& w = m.skinWeights[size_t(v)];
        const Vec3 p = m.positions[size_t(v)];
        const Vec3 a = moved(w.bone0, p), c = moved(w.bone1, p);
        const float rest = 1.0f - w.weight;
        box.add({a.x + rest * (c.x - a.x), a.y + rest * (c.y - a.y), a.z + rest * (c.z - a.z)});
    }
    return box;
}

// assimp's skinning at `seconds`: each vertex by global(bone) * offset of its two largest
// weights, nodes placed by their channels (linear, spherical for rotations), in the record's
// space (z negated, ten units to the metre, FBX's centimetres).
struct Reference {
    Assimp::Importer importer;
    const aiScene* s = nullptr;
    double scale = 1;

    explicit Reference(const std::string& path) {
        s = importer.ReadFile(path, aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                                        aiProcess_SortByPType | aiProcess_FindInvalidData);
        double factor = 0;
        float single = 0;
        if (s && s->mMetaData && !s->mMetaData->Get("UnitScaleFactor", factor) &&
            s->mMetaData->Get("UnitScaleFactor", single))
            factor = single;
        scale = factor > 0 ? factor / 100.0 : 1.0;
    }

    template <class K>
    static unsigned before(const K* keys, unsigned n, double t) {
        unsigned i = 0;
        while (i + 1 < n && keys[i + 1].mTime <= t) ++i;
        return i;
    }
    template <class K>
    static double part(const K* keys, unsigned i, unsigned n, double t) {
        if (i + 1 >= n || t <= keys[i].mTime) return 0;
        return std::clamp((t - keys[i].mTime) / (keys[i + 1].mTime - keys[i].mTime), 0.0, 1.0);
    }

    aiMatrix4x4 local(const aiNode* node, const aiAnimation* a, double ticks) const {
        for (unsigned c = 0; c < a->mNumChannels; ++c) {
            const aiNodeAnim* ch = a->mChannels[c];
            if (ch->mNodeName != node->mName) continue;
            aiVector3D t, sc;
            aiQuaternion r;
            node->mTransformation.Decompose(sc, r, t);
            if (unsigned n = ch->mNumPositionKeys) {
                const unsigned i = before(ch->mPositionKeys, n, ticks);
                const float u = float(part(ch->mPositionKeys, i, n, ticks));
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
            r.Normalize();
            return aiMatrix4x4(sc, r, t);
        }
        return node->mTransformation;
    }
    aiMatrix4x4 global(const aiNode* node, const aiAnimation* a, double ticks) const {
        aiMatrix4x4 m;
        for (; node; node = node->mParent) m = local(node, a, ticks) * m;
        return m;
    }

    Box pose(double seconds) const {
        const aiAnimation* a = s->mAnimations[0];
        const double ticks = seconds * (a->mTicksPerSecond > 0 ? a->mTicksPerSecond : 25.0);
        Box box;
        for (unsigned mi = 0; mi < s->mNumMeshes; ++mi) {
            const aiMesh* mesh = s->mMeshes[mi];
            struct Two {
                float w[2] = {0, 0};
                int b[2] = {-1, -1};
            };
            std::vector<Two> top(mesh->mNumVertices);
            std::vector<aiMatrix4x4> skin(mesh->mNumBones);
            for (unsigned b = 0; b < mesh->mNumBones; ++b) {
                const aiBone* bone = mesh->mBones[b];
                skin[b] = global(s->mRootNode->FindNode(bone->mName), a, ticks) * bone->mOffsetMatrix;
                for (unsigned k = 0; k < bone->mNumWeights; ++k) {
                    Two& t = top[bone->mWeights[k].mVertexId];
                    const float w = bone->mWeights[k].mWeight;
                    if (w > t.w[0]) t = {{w, t.w[0]}, {int(b), t.b[0]}};
                    else if (w > t.w[1]) t.w[1] = w, t.b[1] = int(b);
                }
            }
            for (unsigned v = 0; v < mesh->mNumVertices; ++v) {
                const Two& t = top[v];
                if (t.b[0] < 0) continue;
                aiVector3D p = skin[size_t(t.b[0])] * mesh->mVertices[v];
                if (t.b[1] >= 0) {
                    const float f = t.w[0] / (t.w[0] + t.w[1]);
                    p = p * f + (skin[size_t(t.b[1])] * mesh->mVertices[v]) * (1 - f);
                }
                const double k = scale * 10;
                box.add({float(p.x * k), float(p.y * k), float(-p.z * k)});
            }
        }
        return box;
    }
};

TEST(AssimpImport, SkinnedFilesPlayAsAssimpSkinsThem) {
    const fs::path root = fs::path(corpusDir()) / "import";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder " << root << " not found";
    struct Case {
        const char* file;
        int bones;  // with the record's root
        int length;
    };
    const Case cases[] = {
        {"fbx/animation_with_skeleton.fbx", 15, 50},  // 20 ticks at 24 a second
        {"dae/box_nested_animation.dae", 2, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::string path = (root / c.file).string();
        Library lib;
        ASSERT_TRUE(openModelFile(lib, resetSlot(lib.table, 0), path)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_EQ(m.boneCount, c.bones);
        ASSERT_EQ(m.motionCount, 1);
        EXPECT_EQ(m.motions[0].length, c.length);
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::NodeMotions)].dropped, 0);

        const Reference ref(path);
        ASSERT_TRUE(ref.s);
        const float size = ref.pose(0).size();
        for (int frame : {0, c.length / 3, c.length / 2, 2 * c.length / 3}) {
            SCOPED_TRACE("frame " + std::to_string(frame));
            const Box want = ref.pose(frame / 60.0), got = recordPose(m, 0, frame);
            EXPECT_LT(got.distance(want), 2e-3f * size)
                << "(" << got.lo.x << ", " << got.lo.y << ", " << got.lo.z << ")-(" << got.hi.x << ", " << got.hi.y
                << ", " << got.hi.z << ") against (" << want.lo.x << ", " << want.lo.y << ", " << want.lo.z << ")-("
                << want.hi.x << ", " << want.hi.y << ", " << want.hi.z << ")";
        }
        // The motion moves the mesh.
        EXPECT_GT(recordPose(m, 0, c.length / 2).distance(recordPose(m, 0, 0)), 0.05f * size);
    }
}

}  // namespace
}  // namespace zt
