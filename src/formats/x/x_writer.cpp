// The binary .x writer ("xof 0303bin 0032"): declarations of the templates it uses, the
// frames nested as their parents hold them with the meshes inside (MeshNormals,
// MeshTextureCoords, MeshVertexColors, a MeshMaterialList whose Materials are written inline
// with their TextureFilename, XSkinMeshHeader and SkinWeights), then AnimTicksPerSecond and
// the animation sets.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/byte_cursor.h"
#include "formats/x/x_mesh.h"

namespace zt {

namespace {

// 16-bit token ids of the binary .x format. kName, kString, kIntegerList and kFloatList are
// followed by a 32-bit count and that much data, kGuid by 16 bytes, kIntegerToken by one bare
// 32-bit value; the others stand alone.
enum : uint16_t {
    kName = 1, kString = 2, kGuid = 5, kIntegerList = 6, kFloatList = 7,
    kOBrace = 10, kCBrace = 11, kOBracket = 14, kCBracket = 15, kDot = 18, kSemicolon = 20,
    kTemplate = 31, kWord = 40, kDword = 41, kFloat = 42, kArray = 52, kLpstr = 49, kIntegerToken = 3,
};

// Turns calls into tokens appended to `w`. Nothing tracks nesting, so whoever calls open() or
// beginTemplate() must call close() too. `w` is public because faceList(), mesh() and string()
// write their payloads straight after a token.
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
        // `text` must hold 32 hex digits: `b` starts uninitialised and is filled only by the
        // digits found. Dashes and other characters are skipped without advancing `n`.
        token(kGuid);
        uint8_t b[16];
        int n = 0;
        for (const char* p = text; *p && n < 32; ++p) {
            const char c = *p;
            int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
            if (v < 0) continue;
            // An even digit sets the high half and clears the low one, an odd digit is or-ed in:
            // '3' then 'D' gives 0x30, then 0x3D.
            if (n % 2 == 0) b[n / 2] = uint8_t(v << 4); else b[n / 2] |= uint8_t(v);
            ++n;
        }
        // Reverses the first group of four bytes and the next two pairs, and leaves the last eight
        // as they are: 3D82AB5E goes out as 5E AB 82 3D.
        const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
        for (uint8_t i : order) w.u8(b[i]);
    }
    void integers(std::initializer_list<uint32_t> values) {
        token(kIntegerList);
        w.u32(uint32_t(values.size()));
        for (uint32_t v : values) w.u32(v);
    }
    void floats(const float* values, size_t n) {
        // The count is in floats, not bytes. The values are copied as they lie in memory, 4 bytes
        // each, which is the float size that the "0032" of the file header announces.
        token(kFloatList);
        w.u32(uint32_t(n));
        w.raw(values, n * sizeof(float));
    }
    // Opens an object without an instance name. material(), frame() and animationSet() write these
    // tokens themselves because a name has to go between the type and the brace.
    void open(std::string_view type) {
        name(type);
        token(kOBrace);
    }
    void close() { token(kCBrace); }

    // Template members.
    void member(uint16_t type, std::string_view member) {
        // This overload takes a primitive type, written as its own token; the next one takes the
        // name of another template, written as a name token.
        token(type);
        name(member);
        token(kSemicolon);
    }
    void member(std::string_view type, std::string_view member) {
        name(type);
        name(member);
        token(kSemicolon);
    }
    // `size` is the name of a count member, so that member has to be declared earlier in the same
    // template, as nVertices is before vertices.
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
    // Leaves the brace open for the members; the caller ends the template with close().
    void beginTemplate(std::string_view n, const char* id) {
        token(kTemplate);
        name(n);
        token(kOBrace);
        guid(id);
    }
    // Writes "[...]", which lets objects of every type be nested in the template's data. Templates
    // without it or a list of allowed types are closed to children.
    void openRestriction() {
        token(kOBracket);
        token(kDot);
        token(kDot);
        token(kDot);
        token(kCBracket);
    }
};

// Used both to declare Material and to name it in the restriction of MeshMaterialList; the two
// must stay equal.
constexpr const char* kMaterialGuid = "3D82AB4D-62DA-11CF-AB39-0020AF71E433";

// Each template comes after the ones it refers to. Data objects carry no member names, so the
// member order here is the contract for mesh(), material(), frame() and animationSet(): changing
// one side means changing the other.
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
    // Needed because mesh() nests normals, texture coordinates, colours, materials and skin data
    // inside the Mesh object.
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
    // A restricted template: only the listed type, given by name and GUID, may be nested, here the
    // inline materials.
    t.token(kOBracket);
    t.name("Material");
    t.guid(kMaterialGuid);
    t.token(kCBracket);
    t.close();
    t.beginTemplate("TextureFilename", "A42790E1-7810-11CF-8F52-0040333594A3");
    t.member(kLpstr, "filename");
    t.close();
    t.beginTemplate("IndexedColor", "1630B820-7842-11CF-8F52-0040333594A3");
    t.member(kDword, "index");
    t.member("ColorRGBA", "indexColor");
    t.close();
    t.beginTemplate("MeshVertexColors", "1630B821-7842-11CF-8F52-0040333594A3");
    t.member(kDword, "nVertexColors");
    t.array("IndexedColor", "vertexColors", "nVertexColors");
    t.close();
    t.beginTemplate("Matrix4x4", "F6F23F45-7686-11CF-8F52-0040333594A3");
    // Spelled out by hand because array() writes its size as a member name, while this size is the
    // literal 16.
    t.token(kArray);
    t.token(kFloat);
    t.name("matrix");
    t.token(kOBracket);
    t.w.u16(kIntegerToken);
    t.w.u32(16);
    t.token(kCBracket);
    t.token(kSemicolon);
    t.close();
    t.beginTemplate("FrameTransformMatrix", "F6F23F41-7686-11CF-8F52-0040333594A3");
    t.member("Matrix4x4", "frameMatrix");
    t.close();
    t.beginTemplate("Frame", "3D82AB46-62DA-11CF-AB39-0020AF71E433");
    t.openRestriction();
    t.close();
    t.beginTemplate("XSkinMeshHeader", "3CF169CE-FF7C-44AB-93C0-F78F62D172E2");
    t.member(kWord, "nMaxSkinWeightsPerVertex");
    t.member(kWord, "nMaxSkinWeightsPerFace");
    t.member(kWord, "nBones");
    t.close();
    t.beginTemplate("SkinWeights", "6F0D123B-BAD2-4167-A0D0-80224F25FABB");
    t.member(kLpstr, "transformNodeName");
    t.member(kDword, "nWeights");
    t.array(kDword, "vertexIndices", "nWeights");
    t.array(kFloat, "weights", "nWeights");
    t.member("Matrix4x4", "matrixOffset");
    t.close();
    t.beginTemplate("AnimTicksPerSecond", "9E415A43-7BA6-4A73-8743-B73D47E88476");
    t.member(kDword, "AnimTicksPerSecond");
    t.close();
    t.beginTemplate("FloatKeys", "10DD46A9-775B-11CF-8F52-0040333594A3");
    t.member(kDword, "nValues");
    t.array(kFloat, "values", "nValues");
    t.close();
    t.beginTemplate("TimedFloatKeys", "F406B180-7B3B-11CF-8F52-0040333594A3");
    t.member(kDword, "time");
    t.member("FloatKeys", "tfkeys");
    t.close();
    t.beginTemplate("AnimationKey", "10DD46A8-775B-11CF-8F52-0040333594A3");
    t.member(kDword, "keyType");
    t.member(kDword, "nKeys");
    t.array("TimedFloatKeys", "keys", "nKeys");
    t.close();
    t.beginTemplate("AnimationOptions", "E2BF56C0-840F-11CF-8F52-0040333594A3");
    t.member(kDword, "openclosed");
    t.member(kDword, "positionquality");
    t.close();
    t.beginTemplate("Animation", "3D82AB4F-62DA-11CF-AB39-0020AF71E433");
    t.openRestriction();
    t.close();
    t.beginTemplate("AnimationSet", "3D82AB50-62DA-11CF-AB39-0020AF71E433");
    t.token(kOBracket);
    t.name("Animation");
    t.guid("3D82AB4F-62DA-11CF-AB39-0020AF71E433");
    t.token(kCBracket);
    t.close();
}

// Counts are stored as 32-bit values, so a larger one would be cut by the casts when written.
bool fits32(size_t n) { return n <= 0xFFFFFFFFu; }

// Checks the tables of one mesh against each other.
bool meshExpressible(const XMeshPart& m) {
    const size_t vertices = m.vertexCount();
    // faceStart holds one entry more than there are faces, so even a mesh without faces needs the
    // single entry 0. faceList() relies on this when it subtracts 1 from the size.
    if (m.positions.size() % 3 || !fits32(vertices) || m.faceStart.empty() || m.faceStart[0] != 0) return false;
    // The sum is exactly the list length faceList() writes: two triangles have 6 corners and 3
    // starts, 9 in all, equal to 1 + 2 + 6.
    if (m.faceStart.back() != m.corners.size() || !fits32(m.corners.size() + m.faceStart.size())) return false;
    // Starts that begin at 0, never fall and end at corners.size() keep each face's range inside
    // `corners`. Equal neighbours, a face without corners, pass.
    for (size_t f = 0; f + 1 < m.faceStart.size(); ++f)
        if (m.faceStart[f + 1] < m.faceStart[f]) return false;
    for (uint32_t c : m.corners)
        if (c >= vertices) return false;
    // Normals have their own index per corner but share faceStart, so both corner tables must be
    // equally long.
    if (!m.normalCorners.empty()) {
        if (m.normalCorners.size() != m.corners.size() || m.normals.size() % 3) return false;
        for (uint32_t n : m.normalCorners)
            if (n >= m.normals.size() / 3) return false;
    }
    // An empty table means the mesh has no such data; otherwise it must cover each vertex, with 2
    // values for uvs and 4 for colours.
    if (!m.uvs.empty() && m.uvs.size() != 2 * vertices) return false;
    if (!m.colours.empty() && m.colours.size() != 4 * vertices) return false;
    if (!m.faceMaterials.empty() && m.materials.empty()) return false;
    // Only the indices are checked, not the length: mesh() gives material 0 to faces beyond the
    // end of the table.
    for (uint32_t a : m.faceMaterials)
        if (a >= m.materials.size()) return false;
    // Vertices and weights are parallel arrays. The range check also protects the perVertex
    // counters in mesh(), which are indexed by these values.
    for (const XSkin& s : m.skins) {
        if (s.vertices.size() != s.weights.size()) return false;
        for (uint32_t v : s.vertices)
            if (v >= vertices) return false;
    }
    return true;
}

// nFaces, then "n; corners" per face.
void faceList(TokenWriter& t, const std::vector<uint32_t>& start, const std::vector<uint32_t>& corners) {
    const size_t faces = start.size() - 1;
    t.token(kIntegerList);
    // The length covers the face count, one corner count per face and the corners. Starts {0, 3,
    // 6} give 9 values: 2, then 3 and three corners, twice.
    t.w.u32(uint32_t(1 + faces + corners.size()));
    t.w.u32(uint32_t(faces));
    for (size_t f = 0; f < faces; ++f) {
        t.w.u32(start[f + 1] - start[f]);
        for (uint32_t k = start[f]; k < start[f + 1]; ++k) t.w.u32(corners[k]);
    }
}

// For LPSTR members such as filename and transformNodeName. Unlike a name token, the string token
// is closed by a separator.
void string(TokenWriter& t, std::string_view s) {
    t.token(kString);
    t.w.u32(uint32_t(s.size()));
    t.w.text(s);
    t.token(kSemicolon);
}

void material(TokenWriter& t, const XMaterial& m) {
    t.name("Material");
    if (!m.name.empty()) t.name(m.name);
    t.token(kOBrace);
    // Eleven floats in the order of the Material template: faceColor (4), power (1), specularColor
    // (3), emissiveColor (3). One list may span several members.
    const float v[11] = {m.diffuse[0], m.diffuse[1], m.diffuse[2], m.diffuse[3], m.power,
                         m.specular[0], m.specular[1], m.specular[2],
                         m.emissive[0], m.emissive[1], m.emissive[2]};
    t.floats(v, 11);
    if (m.hasTexture) {
        t.open("TextureFilename");
        string(t, m.textureFile);
        t.close();
    }
    t.close();
}

// Does no checking of its own: the tables must have passed meshExpressible(). The Mesh members
// come first, in template order, and the optional child objects follow before the closing brace.
void mesh(TokenWriter& t, const XMeshPart& m) {
    const uint32_t n = uint32_t(m.vertexCount());
    t.open("Mesh");
    t.integers({n});
    t.floats(m.positions.data(), m.positions.size());
    faceList(t, m.faceStart, m.corners);
    if (!m.normalCorners.empty()) {
        t.open("MeshNormals");
        t.integers({uint32_t(m.normals.size() / 3)});
        t.floats(m.normals.data(), m.normals.size());
        // Passing the mesh's own faceStart gives each normal face the same corner count as its
        // mesh face.
        faceList(t, m.faceStart, m.normalCorners);
        t.close();
    }
    if (!m.uvs.empty()) {
        t.open("MeshTextureCoords");
        t.integers({n});
        t.floats(m.uvs.data(), m.uvs.size());
        t.close();
    }
    if (!m.colours.empty()) {
        t.open("MeshVertexColors");
        t.integers({n});
        // IndexedColor mixes a DWORD with floats, so each vertex needs an integer list and a float
        // list in turn.
        for (uint32_t v = 0; v < n; ++v) {
            t.integers({v});
            t.floats(&m.colours[size_t(v) * 4], 4);
        }
        t.close();
    }
    if (!m.materials.empty()) {
        const size_t faces = m.faceCount();
        t.open("MeshMaterialList");
        t.token(kIntegerList);
        // Two counts plus one index per face. With 1 material, 3 faces and no faceMaterials the
        // list is 5 long: 1, 3, 0, 0, 0.
        t.w.u32(uint32_t(2 + faces));
        t.w.u32(uint32_t(m.materials.size()));
        t.w.u32(uint32_t(faces));
        for (size_t f = 0; f < faces; ++f) t.w.u32(f < m.faceMaterials.size() ? m.faceMaterials[f] : 0);
        for (const XMaterial& mat : m.materials) material(t, mat);
        t.close();
    }
    if (!m.skins.empty()) {
        // The most bones of one vertex and of one face.
        std::vector<uint16_t> perVertex(n, 0);
        // Each listing of a vertex adds one, and the count stops at 65535 instead of wrapping,
        // since the addition is done in int.
        for (const XSkin& s : m.skins)
            for (uint32_t v : s.vertices) perVertex[v] = uint16_t(std::min(perVertex[v] + 1, 0xFFFF));
        uint32_t most = 0, mostPerFace = 0;
        for (uint16_t c : perVertex) most = std::max<uint32_t>(most, c);
        for (size_t f = 0; f + 1 < m.faceStart.size(); ++f) {
            uint32_t sum = 0;
            // Adds up the counts of the corners, so a bone moving several corners counts once for
            // each: corners with 2, 2 and 1 give 5.
            for (uint32_t k = m.faceStart[f]; k < m.faceStart[f + 1]; ++k) sum += perVertex[m.corners[k]];
            mostPerFace = std::max(mostPerFace, sum);
        }
        t.open("XSkinMeshHeader");
        // The template declares these members as WORD, hence the cut to 0xFFFF although they
        // travel in an integer list.
        t.integers({std::min<uint32_t>(most, 0xFFFF), std::min<uint32_t>(mostPerFace, 0xFFFF),
                    uint32_t(std::min<size_t>(m.skins.size(), 0xFFFF))});
        t.close();
        for (const XSkin& s : m.skins) {
            t.open("SkinWeights");
            string(t, s.frame);
            t.token(kIntegerList);
            t.w.u32(uint32_t(1 + s.vertices.size()));
            t.w.u32(uint32_t(s.vertices.size()));
            for (uint32_t v : s.vertices) t.w.u32(v);
            // weights and matrixOffset are adjacent float members, so they share one list: 5
            // weights and a 16-value matrix make 21 floats.
            std::vector<float> values(s.weights);
            values.insert(values.end(), s.offset.begin(), s.offset.end());
            t.floats(values.data(), values.size());
            t.close();
        }
    }
    t.close();
}

// Writes a frame with its matrix, its meshes and then its child frames, recursively. The recursion
// cannot loop because buildXFile() accepts only parents with a lower index than the child.
void frame(TokenWriter& t, const XMesh& x, size_t f, const std::vector<std::vector<size_t>>& children,
           const std::vector<std::vector<size_t>>& meshesOf, int depth) {
    t.name("Frame");
    t.name(x.frames[f].name);
    t.token(kOBrace);
    t.open("FrameTransformMatrix");
    t.floats(x.frames[f].matrix.data(), 16);
    t.close();
    for (size_t m : meshesOf[f]) mesh(t, x.meshes[m]);
    // Bounds the recursion. Roots have depth 0, so levels 0 to 128 are written and frames nested
    // deeper are left out together with their meshes.
    if (depth < 128)
        for (size_t c : children[f]) frame(t, x, c, children, meshesOf, depth + 1);
    t.close();
}

void animationSet(TokenWriter& t, const XAnimationSet& set) {
    t.name("AnimationSet");
    if (!set.name.empty()) t.name(set.name);
    t.token(kOBrace);
    for (const XAnimation& a : set.animations) {
        t.open("Animation");
        // A name alone in braces is a reference to an object, here the frame this animation moves.
        t.token(kOBrace);
        t.name(a.frame);
        t.token(kCBrace);
        for (const XAnimationKey& k : a.keys) {
            t.open("AnimationKey");
            t.integers({k.type, uint32_t(k.ticks.size())});
            for (size_t i = 0; i < k.ticks.size(); ++i) {
                // Each key is a TimedFloatKeys: the tick and the number of values, then the
                // values. With width 3, key 2 takes values[6] to values[8].
                t.integers({k.ticks[i], k.width});
                t.floats(&k.values[i * k.width], k.width);
            }
            t.close();
        }
        t.open("AnimationOptions");
        t.integers({a.open ? 1u : 0u, 1u});
        t.close();
        t.close();
    }
    t.close();
}


}  // namespace

// All checks come before the first byte is written and `out` is assigned last, so a false result
// leaves `out` untouched.
bool buildXFile(const XMesh& x, std::vector<uint8_t>& out) {
    bool anyFace = false;
    for (const XMeshPart& m : x.meshes) {
        if (!meshExpressible(m)) return false;
        if (m.faceCount() > 0) anyFace = true;
    }
    if (!anyFace) return false;
    // A parent must come before its child: frame 2 may name 0, 1 or a negative value, which makes
    // it a root. This rules out cycles, self-parenting and indices past the table.
    for (size_t f = 0; f < x.frames.size(); ++f)
        if (x.frames[f].parent >= int32_t(f)) return false;
    // Guarantees that animationSet() finds `width` values for each tick; 16 is the size of a whole
    // matrix key.
    for (const XAnimationSet& s : x.animationSets)
        for (const XAnimation& a : s.animations)
            for (const XAnimationKey& k : a.keys)
                if (k.values.size() != k.ticks.size() * k.width || k.width > 16) return false;

    // Inverts the parent and frame links once, so frame() need not search; children and meshes
    // keep their index order.
    std::vector<std::vector<size_t>> children(x.frames.size()), meshesOf(x.frames.size());
    std::vector<size_t> roots, topMeshes;
    for (size_t f = 0; f < x.frames.size(); ++f)
        (x.frames[f].parent >= 0 ? children[size_t(x.frames[f].parent)] : roots).push_back(f);
    for (size_t m = 0; m < x.meshes.size(); ++m) {
        const int32_t f = x.meshes[m].frame;
        // A negative frame puts the mesh at the top level of the file; an index past the frame
        // table refuses the whole model.
        if (f >= 0 && size_t(f) >= x.frames.size()) return false;
        (f >= 0 ? meshesOf[size_t(f)] : topMeshes).push_back(m);
    }

    TokenWriter t;
    size_t estimate = 2048;
    // Only a hint to avoid regrowth, not a limit. A mesh of 24 vertices and 36 corners adds 72 * 8
    // + 36 * 12 = 1008 bytes.
    for (const XMeshPart& m : x.meshes) estimate += m.positions.size() * 8 + m.corners.size() * 12;
    t.w.reserve(estimate);
    // The 16-byte signature must be the very first thing in the file, and the templates precede
    // the data that uses them.
    t.w.text("xof 0303bin 0032");
    writeTemplates(t);
    if (!x.animationSets.empty()) {
        t.open("AnimTicksPerSecond");
        t.integers({x.ticksPerSecond});
        t.close();
    }
    for (size_t m : topMeshes) mesh(t, x.meshes[m]);
    for (size_t f : roots) frame(t, x, f, children, meshesOf, 0);
    // Animation sets go last because they refer by name to frames written above.
    for (const XAnimationSet& s : x.animationSets) animationSet(t, s);
    out = t.w.take();
    return true;
}

}  // namespace zt
