// The binary FBX reader: the corpus's FBX files give the record the assimp path gives, and
// small written files show the layouts it takes (deflated arrays, 64-bit offsets, indexed
// layers) and the damaged tables it refuses.
#include <gtest/gtest.h>

#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "base/text_catalogue.h"
#include "formats/assimp_reader.h"
#include "formats/export_scene.h"
#include "formats/fbx_reader.h"
#include "formats/import_scene.h"
#include "formats/ztp/ztp.h"
#include "image/png_writer.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/transform.h"
#include "posed_vertices.h"
#include "scene_fixtures.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

// One range over the x, y and z values together, not one per axis: vertices (0, 5, 1) and (2, 9,
// 1) give 9 - 0 = 9. A model with no positions or a single repeated value falls to 1e-6, so
// tolerances scaled by the result stay above zero.
float extent(const Model3& m) {
    float lo = 1e30f, hi = -1e30f;
    for (int v = 0; v < m.positionCount; ++v)
        for (float c : {m.positions[size_t(v)].x, m.positions[size_t(v)].y, m.positions[size_t(v)].z})
            lo = std::min(lo, c), hi = std::max(hi, c);
    return std::max(hi - lo, 1e-6f);
}

// The largest difference along one axis, not the straight-line length: (1, 2, 3) against (1, 2.5,
// 2) gives 1.
float distance(Vec3 a, Vec3 b) { return std::max({std::fabs(a.x - b.x), std::fabs(a.y - b.y), std::fabs(a.z - b.z)}); }

// Compares the two records element by element, so vertices, faces, groups and bones must come in
// the same order, not just describe the same shape. A failed ASSERT leaves only this function; the
// calling test carries on after it.
void expectSameRecord(const Model3& a, const Model3& b) {
    // Position tolerance follows the size of the reference record b: a model 100 across may differ
    // by 0.001 on an axis.
    const float size = extent(b), tolerance = 1e-5f * size;
    // These counts must agree before anything else runs, since the loops below index both records
    // by a's counts.
    ASSERT_EQ(a.positionCount, b.positionCount);
    ASSERT_EQ(a.faceCount, b.faceCount);
    ASSERT_EQ(a.groupCount, b.groupCount);
    ASSERT_EQ(a.textureCount, b.textureCount);
    ASSERT_EQ(a.boneCount, b.boneCount);
    ASSERT_EQ(a.motionCount, b.motionCount);
    // Differences here are reported without stopping, which is why the loops over normals,
    // coordinates and colours run only to the smaller of the two counts.
    EXPECT_EQ(a.normalCount, b.normalCount);
    EXPECT_EQ(a.uvCount, b.uvCount);
    EXPECT_EQ(a.colourCount, b.colourCount);
    // One budget of five messages shared by the vertex and face loops. It rises only when a
    // comparison has already failed, because it stands last in each && chain; a badly wrong model
    // then prints five lines rather than thousands.
    int far = 0;
    for (int v = 0; v < a.positionCount; ++v)
        if (distance(a.positions[size_t(v)], b.positions[size_t(v)]) > tolerance && far++ < 5)
            ADD_FAILURE() << "position " << v;
    // Normals get a fixed tolerance, as their components do not grow with the model the way
    // positions do.
    for (int v = 0; v < std::min(a.normalCount, b.normalCount); ++v)
        if (distance(a.normals[size_t(v)], b.normals[size_t(v)]) > 1e-4f && far++ < 5) ADD_FAILURE() << "normal " << v;
    for (int v = 0; v < std::min(a.uvCount, b.uvCount); ++v)
        if ((std::fabs(a.uvs[size_t(v)].u - b.uvs[size_t(v)].u) > 1e-5f || std::fabs(a.uvs[size_t(v)].v - b.uvs[size_t(v)].v) > 1e-5f) &&
            far++ < 5)
            ADD_FAILURE() << "uv " << v;
    for (int v = 0; v < std::min(a.colourCount, b.colourCount); ++v) {
        const Colour4 x = a.colours[size_t(v)], y = b.colours[size_t(v)];
        if ((x.r != y.r || x.g != y.g || x.b != y.b || x.a != y.a) && far++ < 5) ADD_FAILURE() << "colour " << v;
    }
    for (int f = 0; f < a.faceCount; ++f) {
        const Face &x = a.faces[size_t(f)], &y = b.faces[size_t(f)];
        // Corner counts are compared first, so the loop below may use x's count for both faces; it
        // stops at the first corner that differs.
        bool same = x.kind == y.kind && x.cornerCount == y.cornerCount && x.group == y.group;
        for (int k = 0; same && k < x.cornerCount; ++k)
            same = x.corners[size_t(k)].position == y.corners[size_t(k)].position && x.corners[size_t(k)].uv == y.corners[size_t(k)].uv &&
                   x.corners[size_t(k)].normal == y.corners[size_t(k)].normal;
        if (!same && far++ < 5) ADD_FAILURE() << "face " << f;
    }
    for (int g = 0; g < a.groupCount; ++g) {
        SCOPED_TRACE("group " + std::to_string(g));
        EXPECT_EQ(a.groups[size_t(g)].name.view(), b.groups[size_t(g)].name.view());
        EXPECT_EQ(a.groups[size_t(g)].colour, b.groups[size_t(g)].colour);
        EXPECT_EQ(a.groups[size_t(g)].texture, b.groups[size_t(g)].texture);
        EXPECT_EQ(a.groups[size_t(g)].specularEnabled, b.groups[size_t(g)].specularEnabled);
    }
    for (int t = 0; t < a.textureCount; ++t) EXPECT_EQ(a.textures[size_t(t)].name.view(), b.textures[size_t(t)].name.view());
    for (int bone = 0; bone < a.boneCount; ++bone) {
        SCOPED_TRACE("bone " + std::to_string(bone));
        EXPECT_EQ(a.bones[size_t(bone)].name.view(), b.bones[size_t(bone)].name.view());
        EXPECT_EQ(a.bones[size_t(bone)].parent, b.bones[size_t(bone)].parent);
    }
    for (int mo = 0; mo < a.motionCount; ++mo) {
        SCOPED_TRACE("motion " + std::to_string(mo));
        EXPECT_EQ(a.motions[size_t(mo)].length, b.motions[size_t(mo)].length);
        EXPECT_EQ(a.motions[size_t(mo)].name.view(), b.motions[size_t(mo)].name.view());
        const int length = a.motions[size_t(mo)].length;
        // Samples the motion at its ends and quarters: a length of 60 gives frames 0, 15, 30, 45
        // and 59. Very short motions simply repeat frames.
        for (int frame : {0, length / 4, length / 2, 3 * length / 4, length - 1}) {
            // Motions are judged by where they put the vertices, so two records may hold their
            // bone data differently and still pass if the posed shape agrees.
            const std::vector<Vec3> pa = posedVertices(a, mo, frame), pb = posedVertices(b, mo, frame);
            float worst = 0;
            for (size_t v = 0; v < pa.size(); ++v) worst = std::max(worst, distance(pa[v], pb[v]));
            // Ten times looser than the tolerance for the unposed positions, leaving room for
            // rounding in the posing arithmetic. Only the worst vertex of the frame is reported.
            EXPECT_LT(worst, 1e-4f * size) << "frame " << frame;
        }
    }
}

// Reads each corpus file twice from the same bytes, once with each reader, and holds the two
// models against each other. The test is skipped, not failed, where the corpus folder is absent.
TEST(FbxReader, CorpusFilesGiveTheRecordOfTheAssimpPath) {
    const fs::path root = fs::path(corpusDir()) / "import" / "fbx";
    if (!fs::is_directory(root)) GTEST_SKIP() << "corpus folder " << root << " not found";
    int files = 0;
    for (const auto& e : fs::directory_iterator(root)) {
        if (e.path().extension() != ".fbx") continue;
        ++files;
        const std::string path = e.path().string();
        SCOPED_TRACE(path);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readWholeFile(path, bytes));
        // The file must be one the own reader claims; otherwise the comparison below would say
        // nothing about it.
        ASSERT_TRUE(isOwnFbx(bytes));
        Library own, ref;
        // Each reader fills slot 0 of its own library, so the two results share no state.
        resetSlot(own.table, 0, SlotCapacity::grown);
        resetSlot(ref.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(readSceneBytes(own, 0, bytes, path, readOwnFbxScene)) << own.report.detail;
        ASSERT_TRUE(readSceneBytes(ref, 0, bytes, path, readAssimpScene)) << ref.report.detail;
        expectSameRecord(*own.table.model(0), *ref.table.model(0));
        // Unskinned meshes are placed in floats as assimp places them: the same saved bytes.
        if (ref.table.model(0)->boneCount <= 2) {  // the record's own two bones: no skin
            // The process id in the folder name keeps test processes running at the same time from
            // overwriting each other's files.
            const fs::path dir = fs::temp_directory_path() / ("zt_fbx_" + std::to_string(::getpid()));
            fs::create_directories(dir);
            const std::string a = (dir / "own.ZTP").string(), b = (dir / "ref.ZTP").string();
            // Going through the saved form also compares what expectSameRecord passes over or
            // accepts within a tolerance, since here each byte has to match.
            ASSERT_TRUE(writeZtp(own.table.model(0), a));
            ASSERT_TRUE(writeZtp(ref.table.model(0), b));
            std::vector<uint8_t> x, y;
            ASSERT_TRUE(readWholeFile(a, x) && readWholeFile(b, y));
            EXPECT_TRUE(x == y) << "saved ZTP differs";
            fs::remove_all(dir);
        }
        // Both readers must also report the same losses: what one leaves out and counts, the other
        // has to count alike.
        for (int k = 0; k < kLeftOutKinds; ++k)
            EXPECT_EQ(own.report.leftOut[size_t(k)].dropped, ref.report.leftOut[size_t(k)].dropped) << "left out kind " << k;
    }
    // Pins the size of the corpus, so a missing file cannot pass unnoticed. Adding or removing an
    // .fbx file there means changing this number.
    EXPECT_EQ(files, 4);
}

// A writer of small binary FBX files: records with typed properties and arrays, raw or deflated.
struct FbxNode {
    std::string name;
    // Each entry is already encoded as the file stores it, type letter first and payload after, so
    // writeNode only has to add up sizes and append bytes.
    std::vector<std::vector<uint8_t>> properties;
    std::vector<FbxNode> children;

    template <class T>
    static std::vector<uint8_t> scalar(char type, T v) {
        // The payload is the value's own memory, sizeof(T) bytes after the letter, so letter and T
        // must agree: 'I' with an int32_t gives 5 bytes, 'L' with an int64_t gives 9. The bytes
        // keep the host's order, which fits the format's little-endian numbers on a little-endian
        // machine.
        std::vector<uint8_t> out{uint8_t(type)};
        out.resize(1 + sizeof v);
        std::memcpy(out.data() + 1, &v, sizeof v);
        return out;
    }
    // The short builders append one property and return the node itself, so the order of the
    // chained calls is the order of properties in the file. They return an lvalue reference, which
    // is why callers wrap a finished chain in std::move to avoid a copy.
    FbxNode& i(int32_t v) { properties.push_back(scalar('I', v)); return *this; }
    FbxNode& l(int64_t v) { properties.push_back(scalar('L', v)); return *this; }
    FbxNode& d(double v) { properties.push_back(scalar('D', v)); return *this; }
    FbxNode& s(std::string_view v) {
        // Stored as the letter, a four-byte length and the characters, with no terminator. The
        // length comes from the view, so a zero byte inside the text survives as long as the
        // caller passes a sized string.
        std::vector<uint8_t> out{'S'};
        const uint32_t n = uint32_t(v.size());
        out.resize(5);
        std::memcpy(out.data() + 1, &n, 4);
        out.insert(out.end(), v.begin(), v.end());
        properties.push_back(out);
        return *this;
    }
    // An array property; `count` other than the data's stands for a damaged header.
    template <class T>
    FbxNode& array(char type, const std::vector<T>& v, bool deflate, int64_t count = -1) {
        std::vector<uint8_t> raw(v.size() * sizeof(T));
        // An empty vector may have a null data pointer, which memcpy must not be given even for
        // zero bytes.
        if (!raw.empty()) std::memcpy(raw.data(), v.data(), raw.size());
        std::vector<uint8_t> stored = raw;
        if (deflate) {
            // compress needs a buffer of the worst-case size and writes the real length back into
            // n; the second resize cuts the buffer to it.
            uLongf n = compressBound(uLong(raw.size()));
            stored.resize(n);
            compress(stored.data(), &n, raw.data(), uLong(raw.size()));
            stored.resize(n);
        }
        std::vector<uint8_t> out{uint8_t(type)};
        // The header is element count, encoding flag and stored byte length. Twelve raw doubles
        // give {12, 0, 96}. An overriding count changes only the first field, so the byte length
        // still matches the data that follows.
        const uint32_t head[3] = {uint32_t(count >= 0 ? count : int64_t(v.size())), deflate ? 1u : 0u, uint32_t(stored.size())};
        // One type letter plus the twelve header bytes. The damaged-stream test steps over the
        // same 13 bytes to find the start of the data.
        out.resize(13);
        std::memcpy(out.data() + 1, head, 12);
        out.insert(out.end(), stored.begin(), stored.end());
        properties.push_back(out);
        return *this;
    }
    FbxNode& add(FbxNode n) { children.push_back(std::move(n)); return *this; }
};

FbxNode node(std::string name) { return FbxNode{std::move(name), {}, {}}; }

// An entry of a Properties70 list: four strings (name, type, an empty one, flags) and then the
// values as doubles. {1, 2, 3} therefore makes seven properties. Entries with integer values, such
// as RotationOrder or the KTime spans, cannot use it and are built by hand.
FbxNode p70(std::string name, std::string type, std::vector<double> values) {
    FbxNode p = node("P");
    p.s(name).s(type).s("").s("A");
    for (double v : values) p.d(v);
    return p;
}

// Appends the lowest byte first whatever the host's order: 0x0102 in the narrow form becomes 02 01
// 00 00. The narrow form drops the upper 32 bits.
void put(std::vector<uint8_t>& out, uint64_t v, bool wide) {
    const size_t n = wide ? 8 : 4;
    for (size_t k = 0; k < n; ++k) out.push_back(uint8_t(v >> (8 * k)));
}

// Appends one record and, by recursion, its children. The end offsets count from the start of the
// file, so out must already hold everything that precedes the record; writing into a separate
// buffer and joining later would make them wrong.
void writeNode(std::vector<uint8_t>& out, const FbxNode& n, bool wide) {
    const size_t at = out.size();
    size_t length = 0;
    for (const auto& p : n.properties) length += p.size();
    // Placeholder for the end offset, which is unknown until the children are written; it is
    // filled in at the bottom.
    put(out, 0, wide);
    put(out, n.properties.size(), wide);
    put(out, length, wide);
    // The name's length takes a single byte, so names must stay within 255 characters.
    out.push_back(uint8_t(n.name.size()));
    out.insert(out.end(), n.name.begin(), n.name.end());
    for (const auto& p : n.properties) out.insert(out.end(), p.begin(), p.end());
    for (const FbxNode& c : n.children) writeNode(out, c, wide);
    // A list of children is closed by an empty record: three zero fields and a zero name length,
    // so 3 * 8 + 1 = 25 bytes wide or 3 * 4 + 1 = 13 narrow. Records without children get none.
    if (!n.children.empty()) out.resize(out.size() + (wide ? 25 : 13), 0);
    // Taken after the closing empty record, so the offset points at the next sibling.
    const uint64_t end = out.size();
    for (size_t k = 0; k < (wide ? 8u : 4u); ++k) out[at + k] = uint8_t(end >> (8 * k));
}

// The signature of 20 characters, three more bytes and the four-byte version make 27 bytes, so the
// first record starts at offset 27. The damage test overwrites bytes at that place and depends on
// this.
std::vector<uint8_t> fbxFile(uint32_t version, const std::vector<FbxNode>& top) {
    const std::string magic = "Kaydara FBX Binary  ";
    std::vector<uint8_t> out(magic.begin(), magic.end());
    out.insert(out.end(), {0x00, 0x1A, 0x00});
    for (int k = 0; k < 4; ++k) out.push_back(uint8_t(version >> (8 * k)));
    // From version 7500 the three fields of a record head are 64 bits wide; this one flag must
    // reach each record and each closing empty record.
    const bool wide = version >= 7500;
    for (const FbxNode& n : top) writeNode(out, n, wide);
    // The top-level list is closed by an empty record in the same way as a list of children.
    out.resize(out.size() + (wide ? 25 : 13), 0);
    out.resize(out.size() + 160, 0);  // the footer
    return out;
}

// Switches for quadFbx. The defaults describe a plain, raw, 32-bit file; each test turns on just
// the feature it is about, and the options can be combined.
struct QuadOptions {
    uint32_t version = 7400;
    bool deflate = false;
    int32_t lastIndex = -4;  // the quad's closing corner (~3)
    bool embedded = false;   // a diffuse texture whose image the file holds
    bool geometric = false;  // the model's geometry moved and turned apart from the model
    bool pivots = false;     // every part of the model's transform, in another rotation order
    bool animated = false;   // the model turned about z by a one-second stack of three keys
    std::vector<fixture::NamedInfluence> skin;  // clusters, each of control point 0, on limbs by name
};

// A quad of a red material, moved by its model, its texture coordinates indexed.
std::vector<uint8_t> quadFbx(const QuadOptions& o) {
    // Objects refer to each other by number in Connections, so the ids must stay distinct: 100
    // geometry, 200 model, 300 material, 400 texture, 500 video, 600 to 605 animation, 700 on
    // limbs, 800 skin, 900 on clusters. Id 0 stands for the scene's root.
    FbxNode geometry = node("Geometry");
    // The object name and its class are joined by the bytes 0 and 1. The explicit length (4 + 2 +
    // 8 = 14) is needed because a plain literal would end at the zero byte; it has to change along
    // with the text.
    geometry.l(100).s(std::string("Quad\0\1Geometry", 14)).s("Mesh");
    geometry.add(std::move(node("Vertices").array<double>('d', {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}, o.deflate)));
    // The last corner of a polygon is stored as its bitwise complement, which marks the end: 0, 1,
    // 2, ~3 is one quad.
    geometry.add(std::move(node("PolygonVertexIndex").array<int32_t>('i', {0, 1, 2, o.lastIndex}, o.deflate)));
    FbxNode uv = node("LayerElementUV");
    uv.i(0);
    uv.add(std::move(node("MappingInformationType").s("ByPolygonVertex")));
    uv.add(std::move(node("ReferenceInformationType").s("IndexToDirect")));
    uv.add(std::move(node("UV").array<double>('d', {0.25, 0.5, 0.75, 0.125}, o.deflate)));
    // Two coordinates serve four corners: corners 0 and 2 take the second, (0.75, 0.125), corners
    // 1 and 3 the first, (0.25, 0.5). A reader that ignored the indices would run out of
    // coordinates.
    uv.add(std::move(node("UVIndex").array<int32_t>('i', {1, 0, 1, 0}, o.deflate)));
    geometry.add(std::move(uv));
    FbxNode materials = node("LayerElementMaterial");
    materials.i(0);
    materials.add(std::move(node("MappingInformationType").s("AllSame")));
    materials.add(std::move(node("ReferenceInformationType").s("IndexToDirect")));
    materials.add(std::move(node("Materials").array<int32_t>('i', {0}, o.deflate)));
    geometry.add(std::move(materials));
    // The layer lists which elements belong to it by type and number; the 0 in TypedIndex matches
    // the 0 each element carries as its own first property.
    FbxNode layer = node("Layer");
    layer.i(0);
    for (const char* type : {"LayerElementUV", "LayerElementMaterial"}) {
        FbxNode ref = node("LayerElement");
        ref.add(std::move(node("Type").s(type))).add(std::move(node("TypedIndex").i(0)));
        layer.add(std::move(ref));
    }
    geometry.add(std::move(layer));
    FbxNode model = node("Model");
    model.l(200).s(std::string("Quad\0\1Model", 11)).s("Mesh");
    FbxNode modelProps = node("Properties70");
    modelProps.add(p70("Lcl Translation", "Lcl Translation", {1, 2, 3}));
    if (o.pivots) {
        // The parts all differ from their neutral values, so leaving one out or applying them in
        // the wrong order moves the quad and shows up against assimp's result.
        modelProps.add(p70("RotationOffset", "Vector3D", {0.1, 0, 0}));
        modelProps.add(p70("RotationPivot", "Vector3D", {0.5, 0.5, 0}));
        modelProps.add(p70("PreRotation", "Vector3D", {0, 0, 30}));
        modelProps.add(p70("Lcl Rotation", "Lcl Rotation", {20, 45, 10}));
        modelProps.add(p70("PostRotation", "Vector3D", {10, 0, 0}));
        modelProps.add(p70("ScalingOffset", "Vector3D", {0, 0.2, 0}));
        modelProps.add(p70("ScalingPivot", "Vector3D", {0.5, 0, 0}));
        modelProps.add(p70("Lcl Scaling", "Lcl Scaling", {2, 1, 1}));
        FbxNode order = node("P");
        // Written by hand because the order is an integer, while p70 writes doubles.
        order.s("RotationOrder").s("enum").s("").s("").i(3);
        modelProps.add(std::move(order));
    }
    if (o.geometric) {
        modelProps.add(p70("GeometricTranslation", "Vector3D", {0, 0, 5}));
        modelProps.add(p70("GeometricRotation", "Vector3D", {0, 90, 0}));
    }
    model.add(std::move(modelProps));
    FbxNode material = node("Material");
    material.l(300).s(std::string("Red\0\1Material", 13)).s("");
    material.add(std::move(node("Properties70").add(p70("DiffuseColor", "Color", {1, 0, 0}))));
    FbxNode objects = node("Objects");
    objects.add(std::move(geometry)).add(std::move(model)).add(std::move(material));
    FbxNode links = node("Connections");
    if (o.embedded) {
        // Four pixels, two by two, as red, green, blue and white; encoded below so that the file
        // holds a real PNG.
        const uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
        std::vector<uint8_t> png;
        encodePng(rgba, 2, 2, png);
        FbxNode texture = node("Texture");
        texture.l(400).s(std::string("Tex\0\1Texture", 12)).s("");
        texture.add(std::move(node("FileName").s("C:\\maps\\checker.png")));
        texture.add(std::move(node("RelativeFilename").s("maps\\checker.png")));
        FbxNode video = node("Video");
        video.l(500).s(std::string("Tex\0\1Video", 10)).s("Clip");
        video.add(std::move(node("RelativeFilename").s("maps\\checker.png")));
        FbxNode content = node("Content");
        // Raw bytes have the same shape as a string property, a letter and a four-byte length, but
        // with the letter 'R', which the builders do not offer.
        std::vector<uint8_t> raw{'R'};
        const uint32_t n = uint32_t(png.size());
        raw.resize(5);
        std::memcpy(raw.data() + 1, &n, 4);
        raw.insert(raw.end(), png.begin(), png.end());
        content.properties.push_back(raw);
        video.add(std::move(content));
        objects.add(std::move(texture)).add(std::move(video));
        // In a link the child comes first. "OP" ties it to a named property of the parent, here
        // the material's DiffuseColor; "OO" ties object to object, here the image data to its
        // texture.
        links.add(std::move(node("C").s("OP").l(400).l(300).s("DiffuseColor")));
        links.add(std::move(node("C").s("OO").l(500).l(400)));
    }
    if (o.animated) {
        // The length of a second in the file's time units. The key times below are 0, half of it
        // and the whole.
        const int64_t second = 46186158000;
        FbxNode stack = node("AnimationStack");
        stack.l(600).s(std::string("Take\0\1AnimStack", 15)).s("");
        FbxNode span = node("Properties70");
        for (auto [name, at] : {std::pair{"LocalStart", int64_t(0)}, std::pair{"LocalStop", second}}) {
            FbxNode t = node("P");
            t.s(name).s("KTime").s("Time").s("").l(at);
            span.add(std::move(t));
        }
        stack.add(std::move(span));
        FbxNode layer = node("AnimationLayer");
        layer.l(601).s(std::string("Base\0\1AnimLayer", 15)).s("");
        layer.add(node("Properties70").add(p70("Weight", "Number", {100})));
        FbxNode curveNode = node("AnimationCurveNode");
        curveNode.l(602).s(std::string("R\0\1AnimCurveNode", 16)).s("");
        FbxNode defaults = node("Properties70");
        for (const char* axis : {"d|X", "d|Y", "d|Z"}) defaults.add(p70(axis, "Number", {0}));
        curveNode.add(std::move(defaults));
        objects.add(std::move(stack)).add(std::move(layer)).add(std::move(curveNode));
        // One row per axis, x, y, z. Only z moves: up to 90 degrees at half a second, back to 45
        // at the end, so a reader that looked at the first and last key alone would miss the peak.
        const std::vector<float> values[3] = {{0, 0, 0}, {0, 0, 0}, {0, 90, 45}};
        for (int axis = 0; axis < 3; ++axis) {
            FbxNode curve = node("AnimationCurve");
            curve.l(603 + axis).s(std::string("\0\1AnimCurve", 11)).s("");
            curve.add(std::move(node("KeyTime").array<int64_t>('l', {0, second / 2, second}, o.deflate)));
            curve.add(std::move(node("KeyValueFloat").array<float>('f', values[axis], o.deflate)));
            objects.add(std::move(curve));
            links.add(std::move(node("C").s("OP").l(603 + axis).l(602).s(axis == 0 ? "d|X" : axis == 1 ? "d|Y" : "d|Z")));
        }
        // Ties the chain together: layer in stack, curve node in layer, and the curve node to the
        // model's Lcl Rotation. The three curves were linked to the curve node in the loop above.
        links.add(std::move(node("C").s("OO").l(601).l(600)));
        links.add(std::move(node("C").s("OO").l(602).l(601)));
        links.add(std::move(node("C").s("OP").l(602).l(200).s("Lcl Rotation")));
    }
    if (!o.skin.empty()) {
        // Limbs at the origin, the quad bound where its model places it.
        const std::vector<double> identity{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // The translation sits in the last four numbers and repeats the model's Lcl Translation of
        // (1, 2, 3); the two must change together or the bound quad no longer lies where the model
        // puts it.
        const std::vector<double> placed{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
        FbxNode skin = node("Deformer");
        skin.l(800).s(std::string("\0\1Deformer", 10)).s("Skin");
        skin.add(std::move(node("Version").i(101)));
        objects.add(std::move(skin));
        links.add(std::move(node("C").s("OO").l(800).l(100)));
        // Distinct limb names in order of first use; a name's place in the list gives its id, so
        // the first is 700 and the next 701.
        std::vector<std::string> limbs;
        for (size_t i = 0; i < o.skin.size(); ++i) {
            const std::string& name = o.skin[i].bone;
            auto at = std::find(limbs.begin(), limbs.end(), name);
            // For a new name the search stops at the end, so the id is already the one its place
            // will give after push_back. It must be worked out before push_back, which may
            // invalidate the iterator.
            const int64_t limb = 700 + (at - limbs.begin());
            if (at == limbs.end()) {
                limbs.push_back(name);
                FbxNode model = node("Model");
                model.l(limb).s(name + std::string("\0\1Model", 7)).s("LimbNode");
                model.add(node("Properties70").add(p70("Lcl Translation", "Lcl Translation", {0, 0, 0})));
                objects.add(std::move(model));
                links.add(std::move(node("C").s("OO").l(limb).l(0)));
            }
            // One cluster per entry even when the limb has come up before, so b1 listed twice
            // yields one limb model with two clusters linked to it.
            FbxNode cluster = node("Deformer");
            cluster.l(int64_t(900 + i)).s(std::string("\0\1SubDeformer", 13)).s("Cluster");
            cluster.add(std::move(node("Indexes").array<int32_t>('i', {0}, o.deflate)));
            cluster.add(std::move(node("Weights").array<double>('d', {o.skin[i].weight}, o.deflate)));
            cluster.add(std::move(node("Transform").array<double>('d', placed, o.deflate)));
            cluster.add(std::move(node("TransformLink").array<double>('d', identity, o.deflate)));
            objects.add(std::move(cluster));
            links.add(std::move(node("C").s("OO").l(int64_t(900 + i)).l(800)));
            // The limb is the child of the cluster here, the cluster of the skin and the skin of
            // the geometry, which is how weights, bone and mesh find each other.
            links.add(std::move(node("C").s("OO").l(limb).l(int64_t(900 + i))));
        }
    }
    links.add(std::move(node("C").s("OO").l(200).l(0)));
    links.add(std::move(node("C").s("OO").l(100).l(200)));
    links.add(std::move(node("C").s("OO").l(300).l(200)));
    FbxNode settings = node("GlobalSettings");
    // The unit scale counts centimetres, so 100 makes one file unit a metre.
    settings.add(std::move(node("Properties70").add(p70("UnitScaleFactor", "double", {100}))));
    FbxNode header = node("FBXHeaderExtension");
    header.add(std::move(node("FBXHeaderVersion").i(1003))).add(std::move(node("FBXVersion").i(int32_t(o.version))));
    // The header extension has to stay first: the damage test changes the record at offset 27 and
    // takes it to be this one.
    return fbxFile(o.version, {header, settings, objects, links});
}

// The versions stand on both sides of 7500, so narrow and wide record heads are each tried with
// raw and with deflated arrays.
TEST(FbxReader, WrittenFilesInEachLayoutGiveTheirQuad) {
    for (uint32_t version : {7100u, 7400u, 7500u, 7700u})
        for (bool deflate : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (deflate ? " deflated" : " raw"));
            QuadOptions o;
            o.version = version, o.deflate = deflate;
            const std::vector<uint8_t> bytes = quadFbx(o);
            Scene scene;
            ReadReport report;
            ASSERT_TRUE(readOwnFbxScene(bytes, "quad.fbx", scene, report)) << report.detail;
            // Vertex 2 is checked below because none of its moved coordinates are zero: (1, 1, 0)
            // plus (1, 2, 3) is (2, 3, 3), which becomes (20, 30, -30).
            ASSERT_EQ(scene.positions.size(), 4u);
            // Metres, ten units each, z negated; moved by (1, 2, 3).
            EXPECT_FLOAT_EQ(scene.positions[2].x, 20);
            EXPECT_FLOAT_EQ(scene.positions[2].y, 30);
            EXPECT_FLOAT_EQ(scene.positions[2].z, -30);
            ASSERT_EQ(scene.faces.size(), 1u);
            EXPECT_EQ(scene.faces[0].cornerCount, 4);
            // Corners take the coordinates their indices name (v turned downwards).
            const SceneFace& f = scene.faces[0];
            // Corners are told apart by the vertex they name and not by k, so the check holds
            // whichever corner the face starts with and whichever way round it runs.
            for (int k = 0; k < 4; ++k) {
                const uint32_t p = f.corners[size_t(k)].position;
                const Uv t = scene.uvs[f.corners[size_t(k)].uv];
                const bool odd = p == 0 || p == 2;  // corners 0 and 2 name coordinate 1
                // Coordinate 1 is (0.75, 0.125) and v becomes 1 - 0.125 = 0.875; coordinate 0 is
                // (0.25, 0.5), where turning v leaves 0.5.
                EXPECT_FLOAT_EQ(t.u, odd ? 0.75f : 0.25f) << "corner of vertex " << p;
                EXPECT_FLOAT_EQ(t.v, odd ? 0.875f : 0.5f) << "corner of vertex " << p;
            }
            ASSERT_EQ(scene.groups.size(), 1u);
            EXPECT_EQ(scene.groups[0].colour, (std::array<float, 4>{255, 0, 0, 255}));

            // assimp reads the same file into the same record.
            Library own, ref;
            resetSlot(own.table, 0, SlotCapacity::grown);
            resetSlot(ref.table, 0, SlotCapacity::grown);
            ASSERT_TRUE(readSceneBytes(own, 0, bytes, "quad.fbx", readOwnFbxScene)) << own.report.detail;
            ASSERT_TRUE(readSceneBytes(ref, 0, bytes, "quad.fbx", readAssimpScene)) << ref.report.detail;
            expectSameRecord(*own.table.model(0), *ref.table.model(0));
        }
}

TEST(FbxReader, TexturesTransformsAndMotionsAsAssimpReadsThem) {
    for (int k = 0; k < 5; ++k) {
        QuadOptions o;
        // Runs 0 to 2 switch on one feature each, run 3 the animation alone, and run 4 the
        // animation together with the pivots. The names in the next line follow the same order.
        o.embedded = k == 0, o.geometric = k == 1, o.pivots = k == 2 || k == 4, o.animated = k >= 3;
        const char* what[] = {"embedded texture", "geometric transform", "pivots and offsets", "animated", "animated with pivots"};
        SCOPED_TRACE(what[k]);
        const std::vector<uint8_t> bytes = quadFbx(o);
        Scene scene;
        ReadReport report;
        ASSERT_TRUE(readOwnFbxScene(bytes, "/tmp/quad.fbx", scene, report)) << report.detail;
        if (k == 0) {
            ASSERT_EQ(scene.textures.size(), 1u);
            // The name is built from the scene file's own name and a number, not from the
            // checker.png that the texture mentions.
            EXPECT_EQ(scene.textures[0].name, "quad_0.png");
            // More than the eight bytes of a PNG signature, so there is image data behind it.
            EXPECT_GT(scene.textures[0].bytes.size(), 8u);
            EXPECT_EQ(scene.groups[0].texture, 0);
        } else if (k == 1) {
            // (1, 1, 0) turned a quarter about y, moved 5 along z, then by the model's (1, 2, 3).
            ASSERT_EQ(scene.positions.size(), 4u);
            // A quarter turn about y takes (1, 1, 0) to (0, 1, -1); 5 along z gives (0, 1, 4), and
            // the model's move gives (1, 3, 7). Ten units a metre with z negated make (10, 30,
            // -70). The turn leaves rounding errors, hence EXPECT_NEAR.
            EXPECT_NEAR(scene.positions[2].x, 10, 1e-4);
            EXPECT_NEAR(scene.positions[2].y, 30, 1e-4);
            EXPECT_NEAR(scene.positions[2].z, -70, 1e-4);
        }
        Library own, ref;
        resetSlot(own.table, 0, SlotCapacity::grown);
        resetSlot(ref.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(readSceneBytes(own, 0, bytes, "/tmp/quad.fbx", readOwnFbxScene)) << own.report.detail;
        ASSERT_TRUE(readSceneBytes(ref, 0, bytes, "/tmp/quad.fbx", readAssimpScene)) << ref.report.detail;
        expectSameRecord(*own.table.model(0), *ref.table.model(0));
        if (o.animated) {
            ASSERT_EQ(own.table.model(0)->motionCount, 1);
            // The one-second stack becomes 60 frames.
            EXPECT_EQ(own.table.model(0)->motions[0].length, 60);
            EXPECT_EQ(own.table.model(0)->boneCount, 2);  // the quad turns as one bone
        }
    }
}

// Clusters of eight influences on one control point (limb b1 named by two): the vertex keeps
// its four largest, largest first, as when b1 is named once with the sum. Of that file assimp's
// reading gives the same record (assimp itself cannot take two clusters of one limb).
TEST(FbxReader, AVertexKeepsItsFourLargestInfluences) {
    using fixture::NamedInfluence;
    // Adds the fifth entry to the first and removes it, so both must name b1 in the shared list;
    // reordering that list would merge the wrong limbs.
    std::vector<NamedInfluence> once = fixture::kEightInfluences;
    once[0].weight += once[4].weight;
    once.erase(once.begin() + 4);
    // Compared exactly and in order. b4 and b5 have equal weights, so their order is part of what
    // is expected; the four weights add up to 1.
    const std::vector<NamedInfluence> kept = {{"b1", 0.4f}, {"b2", 0.3f}, {"b4", 0.15f}, {"b5", 0.15f}};
    for (const std::vector<NamedInfluence>& clusters : {fixture::kEightInfluences, once}) {
        SCOPED_TRACE(clusters.size());
        QuadOptions o;
        o.skin = clusters;
        const std::vector<uint8_t> bytes = quadFbx(o);
        // The vertex of control point 0: the one at the model's place.
        const auto corner0 = [](const Scene& s) {
            // Control point 0 lies at the model's origin, (1, 2) in metres and so (10, 20). The
            // other corners have x = 20 or y = 30, so only one vertex matches; these small whole
            // numbers compare exactly.
            size_t at = 0;
            for (size_t v = 0; v < s.positions.size(); ++v)
                if (s.positions[v].x == 10 && s.positions[v].y == 20) at = v;
            return at;
        };
        Scene scene;
        ReadReport report;
        ASSERT_TRUE(readOwnFbxScene(bytes, "quad.fbx", scene, report)) << report.detail;
        ASSERT_EQ(scene.skin.size(), 4u);
        EXPECT_EQ(fixture::namedInfluences(scene, corner0(scene)), kept);
        // Only control point 0 is named by the clusters, so the other three vertices must come out
        // with no influences.
        for (size_t v = 0; v < 4; ++v) EXPECT_EQ(scene.skin[v].count, v == corner0(scene) ? 4 : 0) << v;
        // The size tells the two inputs apart: the merged list is one entry shorter, and only that
        // one goes on to the comparison with assimp.
        if (clusters.size() == fixture::kEightInfluences.size()) continue;
        Scene viaAssimp;
        ASSERT_TRUE(readAssimpScene(bytes, "quad.fbx", viaAssimp, report)) << report.detail;
        EXPECT_EQ(fixture::namedInfluences(viaAssimp, corner0(viaAssimp)), kept);

        Library own, ref;
        resetSlot(own.table, 0, SlotCapacity::grown);
        resetSlot(ref.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(readSceneBytes(own, 0, bytes, "quad.fbx", readOwnFbxScene)) << own.report.detail;
        ASSERT_TRUE(readSceneBytes(ref, 0, bytes, "quad.fbx", readAssimpScene)) << ref.report.detail;
        expectSameRecord(*own.table.model(0), *ref.table.model(0));
        const size_t v = corner0(scene);
        // The record has room for two bones and one weight per vertex, fewer than the scene's four
        // influences. The index found in the scene is used for the record's weights as well.
        const SkinWeight &a = own.table.model(0)->skinWeights[v], &b = ref.table.model(0)->skinWeights[v];
        EXPECT_EQ(a.bone0, b.bone0);
        EXPECT_EQ(a.bone1, b.bone1);
        EXPECT_EQ(a.weight, b.weight);
        // One is expected although several influences are lost, so this is not a tally of single
        // influences; only one vertex has a skin.
        EXPECT_EQ(own.report.leftOut[size_t(LeftOut::Influences)].dropped, 1);
        EXPECT_EQ(ref.report.leftOut[size_t(LeftOut::Influences)].dropped, 1);
    }
}

// Each case damages one thing in an otherwise readable file and expects its own reason, so a
// refusal for some other cause fails too.
TEST(FbxReader, DamagedFilesAreRefusedWithTheirReason) {
    QuadOptions wide;
    wide.version = 7500;
    const std::vector<uint8_t> good = quadFbx(wide);
    // The first record (the header extension) starts at 27: its end offset is the first field.
    const auto withEnd = [&](uint64_t end) {
        // Works on a copy, so each case starts from the intact file. Eight bytes are replaced
        // because version 7500 stores wide offsets.
        std::vector<uint8_t> b = good;
        std::memcpy(b.data() + 27, &end, 8);
        return b;
    };
    const auto huge = [](bool deflate) {
        FbxNode g = node("Geometry");
        g.l(100).s(std::string("G\0\1Geometry", 11)).s("Mesh");
        // Three doubles are stored while the header claims 10^9: the raw form would need 8 * 10^9
        // bytes where 24 are present. The reader has to notice that from the header and the stored
        // length.
        g.add(std::move(node("Vertices").array<double>('d', {1, 2, 3}, deflate, 1000000000)));
        return fbxFile(7400, {node("Objects").add(std::move(g))});
    };
    const auto deep = [] {
        FbxNode n = node("N");
        // Built from the inside out: each round wraps the node so far in a new one, giving 201
        // records within each other.
        for (int k = 0; k < 200; ++k) {
            FbxNode outer = node("N");
            outer.add(std::move(n));
            n = std::move(outer);
        }
        return fbxFile(7400, {n});
    };
    // Models parented in a chain deeper than any tool's scene.
    const auto chain = [] {
        FbxNode objects = node("Objects"), links = node("Connections");
        // Model 1000 hangs from the root and each later one from its predecessor, as 1001 from
        // 1000. The records themselves lie side by side, so the depth exists only in the links and
        // the limit on nested records does not catch it.
        for (int64_t k = 0; k < 300; ++k) {
            objects.add(std::move(node("Model").l(1000 + k).s(std::string("M\0\1Model", 9)).s("Null")));
            links.add(std::move(node("C").s("OO").l(1000 + k).l(k ? 999 + k : 0)));
        }
        return fbxFile(7400, {objects, links});
    };
    QuadOptions pastEnd;
    // ~7 still closes the polygon but names vertex 7, and the quad has vertices 0 to 3.
    pastEnd.lastIndex = ~7;
    std::vector<uint8_t> badStream = quadFbx([] { QuadOptions o; o.deflate = true; return o; }());
    // The first deflated array's stream begins after its 13-byte header; break its zlib header.
    const uint8_t vertices[] = {'V', 'e', 'r', 't', 'i', 'c', 'e', 's'};
    auto at = std::search(badStream.begin(), badStream.end(), std::begin(vertices), std::end(vertices));
    ASSERT_NE(at, badStream.end());
    // Skips the 8 letters of the name and the 13 bytes of the array header to reach the first byte
    // of the stream. Inverting it turns the compression method into one that zlib does not know.
    at[8 + 13] ^= 0xFF;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    const Case cases[] = {
        {"cut in the middle", std::vector<uint8_t>(good.begin(), good.begin() + long(good.size() / 2)), text::kFbxTruncated},
        {"end past the file", withEnd(good.size() + 100), text::kFbxTruncated},
        {"end backwards", withEnd(20), text::kFbxBadOffset},
        {"10^9 raw elements", huge(false), text::kFbxBadArray},
        {"10^9 deflated elements", huge(true), text::kFbxBadArray},
        {"damaged deflate stream", badStream, text::kFbxBadArray},
        {"nesting 200 deep", deep(), text::kFbxTooDeep},
        {"models chained 300 deep", chain(), text::kFbxTooDeep},
        {"corner past the vertices", quadFbx(pastEnd), text::kFbxBadIndex},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene;
        ReadReport report;
        EXPECT_FALSE(readOwnFbxScene(c.bytes, "bad.fbx", scene, report));
        EXPECT_EQ(report.status, ReadStatus::Damaged);
        EXPECT_EQ(report.detail, c.reason);
        // A refused file must leave the scene empty, so a caller never meets half-read geometry.
        EXPECT_TRUE(scene.positions.empty() && scene.faces.empty());
    }
    // Every prefix of a file is refused or read, never past its end.
    for (size_t n = 0; n < good.size(); n += 7) {
        Scene scene;
        ReadReport report;
        // Lengths go up in steps of seven, from the empty file on. Either result is accepted; the
        // run passes if the reader returns from each cut file.
        readFbxScene(std::span<const uint8_t>(good.data(), n), "cut.fbx", scene, report);
    }
}

TEST(FbxReader, TextFilesGoToAssimp) {
    const std::string text = "; FBX 7.4.0 project file\n"
                             "FBXHeaderExtension:  {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
                             "Objects:  {\n Geometry: 100, \"Geometry::Tri\", \"Mesh\" {\n"
                             "  Vertices: *9 {\n   a: 0,0,0,1,0,0,0,1,0\n  }\n"
                             "  PolygonVertexIndex: *3 {\n   a: 0,1,-3\n  }\n }\n"
                             " Model: 200, \"Model::Tri\", \"Mesh\" {\n }\n}\n"
                             "Connections:  {\n C: \"OO\",200,0\n C: \"OO\",100,200\n}\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    Scene scene;
    ReadReport report;
    EXPECT_FALSE(readOwnFbxScene(bytes, "tri.fbx", scene, report));
    // The status differs from Damaged: the file belongs to another reader and is not broken, and
    // readFbxScene below does read the same bytes.
    EXPECT_EQ(report.status, ReadStatus::NotThisFormat);
    ReadReport through;
    ASSERT_TRUE(readFbxScene(bytes, "tri.fbx", scene, through)) << through.detail;
    // The index list 0, 1, -3 closes on ~2, so the file holds one triangle of three vertices.
    EXPECT_EQ(scene.positions.size(), 3u);
    EXPECT_EQ(scene.faces.size(), 1u);
}

// Two clusters of limb b1 in a text file (read by assimp, whose scene then holds b1 twice):
// the file is read, not freed twice.
TEST(FbxReader, TextFileWithTwoClustersOfOneLimb) {
    std::string text = "; FBX 7.4.0 project file\n"
                       "FBXHeaderExtension:  {\n FBXHeaderVersion: 1003\n FBXVersion: 7400\n}\n"
                       "Objects:  {\n Geometry: 100, \"Geometry::Tri\", \"Mesh\" {\n"
                       "  Vertices: *9 {\n   a: 0,0,0,1,0,0,0,1,0\n  }\n"
                       "  PolygonVertexIndex: *3 {\n   a: 0,1,-3\n  }\n }\n"
                       " Model: 200, \"Model::Tri\", \"Mesh\" {\n  Version: 232\n }\n"
                       " Model: 700, \"Model::b1\", \"LimbNode\" {\n  Version: 232\n }\n"
                       " Model: 701, \"Model::b2\", \"LimbNode\" {\n  Version: 232\n }\n"
                       " Deformer: 800, \"Deformer::\", \"Skin\" {\n  Version: 101\n }\n";
    // Links are gathered separately because each cluster adds both an object and two links, while
    // the Connections section comes after the whole Objects section.
    std::string links = "Connections:  {\n C: \"OO\",200,0\n C: \"OO\",700,0\n C: \"OO\",701,0\n C: \"OO\",100,200\n"
                        " C: \"OO\",800,100\n";
    const std::string identity = "*16 {\n   a: 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1\n  }\n";
    // The limb ids and weights of the clusters: b1 is named first and last with 0.25 each, and b2
    // in between with 0.5.
    const std::pair<int, const char*> clusters[] = {{700, "0.25"}, {701, "0.5"}, {700, "0.25"}};
    for (int i = 0; i < 3; ++i) {
        const std::string id = std::to_string(900 + i);
        text += " Deformer: " + id + ", \"SubDeformer::\", \"Cluster\" {\n  Version: 100\n"
                "  Indexes: *1 {\n   a: 0\n  }\n  Weights: *1 {\n   a: " + clusters[i].second + "\n  }\n"
                "  Transform: " + identity + "  TransformLink: " + identity + " }\n";
        links += " C: \"OO\"," + id + ",800\n C: \"OO\"," + std::to_string(clusters[i].first) + "," + id + "\n";
    }
    // The first brace closes Objects, the last one closes Connections.
    text += "}\n" + links + "}\n";
    const std::vector<uint8_t> bytes(text.begin(), text.end());
    Scene scene;
    ReadReport report;
    ASSERT_TRUE(readFbxScene(bytes, "twice.fbx", scene, report)) << report.detail;
    ASSERT_EQ(scene.positions.size(), 3u);
    size_t corner0 = 0;
    // The model is not moved here, so control point 0 stays at the origin; the other two vertices
    // have x or y away from zero.
    for (size_t v = 0; v < 3; ++v)
        if (scene.positions[v].x == 0 && scene.positions[v].y == 0) corner0 = v;
    const std::vector<fixture::NamedInfluence> got = fixture::namedInfluences(scene, corner0);
    // Three clusters but two limbs: b1 must appear once.
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (fixture::NamedInfluence{"b2", 0.5f}));
    EXPECT_EQ(got[1].bone, "b1");
}

}  // namespace
}  // namespace zt
