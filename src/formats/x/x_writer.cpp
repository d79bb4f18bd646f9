// The binary .x writer ("xof 0303bin 0032"): declarations of the templates it uses, then one
// unnamed Mesh with MeshNormals (one normal per vertex), MeshTextureCoords and a
// MeshMaterialList whose Materials are written inline with their TextureFilename.
#include <cstring>
#include <string_view>

#include "base/byte_cursor.h"
#include "formats/x/x_mesh.h"

namespace zt {

namespace {

enum : uint16_t {
    kName = 1, kString = 2, kGuid = 5, kIntegerList = 6, kFloatList = 7,
    kOBrace = 10, kCBrace = 11, kOBracket = 14, kCBracket = 15, kDot = 18, kSemicolon = 20,
    kTemplate = 31, kDword = 41, kFloat = 42, kArray = 52, kLpstr = 49,
};

class TokenWriter {
public:
    ByteWriter w;

    void token(uint16_t t) { w.u16(t); }
    void name(std::string_view s) {
        token(kName);
        w.u32(uint32_t(s.size()));
        w.text(s);
    }
    // "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX": Data1, Data2, Data3 little-endian, Data4 as bytes.
    void guid(const char* text) {
        token(kGuid);
        uint8_t b[16];
        int n = 0;
        for (const char* p = text; *p && n < 32; ++p) {
            const char c = *p;
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) continue;
            if (n % 2 == 0) b[n / 2] = uint8_t(v << 4); else b[n / 2] |= uint8_t(v);
            ++n;
        }
        const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (uint8_t i : order) w.u8(b[i]);
    }
    void integers(std::initializer_list<uint32_t> values) {
        token(kIntegerList);
        w.u32(uint32_t(values.size()));
        for (uint32_t v : values) w.u32(v);
    }
    void floats(const float* values, size_t n) {
        token(kFloatList);
        w.u32(uint32_t(n));
        w.raw(values, n * sizeof(float));
    }
    void open(std::string_view type) {
        name(type);
        token(kOBrace);
    }
    void close() { token(kCBrace); }

    // Template members.
    void member(uint16_t type, std::string_view member) {
        token(type);
        name(member);
        token(kSemicolon);
    }
    void member(std::string_view type, std::string_view member) {
        name(type);
        name(member);
        token(kSemicolon);
    }
    void array(std::string_view type, std::string_view member, std::string_view size) {
        token(kArray);
        name(type);
        name(member);
        token(kOBracket);
        name(size);
        token(kCBracket);
        token(kSemicolon);
    }
    void array(uint16_t type, std::string_view member, std::string_view size) {
        token(kArray);
        token(type);
        name(member);
        token(kOBracket);
        name(size);
        token(kCBracket);
        token(kSemicolon);
    }
    void beginTemplate(std::string_view n, const char* id) {
        token(kTemplate);
        name(n);
        token(kOBrace);
        guid(id);
    }
    void openRestriction() {
        token(kOBracket);
        token(kDot);
        token(kDot);
        token(kDot);
        token(kCBracket);
    }
};

constexpr const char* kMaterialGuid = "3D82AB4D-62DA-11CF-AB39-0020AF71E433";

void writeTemplates(TokenWriter& t) {
    t.beginTemplate("Vector", "3D82AB5E-62DA-11CF-AB39-0020AF71E433");
    t.member(kFloat, "x");
    t.member(kFloat, "y");
    t.member(kFloat, "z");
    t.close();
    t.beginTemplate("MeshFace", "3D82AB5F-62DA-11CF-AB39-0020AF71E433");
    t.member(kDword, "nFaceVertexIndices");
    t.array(kDword, "faceVertexIndices", "nFaceVertexIndices");
    t.close();
    t.beginTemplate("Mesh", "3D82AB44-62DA-11CF-AB39-0020AF71E433");
    t.member(kDword, "nVertices");
    t.array("Vector", "vertices", "nVertices");
    t.member(kDword, "nFaces");
    t.array("MeshFace", "faces", "nFaces");
    t.openRestriction();
    t.close();
    t.beginTemplate("MeshNormals", "F6F23F43-7686-11CF-8F52-0040333594A3");
    t.member(kDword, "nNormals");
    t.array("Vector", "normals", "nNormals");
    t.member(kDword, "nFaceNormals");
    t.array("MeshFace", "faceNormals", "nFaceNormals");
    t.close();
    t.beginTemplate("Coords2d", "F6F23F44-7686-11CF-8F52-0040333594A3");
    t.member(kFloat, "u");
    t.member(kFloat, "v");
    t.close();
    t.beginTemplate("MeshTextureCoords", "F6F23F40-7686-11CF-8F52-0040333594A3");
    t.member(kDword, "nTextureCoords");
    t.array("Coords2d", "textureCoords", "nTextureCoords");
    t.close();
    t.beginTemplate("ColorRGBA", "35FF44E0-6C7C-11CF-8F52-0040333594A3");
    t.member(kFloat, "red");
    t.member(kFloat, "green");
    t.member(kFloat, "blue");
    t.member(kFloat, "alpha");
    t.close();
    t.beginTemplate("ColorRGB", "D3E16E81-7835-11CF-8F52-0040333594A3");
    t.member(kFloat, "red");
    t.member(kFloat, "green");
    t.member(kFloat, "blue");
    t.close();
    t.beginTemplate("Material", kMaterialGuid);
    t.member("ColorRGBA", "faceColor");
    t.member(kFloat, "power");
    t.member("ColorRGB", "specularColor");
    t.member("ColorRGB", "emissiveColor");
    t.openRestriction();
    t.close();
    t.beginTemplate("MeshMaterialList", "F6F23F42-7686-11CF-8F52-0040333594A3");
    t.member(kDword, "nMaterials");
    t.member(kDword, "nFaceIndexes");
    t.array(kDword, "faceIndexes", "nFaceIndexes");
    t.token(kOBracket);
    t.name("Material");
    t.guid(kMaterialGuid);
    t.token(kCBracket);
    t.close();
    t.beginTemplate("TextureFilename", "A42790E1-7810-11CF-8F52-0040333594A3");
    t.member(kLpstr, "filename");
    t.close();
}

// nFaces, then "3; a, b, c" per triangle.
void faceList(TokenWriter& t, const std::vector<uint32_t>& indices) {
    const uint32_t faces = uint32_t(indices.size() / 3);
    t.token(kIntegerList);
    t.w.u32(1 + 4 * faces);
    t.w.u32(faces);
    for (uint32_t f = 0; f < faces; ++f) {
        t.w.u32(3);
        t.w.u32(indices[3 * f]);
        t.w.u32(indices[3 * f + 1]);
        t.w.u32(indices[3 * f + 2]);
    }
}

}  // namespace

bool buildXFile(const std::vector<XVertex>& vertices, const std::vector<uint32_t>& indices,
                const std::vector<uint32_t>& attributes, const std::vector<XMaterial>& materials,
                std::vector<uint8_t>& out) {
    const size_t faces = indices.size() / 3;
    if (faces == 0 || indices.size() % 3 || vertices.empty() || materials.empty()) return false;
    if (faces > (0xFFFFFFFFu - 2) / 4 || vertices.size() > 0xFFFFFFFFu / 3) return false;
    for (uint32_t i : indices)
        if (i >= vertices.size()) return false;
    for (uint32_t a : attributes)
        if (a >= materials.size()) return false;

    TokenWriter t;
    t.w.reserve(1024 + vertices.size() * 36 + faces * 36);
    t.w.text("xof 0303bin 0032");
    writeTemplates(t);

    const uint32_t n = uint32_t(vertices.size());
    std::vector<float> values(size_t(n) * 3);
    auto gather = [&](size_t offset, size_t width) {
        values.resize(size_t(n) * width);
        for (size_t i = 0; i < n; ++i)
            std::memcpy(&values[i * width], reinterpret_cast<const float*>(&vertices[i]) + offset, width * sizeof(float));
        t.floats(values.data(), values.size());
    };

    t.open("Mesh");
    t.integers({n});
    gather(0, 3);
    faceList(t, indices);

    t.open("MeshNormals");
    t.integers({n});
    gather(3, 3);
    faceList(t, indices);
    t.close();

    t.open("MeshTextureCoords");
    t.integers({n});
    gather(6, 2);
    t.close();

    t.open("MeshMaterialList");
    t.token(kIntegerList);
    t.w.u32(uint32_t(2 + faces));
    t.w.u32(uint32_t(materials.size()));
    t.w.u32(uint32_t(faces));
    for (size_t f = 0; f < faces; ++f) t.w.u32(f < attributes.size() ? attributes[f] : 0);
    for (const XMaterial& m : materials) {
        t.open("Material");
        const float v[11] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power,
                             m.specular[0], m.specular[1], m.specular[2],
                             m.emissive[0], m.emissive[1], m.emissive[2]};
        t.floats(v, 11);
        if (m.hasTexture) {
            t.open("TextureFilename");
            t.token(kString);
            t.w.u32(uint32_t(m.textureFile.size()));
            t.w.text(m.textureFile);
            t.token(kSemicolon);
            t.close();
        }
        t.close();
    }
    t.close();
    t.close();
    out = t.w.take();
    return true;
}

}  // namespace zt
