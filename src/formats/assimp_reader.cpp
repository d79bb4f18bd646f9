#include "formats/assimp_reader.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <new>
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
#include "formats/scene_polygon.h"
#include "model/messages.h"
#include "image/texture_file.h"

namespace zt {

namespace {

constexpr double kUnitsPerMetre = 10.0;

std::string sjisName(const std::string& s) {
    const std::string converted = utf8ToSjis(s);
    return sjisToUtf8(converted) == s ? converted : s;
}

float finite(float f) { return std::isfinite(f) ? f : 0.0f; }
float channel(float f) { return std::round(std::clamp(finite(f), 0.0f, 1.0f) * 255.0f); }

// Metres per unit of the file: FBX states it (in centimetres), the others are read as metres.
// (Stored as a float or a double, by the version of the importer.)
double metresPerUnit(const aiScene* s) {
    double factor = 0;
    float single = 0;
    if (s->mMetaData && !s->mMetaData->Get("UnitScaleFactor", factor) && s->mMetaData->Get("UnitScaleFactor", single))
        factor = single;
    return factor > 0 && std::isfinite(factor) ? factor / 100.0 : 1.0;
}

struct Reader {
    const aiScene* s;
    const std::string& path;
    Scene& scene;
    double scale = 1;
    std::map<std::string, int> textureOf;
    std::vector<int> groupOf;
    bool anyColours = false;

    int texture(const aiMaterial* m) {
        aiString file;
        if (m->GetTextureCount(aiTextureType_DIFFUSE) == 0 || m->GetTexture(aiTextureType_DIFFUSE, 0, &file) != AI_SUCCESS)
            return -1;
        const std::string name = file.C_Str();
        if (name.empty()) return -1;
        auto [it, fresh] = textureOf.try_emplace(name, int(scene.textures.size()));
        if (!fresh) return it->second;
        SceneTexture t;
        std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        if (base.rfind('.') != std::string::npos && base.rfind('.') > 0) base.resize(base.rfind('.'));
        if (const aiTexture* e = s->GetEmbeddedTexture(name.c_str())) {
            // Embedded: a file's bytes (height 0) or texels, named after the model.
            const int index = int(scene.textures.size());
            if (e->mHeight == 0) {
                const uint8_t* b = reinterpret_cast<const uint8_t*>(e->pcData);
                t.bytes.assign(b, b + e->mWidth);
                const std::string hint = e->achFormatHint;
                const bool jpeg = t.bytes.size() > 2 && t.bytes[0] == 0xFF && t.bytes[1] == 0xD8;
                t.name = sjisName(base + "_" + std::to_string(index) + (jpeg ? ".jpg" : hint == "png" || hint.empty() ? ".png" : "." + hint));
            } else if (uint64_t(e->mWidth) * e->mHeight <= (uint64_t(1) << 26)) {
                std::vector<uint8_t> rgba(size_t(e->mWidth) * e->mHeight * 4);
                for (size_t i = 0; i < size_t(e->mWidth) * e->mHeight; ++i) {
                    const aiTexel& x = e->pcData[i];
                    rgba[4 * i] = x.r, rgba[4 * i + 1] = x.g, rgba[4 * i + 2] = x.b, rgba[4 * i + 3] = x.a;
                }
                ExportImage image;
                if (encodeTexture(rgba.data(), int(e->mWidth), int(e->mHeight), image)) t.bytes = std::move(image.png);
                t.name = sjisName(base + "_" + std::to_string(index) + ".png");
            }
        } else {
            t.name = sjisName(name);
            t.file = findImageFile(t.name, folderOfPath(path));
        }
        scene.textures.push_back(std::move(t));
        return it->second;
    }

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
            if (m->Get(AI_MATKEY_COLOR_DIFFUSE, diffuse) == AI_SUCCESS)
                g.colour = {channel(diffuse.r), channel(diffuse.g), channel(diffuse.b), 255};
            float opacity = 1;
            if (m->Get(AI_MATKEY_OPACITY, opacity) == AI_SUCCESS) g.colour[3] = channel(opacity);
            aiColor4D specular(0, 0, 0, 0);
            if (m->Get(AI_MATKEY_COLOR_SPECULAR, specular) == AI_SUCCESS && specular.r + specular.g + specular.b > 0.1f)
                g.specularEnabled = 1;
            int twoSided = 0;
            if (m->Get(AI_MATKEY_TWOSIDED, twoSided) == AI_SUCCESS && twoSided) g.doubleSided = 1;
            g.texture = texture(m);
            if (g.texture >= 0 && g.colour[0] == 0 && g.colour[1] == 0 && g.colour[2] == 0)
                g.colour = {255, 255, 255, g.colour[3]};  // a black diffuse under a texture is no colour
        }
        groupOf[material] = int(scene.groups.size());
        scene.groups.push_back(g);
        return groupOf[material];
    }

    void mesh(const aiMesh* m, const aiMatrix4x4& world) {
        const int g = group(m->mMaterialIndex);
        aiMatrix3x3 turn(world);
        turn.Inverse().Transpose();
        const bool mirrored = world.Determinant() < 0;
        const uint32_t base = uint32_t(scene.positions.size());
        const uint32_t normalBase = uint32_t(scene.normals.size());
        const uint32_t uvBase = uint32_t(scene.uvs.size());
        const uint32_t colourBase = uint32_t(scene.colours.size());
        const bool colours = m->HasVertexColors(0);
        anyColours = anyColours || colours;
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
            if (m->HasTextureCoords(0)) t = {finite(m->mTextureCoords[0][v].x), 1.0f - finite(m->mTextureCoords[0][v].y)};
            scene.uvs.push_back(t);
            if (colours) {
                const aiColor4D& c = m->mColors[0][v];
                scene.colours.push_back({channel(c.r), channel(c.g), channel(c.b), channel(c.a)});
            } else {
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
                ok = i < m->mNumVertices;
                corners.push_back({base + i, normalBase + i, colourBase + i, uvBase + i});
            }
            if (ok) addScenePolygon(scene, corners, uint32_t(g), !mirrored);
        }
    }

    void read() {
        groupOf.assign(std::max(1u, s->mNumMaterials), -1);
        scale = metresPerUnit(s);
        std::vector<std::pair<const aiNode*, aiMatrix4x4>> stack;
        if (s->mRootNode) stack.push_back({s->mRootNode, aiMatrix4x4()});
        size_t visits = 0;
        while (!stack.empty() && ++visits < 10000000) {
            auto [node, above] = stack.back();
            stack.pop_back();
            const aiMatrix4x4 world = above * node->mTransformation;
            for (unsigned i = 0; i < node->mNumMeshes; ++i)
                if (node->mMeshes[i] < s->mNumMeshes) mesh(s->mMeshes[node->mMeshes[i]], world);
            for (unsigned c = node->mNumChildren; c-- > 0;) stack.push_back({node->mChildren[c], world});
        }
        scene.useVertexColours = anyColours ? 1 : 0;
    }
};

}  // namespace

bool readAssimpScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    scene = Scene{};
    Assimp::Importer importer;
    const std::string ext = extensionOf(path);
    const unsigned flags = aiProcess_JoinIdenticalVertices | aiProcess_ValidateDataStructure |
                           aiProcess_SortByPType | aiProcess_FindInvalidData;
    const aiScene* s = importer.ReadFileFromMemory(bytes.data(), bytes.size(), flags, ext.c_str());
    if (!s || !s->mRootNode) {
        std::string why = importer.GetErrorString();
        report.fail(ReadStatus::Damaged, formatText(text::kImportDamaged, sjisName(why.substr(0, 200)).c_str()));
        return false;
    }
    Reader r{s, path, scene, 1, {}, {}, false};
    r.read();
    report.leave(LeftOut::Cameras, s->mNumCameras);
    report.leave(LeftOut::Lights, s->mNumLights);
    int64_t morphs = 0, uvSets = 0;
    for (unsigned i = 0; i < s->mNumMeshes; ++i) {
        morphs += s->mMeshes[i]->mNumAnimMeshes;
        uvSets += s->mMeshes[i]->GetNumUVChannels() > 1;
    }
    report.leave(LeftOut::MorphTargets, morphs);
    report.leave(LeftOut::UvSets, uvSets);
    int64_t motions = 0;
    for (unsigned i = 0; i < s->mNumAnimations; ++i) motions += 1;
    report.leave(LeftOut::NodeMotions, motions);
    return true;
}

// The module's entry (ztassimp.so), looked up by name by formats/assimp_module.cpp.
extern "C" __attribute__((visibility("default"))) bool ztReadAssimpScene(std::span<const uint8_t> bytes,
                                                                         const std::string& path, Scene& scene,
                                                                         ReadReport& report) {
    return readAssimpScene(bytes, path, scene, report);
}

}  // namespace zt
