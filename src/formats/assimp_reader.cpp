/*
 * Turns the bytes of a model file into a Scene by way of assimp. readAssimpScene imports the file,
 * reduces repeated bone entries, runs assimp's checks on the result and hands the accepted scene
 * to a Reader, which fills the Scene; what has no place in the record is then counted in the
 * report. The Reader works in a fixed order: list the nodes, choose the joints, add the meshes,
 * then sample the animations, each step indexing tables that the earlier ones filled. Skins and
 * animation channels find their nodes by name. Matrices stay in the file's space, and points and
 * rotations change to the record's space as they are stored.
 */
#include "formats/assimp_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <unordered_map>
#include <vector>

#include <assimp/Importer.hpp>
#include <assimp/postprocess.h>
#include <assimp/scene.h>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/export_scene.h"
#include "formats/import_scene.h"
#include "base/text_catalogue.h"
#include "formats/scene_keys.h"
#include "formats/scene_polygon.h"
#include "model/messages.h"
#include "image/texture_file.h"
#include "model/transform.h"

namespace zt {

namespace {

constexpr double kUnitsPerMetre = 10.0;
constexpr double kFramesPerSecond = 60.0;
// The upper bound of a motion's length, well inside int32_t, the type that lengths and key frames
// are cast to.
constexpr int64_t kMaxMotionFrames = 100000000;
constexpr int64_t kKeyBudget = 2000000;  // bone keys (and node evaluations) of all motions
// listNodes stops at this many nodes; bones and channels that name a node past it are then treated
// as naming none.
constexpr size_t kMaxNodes = 10000000;

using DMat = aiMatrix4x4t<double>;
using DVec = aiVector3t<double>;
using DQuat = aiQuaterniont<double>;

// The converted name is used only if it converts back to the same text. A name with a character
// that Shift-JIS lacks therefore keeps its original bytes instead of losing that character.
std::string sjisName(const std::string& s) {
    const std::string converted = utf8ToSjis(s);
    return sjisToUtf8(converted) == s ? converted : s;
}

float finite(float f) { return std::isfinite(f) ? f : 0.0f; }
// 0.5 becomes 127.5 and rounds to 128. The value passes through finite() first because clamp lets
// NaN through; an infinite value becomes 0, not 255.
float channel(float f) { return std::round(std::clamp(finite(f), 0.0f, 1.0f) * 255.0f); }

// Metres per unit of the file: FBX states it (in centimetres), the others are read as metres.
// (Stored as a float or a double, by the version of the importer.)
double metresPerUnit(const aiScene* s) {
    // Get fails both when the key is missing and when it holds another type, so a factor stored as
    // a float is found by the second call.
    double factor = 0;
    float single = 0;
    if (s->mMetaData && !s->mMetaData->Get("UnitScaleFactor", factor) && s->mMetaData->Get("UnitScaleFactor", single))
        factor = single;
    // A factor of 2.54 (inches) gives 0.0254 metres per unit. A missing, zero, negative or
    // infinite factor gives 1.
    return factor > 0 && std::isfinite(factor) ? factor / 100.0 : 1.0;
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

DMat toDouble(const aiMatrix4x4& m) { return DMat(m); }

// The inverse of an affine matrix; false when it is singular or not finite.
bool inverted(const DMat& m, DMat& out) {
    // The comparison is written negated so that a NaN determinant fails it too. The limit is tiny
    // because a small scale is still valid: a uniform 1e-6 has a determinant of 1e-18 and inverts.
    // On failure `out` keeps its earlier value.
    const double d = m.Determinant();
    if (!(std::fabs(d) > 1e-300) || !std::isfinite(d)) return false;
    out = m;
    out.Inverse();
    return true;
}

// assimp's matrices act on column vectors, so the translation stands in the fourth column.
DVec translationOf(const DMat& m) { return {m.a4, m.b4, m.c4}; }


// A rotation of the file's space as the record's key rotation (z negated, as for glTF).
Quat recordRotation(const DQuat& q) {
    // Mirroring a rotation in z would give (-x, -y, z, w); this is the conjugate of that.
    // Components that are not finite take the values of the identity rotation.
    Quat r{float(finiteOr(q.x, 0)), float(finiteOr(q.y, 0)), float(-finiteOr(q.z, 0)), float(finiteOr(q.w, 1))};
    normaliseQuat(r);
    return r;
}

// One channel's value at `time` (ticks): the last key at or before it blended with the next,
// found from `cursor`, which only moves forward as the frames do.
DVec toDouble(const aiVector3D& v) { return {finiteOr(v.x, 0), finiteOr(v.y, 0), finiteOr(v.z, 0)}; }
// The constructor takes w first, unlike Quat above, where it comes last.
DQuat toDouble(const aiQuaternion& q) { return {finiteOr(q.w, 1), finiteOr(q.x, 0), finiteOr(q.y, 0), finiteOr(q.z, 0)}; }
DVec blend(const DVec& a, const DVec& b, double u) { return a + (b - a) * u; }
// Interpolate blends along the sphere by the shorter way round. The caller normalises the result
// before building a matrix from it.
DQuat blend(const DQuat& a, const DQuat& b, double u) {
    DQuat out;
    DQuat::Interpolate(out, a, b, u);
    return out;
}

// Needs at least one key, so callers test the count first, and expects keys in ascending time.
// With keys at ticks 0 and 10, time 4 gives u = 0.4. Where several keys share a time, the cursor
// passes on to the last of them.
template <class K>
auto sampled(const K* keys, unsigned n, double time, unsigned& cursor) {
    while (cursor + 1 < n && keys[cursor + 1].mTime <= time) ++cursor;
    const K& a = keys[cursor];
    // Times before the first key hold its value, and times past the last key hold the last one;
    // nothing is extrapolated.
    if (cursor + 1 >= n || !(time > a.mTime)) return toDouble(a.mValue);
    const K& b = keys[cursor + 1];
    const double span = b.mTime - a.mTime;
    // The next key lies after `time` here, so the span is positive unless a key's time is NaN;
    // then u is 0 and the earlier key holds.
    const double u = span > 0 ? std::clamp((time - a.mTime) / span, 0.0, 1.0) : 0.0;
    return blend(toDouble(a.mValue), toDouble(b.mValue), u);
}

// The working state of one conversion. It borrows the assimp scene, the path and the output scene,
// so it must not outlive the importer that owns the first. read() is the entry and is meant to run
// once, since the tables only grow.
struct Reader {
    Reader(const aiScene* file, const std::string& at, Scene& out) : s(file), path(at), scene(out) {}

    const aiScene* s;
    const std::string& path;
    Scene& scene;
    // Metres per file unit, set by read() before any point is converted.
    double scale = 1;
    // Texture index by the name the material gives, so materials naming the same image share one
    // entry.
    std::map<std::string, int> textureOf;
    // The scene group of each material, -1 until a mesh first uses it; unused materials make no
    // group.
    std::vector<int> groupOf;
    bool anyColours = false;

    // The node tree, parents before children.
    std::vector<const aiNode*> nodes;
    // A parent's index is always lower than its child's, which lets the later passes work in one
    // forward sweep.
    std::vector<int> parentOf;
    std::vector<DMat> restWorld;
    std::vector<aiMatrix4x4> placement;  // the rest world in the file's precision, for vertices
    std::unordered_map<std::string, int> nodeNamed;  // the first node of each name
    // Bones: bone 0 is a root that never moves; each joint node's bone, inverse bind matrix and
    // rest origin (the file's space), and the record's rest origins.
    std::vector<int> boneOfNode;
    // This list and the three after it start with an entry for bone 0, so that their indices are
    // bone numbers.
    std::vector<int> nodeOfBone{-1};
    std::vector<DMat> inverseBind{DMat()};
    std::vector<DVec> originOfBone{DVec()};
    std::vector<Vec3> recordOrigin{Vec3{}};
    std::vector<SceneSkinVertex> skin;  // one per scene position
    // Animations that move nothing kept in the scene, counted for the report.
    int64_t nodeMotions = 0;

    // A place of the file's space in the record's (finite: bones and keys past float's range
    // stand at the origin).
    Vec3 recordPoint(const DVec& p) const {
        // At a scale of 0.01, a point at z 250 comes to stand at z -25.
        return {finite(float(p.x * scale * kUnitsPerMetre)), finite(float(p.y * scale * kUnitsPerMetre)),
                finite(float(-p.z * scale * kUnitsPerMetre))};
    }

    // Returns the index of the material's first diffuse texture, adding it on first use, or -1
    // when there is none. Other layers and texture types are not read.
    int texture(const aiMaterial* m) {
        aiString file;
        if (m->GetTextureCount(aiTextureType_DIFFUSE) == 0 || m->GetTexture(aiTextureType_DIFFUSE, 0, &file) != AI_SUCCESS)
            return -1;
        const std::string name = file.C_Str();
        if (name.empty()) return -1;
        // The index is claimed before the texture is built, so nothing may be added to
        // scene.textures until the push_back below. An image that yields no bytes is still pushed,
        // which keeps the index true.
        auto [it, fresh] = textureOf.try_emplace(name, int(scene.textures.size()));
        if (!fresh) return it->second;
        SceneTexture t;
        const std::string base = stemOf(path);
        if (const aiTexture* e = s->GetEmbeddedTexture(name.c_str())) {
            // Embedded: a file's bytes (height 0) or texels, named after the model.
            const int index = int(scene.textures.size());
            // With height 0 the width is a count of bytes, and the data is a whole image file, not
            // texels.
            if (e->mHeight == 0) {
                const uint8_t* b = reinterpret_cast<const uint8_t*>(e->pcData);
                t.bytes.assign(b, b + e->mWidth);
                const std::string hint = e->achFormatHint;
                // The first two bytes decide on JPEG before the format hint is consulted. For the
                // rest an empty hint is taken as png, and a hint of "tga" gives a name ending in
                // "_0.tga" for texture 0.
                const bool jpeg = t.bytes.size() > 2 && t.bytes[0] == 0xFF && t.bytes[1] == 0xD8;
                t.name = sjisName(base + "_" + std::to_string(index) + (jpeg ? ".jpg" : hint == "png" || hint.empty() ? ".png" : "." + hint));
            } else if (uint64_t(e->mWidth) * e->mHeight <= (uint64_t(1) << 26)) {
                // At most 2^26 texels (8192 by 8192) come here, 256 MiB as RGBA; the test
                // multiplies in 64 bits so that it cannot wrap. A larger image takes its index but
                // gets neither name nor bytes.
                std::vector<uint8_t> rgba(size_t(e->mWidth) * e->mHeight * 4);
                for (size_t i = 0; i < size_t(e->mWidth) * e->mHeight; ++i) {
                    const aiTexel& x = e->pcData[i];
                    // aiTexel lies in memory as b, g, r, a, so the channels are copied by name and
                    // not as a block.
                    rgba[4 * i] = x.r, rgba[4 * i + 1] = x.g, rgba[4 * i + 2] = x.b, rgba[4 * i + 3] = x.a;
                }
                ExportImage image;
                if (encodeTexture(rgba.data(), int(e->mWidth), int(e->mHeight), image)) t.bytes = std::move(image.png);
                t.name = sjisName(base + "_" + std::to_string(index) + ".png");
            }
        } else {
            t.name = sjisName(name);
            t.file = findImageFile(t.name, folderOf(path));
        }
        scene.textures.push_back(std::move(t));
        return it->second;
    }

    // Makes the group of a material on first use and returns the same one afterwards. An index
    // past the materials falls back to the first; a file without materials gets one opaque white
    // group.
    int group(unsigned material) {
        if (material >= groupOf.size()) material = 0;
        if (groupOf.empty()) return -1;
        if (groupOf[material] >= 0) return groupOf[material];
        SceneGroup g;
        g.colour = {255, 255, 255, 255};
        if (material < s->mNumMaterials) {
            const aiMaterial* m = s->mMaterials[material];
            aiString name;
            if (m->Get(AI_MATKEY_NAME, name) == AI_SUCCESS) g.name = sjisName(name.C_Str());
            aiColor4D diffuse(1, 1, 1, 1);
            // The diffuse alpha is not used; opacity, read next, sets the fourth component.
            if (m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
                g.colour = {channel(diffuse.r), channel(diffuse.g), channel(diffuse.b), 255};
            float opacity = 1;
            if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) g.colour[3] = channel(opacity);
            aiColor4D specular(0, 0, 0, 0);
            // The sum has to pass 0.1: a grey specular of 0.03 (sum 0.09) stays off, one of 0.04
            // (sum 0.12) turns it on.
            if (m->Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS && specular.r + specular.g + specular.b > 0.1f)
                g.specularEnabled = 1;
            int twoSided = 0;
            if (m->Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided) g.doubleSided = 1;
            g.texture = texture(m);
            // The test is on the rounded channels, so a diffuse just above 0 counts as black as
            // well. The opacity is kept.
            if (g.texture >= 0 && g.colour[0] == 0 && g.colour[1] == 0 && g.colour[2] == 0)
                g.colour = {255, 255, 255, g.colour[3]};  // a black diffuse under a texture is no colour
        }
        groupOf[material] = int(scene.groups.size());
        scene.groups.push_back(g);
        return groupOf[material];
    }

    // The bone of a drawn mesh's node (its own when an animation moves it), or the first bone
    // of its skin with the matrix that places its vertices in the bind pose.
    void mesh(const aiMesh* m, const aiMatrix4x4& nodeWorld, int node) {
        // An unskinned mesh, or one whose bones all fail to be joints, stays where its node puts
        // it.
        aiMatrix4x4 world = nodeWorld;
        int firstBone = -1;
        for (unsigned i = 0; i < m->mNumBones && firstBone < 0; ++i) {
            const aiBone* b = m->mBones[i];
            auto it = b ? nodeNamed.find(b->mName.C_Str()) : nodeNamed.end();
            if (it == nodeNamed.end() || boneOfNode[size_t(it->second)] <= 0) continue;
            firstBone = boneOfNode[size_t(it->second)];
            DMat bind;
            if (inverted(inverseBind[size_t(firstBone)], bind)) {
                // The offset takes a vertex to the bone's space, and `bind` takes it on to the
                // file's. For the mesh that gave the bone its bind matrix this comes back to that
                // mesh's bind shape; another mesh on the same bone is placed to agree with that
                // one bind pose.
                const DMat placed = bind * toDouble(b->mOffsetMatrix);
                world = aiMatrix4x4(placed);
            }
        }
        const uint32_t skinBase = uint32_t(skin.size());
        // A rigid mesh follows its node's own joint; a node without one has -1, which is raised to
        // the unmoving bone 0.
        const SceneSkinVertex rigid = wholeOnBone(firstBone >= 0 ? 0 : std::max(0, boneOfNode[size_t(node)]));
        // The skin grows by as many entries as the positions below, which keeps the two lists
        // parallel.
        skin.resize(skin.size() + m->mNumVertices, firstBone >= 0 ? SceneSkinVertex{} : rigid);
        if (firstBone >= 0) {
            // The largest four influences of each vertex.
            for (unsigned i = 0; i < m->mNumBones; ++i) {
                const aiBone* b = m->mBones[i];
                auto it = b ? nodeNamed.find(b->mName.C_Str()) : nodeNamed.end();
                if (it == nodeNamed.end() || boneOfNode[size_t(it->second)] <= 0) continue;
                const int bone = boneOfNode[size_t(it->second)];
                for (unsigned w = 0; w < b->mNumWeights; ++w) {
                    const aiVertexWeight& vw = b->mWeights[w];
                    // Vertex numbers are local to the mesh, so they are checked against its count
                    // before being shifted to the mesh's place in the list.
                    if (vw.mVertexId < m->mNumVertices) addInfluence(skin[skinBase + vw.mVertexId], bone, vw.mWeight);
                }
            }
        }
        const int g = group(m->mMaterialIndex);
        aiMatrix3x3 turn(world);
        // Normals need the inverse transpose to stay perpendicular under uneven scaling. A
        // singular matrix gives NaN here, which the length test below turns into a zero normal.
        turn.Inverse().Transpose();
        const bool mirrored = world.Determinant() < 0;
        const uint32_t base = uint32_t(scene.positions.size());
        const uint32_t normalBase = uint32_t(scene.normals.size());
        const uint32_t uvBase = uint32_t(scene.uvs.size());
        const uint32_t colourBase = uint32_t(scene.colours.size());
        const bool colours = m->HasVertexColors(0);
        anyColours = anyColours || colours;
        // A reference into scene.groups, taken after group() has added what it needs; adding a
        // group while it is in use could leave it dangling.
        const SceneGroup& sg = scene.groups[size_t(g)];
        for (unsigned v = 0; v < m->mNumVertices; ++v) {
            const aiVector3D p = world * m->mVertices[v];
            scene.positions.push_back({float(p.x * scale * kUnitsPerMetre), float(p.y * scale * kUnitsPerMetre),
                                       float(-p.z * scale * kUnitsPerMetre)});
            Vec3 n{};
            if (m->HasNormals()) {
                aiVector3D d = turn * m->mNormals[v];
                const float l = d.Length();
                if (l > 1e-20f && std::isfinite(l)) n = {d.x / l, d.y / l, -d.z / l};
            }
            scene.normals.push_back(n);
            Uv t{};
            // The v axis is flipped: 0.25 becomes 0.75.
            if (m->HasTextureCoords(0)) t = {finite(m->mTextureCoords[0][v].x), 1.0f - finite(m->mTextureCoords[0][v].y)};
            scene.uvs.push_back(t);
            if (colours) {
                const aiColor4D& c = m->mColors[0][v];
                scene.colours.push_back({channel(c.r), channel(c.g), channel(c.b), channel(c.a)});
            } else {
                // Vertex colours are switched on for the whole scene as soon as one mesh has them,
                // so a mesh without any carries its material's colour on each vertex.
                scene.colours.push_back({sg.colour[0], sg.colour[1], sg.colour[2], sg.colour[3]});
            }
        }
        std::vector<SceneCorner> corners;
        for (unsigned f = 0; f < m->mNumFaces; ++f) {
            const aiFace& face = m->mFaces[f];
            corners.clear();
            bool ok = face.mNumIndices > 0;
            for (unsigned k = 0; k < face.mNumIndices && ok; ++k) {
                const unsigned i = face.mIndices[k];
                // One index out of range drops the whole face, since a polygon missing a corner
                // would have another shape.
                ok = i < m->mNumVertices;
                corners.push_back({base + i, normalBase + i, colourBase + i, uvBase + i});
            }
            // Negating z turns the winding over once, and a mirrored placement turns it over
            // again, so the flag is true only without mirroring.
            if (ok) addScenePolygon(scene, corners, uint32_t(g), !mirrored);
        }
    }

    void listNodes() {
        // An explicit stack, so a very deep tree does not use up the call stack.
        std::vector<std::pair<const aiNode*, int>> stack;
        if (s->mRootNode) stack.push_back({s->mRootNode, -1});
        while (!stack.empty() && nodes.size() < kMaxNodes) {
            auto [node, parent] = stack.back();
            stack.pop_back();
            if (!node) continue;
            const int index = int(nodes.size());
            nodes.push_back(node);
            parentOf.push_back(parent);
            const DMat local = toDouble(node->mTransformation);
            restWorld.push_back(parent >= 0 ? restWorld[size_t(parent)] * local : local);
            placement.push_back(parent >= 0 ? placement[size_t(parent)] * node->mTransformation : node->mTransformation);
            nodeNamed.try_emplace(node->mName.C_Str(), index);
            // Children are pushed last to first so that they are popped in file order. Nodes thus
            // come out depth first, each before everything below it.
            for (unsigned c = node->mNumChildren; c-- > 0;) stack.push_back({node->mChildren[c], index});
        }
        boneOfNode.assign(nodes.size(), -1);
    }

    // Channels of the animations, by node (-1: a node not in the tree).
    int channelNode(const aiNodeAnim* c) const {
        if (!c) return -1;
        auto it = nodeNamed.find(c->mNodeName.C_Str());
        return it == nodeNamed.end() ? -1 : it->second;
    }

    // Joints: the nodes the skins of drawn meshes name, and drawn unskinned meshes' nodes that
    // an animation moves (they move as one piece). Each becomes a bone, parents first, hung from
    // the nearest joint above it or from bone 0.
    void findJoints() {
        // Works in passes over the node list: which nodes have channels, which are moved by
        // themselves or from above, which become joints and with what bind matrix, and last the
        // bones in node order.
        std::vector<bool> animated(nodes.size(), false);
        for (unsigned a = 0; a < s->mNumAnimations; ++a) {
            const aiAnimation* an = s->mAnimations[a];
            for (unsigned c = 0; an && c < an->mNumChannels; ++c)
                if (const int n = channelNode(an->mChannels[c]); n >= 0) animated[size_t(n)] = true;
        }
        std::vector<bool> moved(nodes.size(), false);
        for (size_t n = 0; n < nodes.size(); ++n)
            moved[n] = animated[n] || (parentOf[n] >= 0 && moved[size_t(parentOf[n])]);
        std::vector<bool> joint(nodes.size(), false);
        std::vector<DMat> bindOf(nodes.size());
        for (size_t n = 0; n < nodes.size(); ++n) {
            const aiNode* node = nodes[n];
            for (unsigned i = 0; i < node->mNumMeshes; ++i) {
                if (node->mMeshes[i] >= s->mNumMeshes) continue;
                const aiMesh* m = s->mMeshes[node->mMeshes[i]];
                if (m->mNumBones == 0) {
                    DMat inverse;
                    // The bone's bind pose is the node's rest placement. A node whose rest matrix
                    // has no inverse gets no joint, and its mesh stays fixed to bone 0.
                    if (moved[n] && !joint[n] && inverted(restWorld[n], inverse)) {
                        joint[n] = true;
                        bindOf[n] = inverse;
                    }
                    continue;
                }
                // The offsets take the mesh's own space to each bone's; the bind pose is where
                // the joint nearest the root puts the mesh at rest (as the skin's own bind
                // shape does, where the file has one), else where the mesh's node does.
                int rootNode = -1;
                const aiBone* rootBone = nullptr;
                for (unsigned b = 0; b < m->mNumBones; ++b) {
                    auto it = m->mBones[b] ? nodeNamed.find(m->mBones[b]->mName.C_Str()) : nodeNamed.end();
                    // Depth-first order gives an ancestor a lower index than its descendants, so
                    // the lowest index is the topmost joint along a chain.
                    if (it != nodeNamed.end() && (rootNode < 0 || it->second < rootNode))
                        rootNode = it->second, rootBone = m->mBones[b];
                }
                DMat bindShape = restWorld[n], meshInverse;
                if (rootBone) bindShape = restWorld[size_t(rootNode)] * toDouble(rootBone->mOffsetMatrix);
                bool placed = inverted(bindShape, meshInverse);
                // If neither the bind shape nor the node's placement can be inverted, the offsets
                // are used alone, as if the mesh's space were the file's.
                if (!placed) placed = inverted(restWorld[n], meshInverse);
                for (unsigned b = 0; b < m->mNumBones; ++b) {
                    auto it = m->mBones[b] ? nodeNamed.find(m->mBones[b]->mName.C_Str()) : nodeNamed.end();
                    // The first mesh to name a joint settles its bind matrix; later meshes leave
                    // it and are placed to suit it in mesh().
                    if (it == nodeNamed.end() || joint[size_t(it->second)]) continue;
                    const DMat offset = toDouble(m->mBones[b]->mOffsetMatrix);
                    DMat probe;
                    if (!inverted(offset, probe)) continue;
                    joint[size_t(it->second)] = true;
                    // meshInverse takes the file's space to the mesh's, and the offset takes that
                    // to the bone's, so the product is the inverse bind matrix in the file's
                    // space.
                    bindOf[size_t(it->second)] = placed ? offset * meshInverse : offset;
                }
            }
        }
        for (size_t n = 0; n < nodes.size(); ++n) {
            if (!joint[n]) continue;
            // The list already holds bone 0, so the first joint becomes bone 1. Going in node
            // order means a parent's number exists before its children ask for it.
            boneOfNode[n] = int(nodeOfBone.size());
            SceneBone bone;
            bone.name = sjisName(nodes[n]->mName.C_Str());
            int above = parentOf[n];
            while (above >= 0 && !joint[size_t(above)]) above = parentOf[size_t(above)];
            bone.parent = above >= 0 ? boneOfNode[size_t(above)] : 0;
            DMat bind;
            inverted(bindOf[n], bind);
            nodeOfBone.push_back(int(n));
            inverseBind.push_back(bindOf[n]);
            originOfBone.push_back(translationOf(bind));
            recordOrigin.push_back(recordPoint(originOfBone.back()));
            const Vec3 o = recordOrigin.back(), p = recordOrigin[size_t(bone.parent)];
            // Rest positions are relative to the parent: an origin at x 14 under a parent at x 10
            // is stored as 4.
            bone.rest.position = {o.x - p.x, o.y - p.y, o.z - p.z};
            scene.bones.push_back(std::move(bone));
        }
        // The root goes in last. Until then scene.bones runs one behind the bone numbers, though
        // the parent numbers already count it. Without joints the list stays empty, which read()
        // takes to mean a scene without a skeleton.
        if (!scene.bones.empty()) scene.bones.insert(scene.bones.begin(), SceneBone{});
    }

    // Animations on the joints and the nodes above them, sampled at 60 frames a second
    // (coarser where the key budget asks) into keys of the bones.
    void animations() {
        // The nodes whose transforms place a joint, parents first.
        std::vector<bool> needed(nodes.size(), false);
        // Starts at bone 1 because the root has no node. Each climb ends at a node already marked,
        // as all above it are marked too.
        for (size_t b = 1; b < nodeOfBone.size(); ++b)
            for (int n = nodeOfBone[b]; n >= 0 && !needed[size_t(n)]; n = parentOf[size_t(n)]) needed[size_t(n)] = true;
        std::vector<int> placed;
        for (size_t n = 0; n < nodes.size(); ++n)
            if (needed[n]) placed.push_back(int(n));
        struct Channel {
            const aiNodeAnim* c;
            int node;
        };
        std::vector<std::vector<Channel>> kept;
        std::vector<const aiAnimation*> sources;
        for (unsigned a = 0; a < s->mNumAnimations; ++a) {
            const aiAnimation* an = s->mAnimations[a];
            if (!an) continue;
            std::vector<Channel> channels;
            for (unsigned c = 0; c < an->mNumChannels; ++c) {
                const aiNodeAnim* ch = an->mChannels[c];
                const int n = channelNode(ch);
                if (n < 0 || !needed[size_t(n)]) continue;
                // A channel without keys is skipped, leaving its node at rest.
                if (ch->mNumPositionKeys + ch->mNumRotationKeys + ch->mNumScalingKeys == 0) continue;
                channels.push_back({ch, n});
            }
            if (channels.empty()) {
                // The sum is compared with 0 before it is added, so an animation counts once
                // however many channels it has.
                nodeMotions += an->mNumChannels + an->mNumMeshChannels + an->mNumMorphMeshChannels > 0;
                continue;
            }
            kept.push_back(std::move(channels));
            sources.push_back(an);
        }
        if (kept.empty()) return;

        // Motions past the record's are named (and told by the import) but not sampled.
        const size_t sampledMotions = std::min(kept.size(), size_t(kMaxMotions));
        const size_t boneCount = scene.bones.size();
        // Bone 0 gets an empty list per motion as well, although the sampling below starts at bone
        // 1.
        for (SceneBone& b : scene.bones) b.keys.assign(sampledMotions, {});
        std::vector<DMat> world(nodes.size());
        std::vector<DMat> local(nodes.size());
        // Entry 0 is never written, so bones on the root chain from an unmoved pose.
        std::vector<PosedBone> pose(boneCount);
        for (size_t mo = 0; mo < kept.size(); ++mo) {
            const aiAnimation* an = sources[mo];
            const double ticks = an->mTicksPerSecond > 0 && std::isfinite(an->mTicksPerSecond) ? an->mTicksPerSecond : 25.0;
            double end = an->mDuration > 0 && std::isfinite(an->mDuration) ? an->mDuration : 0;
            // Without a usable duration, the motion ends at the latest final key among the kept
            // channels.
            if (end == 0)
                for (const Channel& c : kept[mo]) {
                    const aiNodeAnim* ch = c.c;
                    if (ch->mNumPositionKeys) end = std::max(end, ch->mPositionKeys[ch->mNumPositionKeys - 1].mTime);
                    if (ch->mNumRotationKeys) end = std::max(end, ch->mRotationKeys[ch->mNumRotationKeys - 1].mTime);
                    if (ch->mNumScalingKeys) end = std::max(end, ch->mScalingKeys[ch->mNumScalingKeys - 1].mTime);
                }
            const double seconds = std::isfinite(end / ticks) ? end / ticks : 0;
            // 50 ticks at 25 a second are 2 seconds, so 120 frames. The clamp comes before the
            // cast so that a huge value cannot overflow it, and gives even an empty motion one
            // frame.
            const int64_t length = int64_t(std::clamp(std::round(seconds * kFramesPerSecond), 1.0, double(kMaxMotionFrames)));
            SceneMotion motion;
            motion.name = sjisName(an->mName.length ? an->mName.C_Str() : "motion " + std::to_string(mo));
            motion.length = int32_t(length);
            scene.motions.push_back(motion);
            if (mo >= sampledMotions) continue;

            // The cost of one frame taken in all motions: a key for each bone or an evaluation for
            // each placed node, whichever is more.
            const int64_t work = int64_t(sampledMotions) * int64_t(std::max(boneCount, placed.size()));
            const int64_t maxFrames = std::max<int64_t>(2, kKeyBudget / work);
            // Rounded up so that the budget holds. With 4 motions and 50 bones the work is 200,
            // which allows 10000 frames; a motion of 25000 frames is then sampled at every third
            // one.
            const int64_t step = std::max<int64_t>(1, (length + maxFrames - 1) / maxFrames);
            std::vector<int> channelOf(nodes.size(), -1);
            for (size_t c = 0; c < kept[mo].size(); ++c)
                if (channelOf[size_t(kept[mo][c].node)] < 0) channelOf[size_t(kept[mo][c].node)] = int(c);
            // One cursor each for the position, rotation and scaling keys, started afresh per
            // motion because time goes back to 0.
            std::vector<std::array<unsigned, 3>> cursor(kept[mo].size(), {0, 0, 0});
            for (int64_t f = 0; f < length; f += step) {
                // At 25 ticks a second, frame 30 is half a second, or tick 12.5.
                const double time = double(f) / kFramesPerSecond * ticks;
                for (int n : placed) {
                    DMat& l = local[size_t(n)];
                    l = toDouble(nodes[size_t(n)]->mTransformation);
                    if (const int c = channelOf[size_t(n)]; c >= 0) {
                        const aiNodeAnim* ch = kept[mo][size_t(c)].c;
                        DVec t, sc;
                        DQuat r;
                        // The rest transform is split first, so that a part without keys of its
                        // own keeps its rest value.
                        l.Decompose(sc, r, t);
                        auto& k = cursor[size_t(c)];
                        if (ch->mNumPositionKeys) t = sampled(ch->mPositionKeys, ch->mNumPositionKeys, time, k[0]);
                        if (ch->mNumRotationKeys) r = sampled(ch->mRotationKeys, ch->mNumRotationKeys, time, k[1]);
                        if (ch->mNumScalingKeys) sc = sampled(ch->mScalingKeys, ch->mNumScalingKeys, time, k[2]);
                        r.Normalize();
                        l = DMat(sc, r, t);
                    }
                    const int p = parentOf[size_t(n)];
                    // The parent's matrix is already this frame's, since `placed` lists parents
                    // first and holds every ancestor of a joint.
                    world[size_t(n)] = p >= 0 ? world[size_t(p)] * l : l;
                }
                for (size_t b = 1; b < boneCount; ++b) {
                    // The movement from the bind pose to this frame's, in the file's space; it is
                    // the identity while the node stands in its bind pose.
                    const DMat a = world[size_t(nodeOfBone[b])] * inverseBind[b];
                    DVec sc, t;
                    DQuat r;
                    a.Decompose(sc, r, t);
                    pose[b] = {recordPoint(a * originOfBone[b]), recordRotation(r),
                               {float(finiteOr(sc.x, 1)), float(finiteOr(sc.y, 1)), float(finiteOr(sc.z, 1))}};
                    const int pb = scene.bones[b].parent;
                    std::vector<Key>& list = scene.bones[b].keys[mo];
                    list.push_back(chainedKey(int32_t(f), recordOrigin[b], pose[b], recordOrigin[size_t(pb)],
                                              pose[size_t(pb)], list));
                    // Children chain from the rotation as the key holds it, so this has to be set
                    // before the loop reaches them; their bone numbers are higher.
                    pose[b].rotation = list.back().rotation;
                }
            }
            keepOneKeyWhereStill(scene, mo);
        }
    }

    void read() {
        // At least one entry, so that group() has a place for the default group when the file
        // lists no materials.
        groupOf.assign(std::max(1u, s->mNumMaterials), -1);
        scale = metresPerUnit(s);
        listNodes();
        findJoints();
        // A mesh used by several nodes is added once for each, with that node's placement. The
        // joints must be known by now, as mesh() reads their bone numbers and bind matrices.
        for (size_t n = 0; n < nodes.size(); ++n) {
            const aiNode* node = nodes[n];
            for (unsigned i = 0; i < node->mNumMeshes; ++i)
                if (node->mMeshes[i] < s->mNumMeshes) mesh(s->mMeshes[node->mMeshes[i]], placement[n], int(n));
        }
        if (!scene.bones.empty()) {
            animations();
            // Moved only when there are bones; a static scene is left without skin entries.
            scene.skin = std::move(skin);
        } else {
            for (unsigned a = 0; a < s->mNumAnimations; ++a)
                if (const aiAnimation* an = s->mAnimations[a])
                    nodeMotions += an->mNumChannels + an->mNumMeshChannels + an->mNumMorphMeshChannels > 0;
        }
        scene.useVertexColours = anyColours ? 1 : 0;
    }
};

}  // namespace

// The scene is emptied first, so a failed import leaves nothing of an earlier one. The importer
// owns the assimp scene and must live until the Reader and the counts below are done with it.
bool readAssimpScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    scene = Scene{};
    Assimp::Importer importer;
    const std::string ext = extensionOf(path);
    // Triangulation is not asked for, so faces with more than three corners reach addScenePolygon
    // whole. Sorting by primitive type puts points and lines in meshes apart from the polygons.
    const unsigned flags = aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                           aiProcess_SortByPType | aiProcess_FindInvalidData;
    // assimp's FBX import lists a bone twice in a mesh for two clusters of one limb, and frees it
    // twice when the checks then refuse the scene: each mesh keeps one entry of a bone before them.
    const aiScene* s = importer.ReadFileFromMemory(bytes.data(), bytes.size(), 0, ext.c_str());
    // The first import runs without any post-processing, so that the bone lists can be put right
    // before the checks see them.
    if (s) {
        for (unsigned i = 0; i < s->mNumMeshes; ++i) {
            aiMesh* m = s->mMeshes[i];
            if (!m || !m->mBones) continue;
            unsigned kept = 0;
            for (unsigned b = 0; b < m->mNumBones; ++b)
                if (std::find(m->mBones, m->mBones + kept, m->mBones[b]) == m->mBones + kept) m->mBones[kept++] = m->mBones[b];
            // Entries are compared by pointer and packed to the front: A, B, A becomes A, B with a
            // count of 2.
            m->mNumBones = kept;
        }
        // Returns null when the checks refuse the scene, which the test below reports as damage.
        s = importer.ApplyPostProcessing(flags);
    }
    if (!s || !s->mRootNode) {
        std::string why = importer.GetErrorString();
        report.fail(ReadStatus::Damaged, formatText(report.text(text::kImportDamaged), sjisName(why.substr(0, 200)).c_str()));
        return false;
    }
    Reader r{s, path, scene};
    r.read();
    report.leave(LeftOut::Cameras, s->mNumCameras);
    report.leave(LeftOut::Lights, s->mNumLights);
    // uvSets counts the meshes with more than one set of coordinates, not the extra sets
    // themselves.
    int64_t morphs = 0, uvSets = 0;
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
        morphs += s->mMeshes[i]->mNumAnimMeshes;
        uvSets += s->mMeshes[i]->GetNumUVChannels() > 1;
    }
    report.leave(LeftOut::MorphTargets, morphs);
    report.leave(LeftOut::UvSets, uvSets);
    // Complete only after read(), which does the counting.
    report.leave(LeftOut::NodeMotions, r.nodeMotions);
    return true;
}

// The module's entry (ztassimp.so), looked up by name by formats/assimp_module.cpp.
extern "C" __attribute__((visibility("default"))) bool ztReadAssimpScene(std::span<const uint8_t> bytes,
                                                                         const std::string& path, Scene& scene,
                                                                         ReadReport& report) {
    // C linkage keeps the symbol's name plain for dlsym. The caller casts the address it finds to
    // its own ModuleReader type, so a change of parameters has to be made in both places; the
    // compiler does not check that they agree.
    return readAssimpScene(bytes, path, scene, report);
}

}  // namespace zt
