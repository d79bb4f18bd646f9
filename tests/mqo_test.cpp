/*
 * Builds Metasequoia text documents in memory, reads them into slot 0 of a Library and compares
 * the resulting model and the library's report with numbers worked out by hand. Small documents
 * flow from object() or literal lines through join(), which puts the parts in order, and
 * document(), which adds the header and line ends; bytesOf() then views the text as bytes for the
 * reader. readOk() does the read for documents that must be accepted and runs checkModel() on the
 * result. Each read gets a fresh Library, so counts in its report never carry over from an earlier
 * case. The tokenizer is also tested by itself, without a document.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <tuple>
#include <vector>

#include "formats/import_scene.h"
#include "formats/mqo_reader.h"
#include "model/library.h"

namespace zt {
namespace {

// Joins lines with the given line end (the document's header included).
std::string document(const std::vector<std::string>& body, const char* eol = "\r\n", bool header = true) {
    // The line end follows every line, the last one included, so a document never stops in the
    // middle of a line unless a test cuts it.
    std::string out;
    if (header) out = std::string("Metasequoia Document") + eol + "Format Text Ver 1.0" + eol;
    for (const std::string& l : body) out += l + eol;
    return out;
}

// The span borrows the string's storage, so the string must outlive the read. A temporary such as
// doc.substr(0, n) is still fine as an argument, since it lives until the end of the whole calling
// expression.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Uses EXPECT and not ASSERT because gtest's ASSERT macros return void and cannot stand in a
// function that returns a value. The reference comes from the library's own table, so callers keep
// the Library alive while they look at the model.
Model3& readOk(Library& lib, const std::string& doc) {
    EXPECT_TRUE(readMqoBytes(lib, 0, bytesOf(doc), "t.mqo")) << lib.report.detail;
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    return m;
}

// A cube corner: three vertices and one triangle, in object `name`.
std::vector<std::string> object(const std::string& name, const std::vector<std::string>& faces,
                                const std::vector<std::string>& extra = {}) {
    // The extra lines go between the depth and vertex chunks, which is where tests put settings
    // such as mirror. The face count is taken from the list, so it agrees with the lines that
    // follow even when a face itself is malformed.
    std::vector<std::string> lines = {"Object \"" + name + "\" {", "\tdepth 0"};
    lines.insert(lines.end(), extra.begin(), extra.end());
    // The first vertex has three different non-zero coordinates, so a swapped axis, a wrong scale
    // or a missing sign change shows up in the test that checks positions[0].
    lines.insert(lines.end(), {"\tvertex 3 {", "\t\t1.0000 2.0000 3.0000", "\t\t0 0 0", "\t\t10 0 0", "\t}"});
    lines.push_back("\tface " + std::to_string(faces.size()) + " {");
    for (const std::string& f : faces) lines.push_back("\t\t" + f);
    lines.insert(lines.end(), {"\t}", "}"});
    return lines;
}

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Blanks and tabs separate tokens, but not inside quotes or parentheses, and parentheses nest. A
// token that starts with a quote loses its quotes, while quotes inside parentheses stay. Blanks at
// the end of a line yield one last empty token, and an empty line yields exactly one empty token,
// so callers must expect empty tokens.
TEST(MqoTokens, SplitsQuotedAndParenthesisedTokens) {
    struct Case { const char* line; std::vector<std::string> tokens; };
    const std::vector<Case> cases = {
        {"\t\"mat 1\" shader(3) col(0.500 0.250 1.000 1.000) tex(\"C:\\t x\\w.bmp\")",
         {"mat 1", "shader(3)", "col(0.500 0.250 1.000 1.000)", "tex(\"C:\\t x\\w.bmp\")"}},
        {"3 V(0 1 2) M(1) UV(0 0 1 0 1 1)", {"3", "V(0 1 2)", "M(1)", "UV(0 0 1 0 1 1)"}},
        {"  vertex 8 {  ", {"vertex", "8", "{", ""}},
        {"\"unterminated", {"unterminated"}},
        {"a((b c) d) e", {"a((b c) d)", "e"}},
        {"", {""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        MqoTokens t(c.line);
        std::vector<std::string> got;
        std::string_view tok;
        while (t.next(tok)) got.emplace_back(tok);
        EXPECT_EQ(got, c.tokens);
    }
}

TEST(MqoReader, MaterialsObjectsVerticesFaces) {
    for (const char* eol : {"\r\n", "\n"}) {
        SCOPED_TRACE(eol[0] == '\r' ? "CR LF" : "LF");
        // Material "plain" has no texture and no face uses it: it must take neither a texture
        // entry nor a group. The first object's faces use material 2 before material 0, which
        // tells order of first use apart from order in the material list.
        const std::string doc = document(
            join({{"Scene {", "\tpos 0 0 1500", "}", "Material 3 {",
                   "\t\"red\" col(0.500 0.250 1.000 1.000) dif(0.800) tex(\"C:\\tex\\wood.bmp\")",
                   "\t\"plain\" dif(0.800)",
                   "\t\"sjis\" col(1.000 1.000 1.000 0.500) tex(\"C:\\tex\\\x95\\.bmp\")",  // 表 ends in 0x5C
                   "}"},
                  object("first", {"3 V(0 1 2) M(2)", "2 V(0 1) M(0)", "5 V(0 1 2 0 1) M(0)"}, {"\tmirror 0"}),
                  object("second", {"3 V(2 1 0) M(2)"}),
                  {"Eof"}}),
            eol);
        Library lib;
        Model3& m = readOk(lib, doc);
        // Entry 0 stands for no texture, so the two tex tokens fill entries 1 and 2 and the count
        // is 3. The untextured material between them leaves no gap.
        EXPECT_EQ(m.textureCount, 3);
        EXPECT_EQ(m.textures[1].kind, 1);
        EXPECT_STREQ(m.textures[1].name.c_str(), "wood.bmp");
        // The byte 0x95 leads a double-byte character whose second byte has the value of a
        // backslash. Cutting the path at the last backslash byte would leave just ".bmp"; the cut
        // has to step over whole characters.
        EXPECT_STREQ(m.textures[2].name.c_str(), "\x95\\.bmp");  // not cut inside the double-byte character
        // Groups are the (object, material) pairs in order of first use.
        ASSERT_EQ(m.groupCount, 3);
        // Colour parts are scaled by 255 and keep their fraction: 0.5 becomes 127.5, not 127 or
        // 128.
        EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{255, 255, 255, 127.5f}));  // first, "sjis"
        EXPECT_EQ(m.groups[1].colour, (std::array<float, 4>{127.5f, 63.75f, 255, 255}));  // first, "red"
        EXPECT_EQ(m.groups[2].colour, m.groups[0].colour);  // second, "sjis"
        EXPECT_EQ(m.groups[0].texture, 2);
        EXPECT_EQ(m.groups[1].texture, 1);
        EXPECT_STREQ(m.groups[0].name.c_str(), "first");
        EXPECT_STREQ(m.groups[1].name.c_str(), "first");
        EXPECT_STREQ(m.groups[2].name.c_str(), "second");
        EXPECT_EQ(m.groups[0].mirrorX, 1);  // "mirror 0" still sets it
        EXPECT_EQ(m.groups[1].mirrorX, 1);
        EXPECT_EQ(m.groups[2].mirrorX, 0);

        ASSERT_EQ(m.positionCount, 6);
        // File coordinates are scaled by 0.1 and z changes sign: (1, 2, 3) becomes (0.1, 0.2,
        // -0.3).
        EXPECT_FLOAT_EQ(m.positions[0].x, 0.1f);
        EXPECT_FLOAT_EQ(m.positions[0].y, 0.2f);
        EXPECT_FLOAT_EQ(m.positions[0].z, -0.3f);
        ASSERT_EQ(m.faceCount, 3);  // the five-corner line is passed over, and told
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::LongFaces)].dropped, 1);
        EXPECT_EQ(m.faces[0].group, 0);
        EXPECT_EQ(m.faces[1].cornerCount, 2);
        EXPECT_EQ(m.faces[1].group, 1);
        EXPECT_EQ(m.faces[2].group, 2);
        // The second object's face lists 2 first, and the first object's three vertices come
        // before its own, giving 5. A reader that reversed the corners would give 3 here.
        EXPECT_EQ(m.faces[2].corners[0].position, 3 + 2);  // vertex base of the second object
        // The value 10 goes to the groups in use and to no others: the entry just past groupCount
        // must still hold 0.
        for (int g = 0; g < m.groupCount; ++g) EXPECT_EQ(m.groups[size_t(g)].auxByte, 10);
        EXPECT_EQ(m.groups[size_t(m.groupCount)].auxByte, 0);
        // No face here has a colour or UV of its own, so all corners share a single entry in each
        // of these tables.
        EXPECT_EQ(m.colourCount, 1);
        EXPECT_EQ(m.uvCount, 1);
        EXPECT_FALSE(lib.report.truncated);
    }
}

// The faults of groups numbered material + object: two objects, an untextured material first.
TEST(MqoReader, EveryFaceKeepsItsOwnMaterial) {
    // The first material has no texture, so material numbers and texture entries run apart:
    // material 1 uses entry 1, but material 0 uses entry 0, which means none. Expected reds are
    // the first col number times 255, for example 0.6 gives 153 and 0.1 gives 25.5.
    const std::vector<std::string> materials = {
        "Material 3 {",
        "\t\"wood\" col(0.600 0.400 0.200 1.000)",
        "\t\"cushion\" col(0.100 0.200 0.900 1.000) tex(\"C:\\t\\cloth.bmp\")",
        "\t\"glass\" col(0.500 0.500 0.500 0.250) tex(\"glass.png\")",
        "}"};
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> objects;
        // Per face: colour red, texture entry, mirrorX, group name.
        std::vector<std::tuple<float, int, int, std::string>> faces;
        int groupCount;
    };
    // In the first case "frame" needs one group and "seat" two, as material 0 is shared by name
    // only and each object gets its own group for it: three in all. The mirror line belongs to
    // "seat", so both of its groups carry the flag and the group of "frame" does not.
    const std::vector<Case> cases = {
        {"the second object's faces take their own materials",
         {object("frame", {"3 V(0 1 2) M(0)", "3 V(0 1 2) M(0)"}),
          object("seat", {"3 V(0 1 2) M(1) UV(0 0 1 0 1 1)", "3 V(0 1 2) M(0)"}, {"\tmirror 1"})},
         {{153, 0, 0, "frame"}, {153, 0, 0, "frame"}, {25.5f, 1, 1, "seat"}, {153, 0, 1, "seat"}},
         3},
        {"a textured material after an untextured one names its own entry",
         {object("o", {"3 V(0 1 2) M(2)", "3 V(0 1 2) M(1)"})},
         {{127.5f, 2, 0, "o"}, {25.5f, 1, 0, "o"}},
         2},
        {"a material past the list keeps a reset group's colour",
         {object("o", {"3 V(0 1 2) M(7)"}), object("p", {"3 V(0 1 2) M(-1)"})},
         {{200, 0, 0, "o"}, {200, 0, 0, "p"}},
         2},
        {"faces without a material token use material 0",
         {object("o", {"3 V(0 1 2)"}), object("p", {"3 V(0 1 2)"})},
         {{153, 0, 0, "o"}, {153, 0, 0, "p"}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::vector<std::string>> parts = {materials};
        parts.insert(parts.end(), c.objects.begin(), c.objects.end());
        parts.push_back({"Eof"});
        Library lib;
        Model3& m = readOk(lib, document(join(parts)));
        EXPECT_EQ(m.groupCount, c.groupCount);
        ASSERT_EQ(m.faceCount, int(c.faces.size()));
        for (size_t f = 0; f < c.faces.size(); ++f) {
            SCOPED_TRACE(f);
            // The group is reached through the face, so the expected values hold whatever number
            // the group was given.
            const Group& g = m.groups[size_t(m.faces[f].group)];
            EXPECT_FLOAT_EQ(g.colour[0], std::get<0>(c.faces[f]));
            EXPECT_EQ(g.texture, std::get<1>(c.faces[f]));
            EXPECT_EQ(g.mirrorX, std::get<2>(c.faces[f]));
            EXPECT_EQ(g.name.view(), std::get<3>(c.faces[f]));
            EXPECT_EQ(g.auxByte, 10);
        }
        // Texture entries come from the material list and not from the faces: the last two cases
        // use no textured material, yet both names must be there.
        EXPECT_STREQ(m.textures[1].name.c_str(), "cloth.bmp");
        EXPECT_STREQ(m.textures[2].name.c_str(), "glass.png");
        EXPECT_FALSE(lib.report.leftAnythingOut());
    }
}

TEST(MqoReader, ColoursReadAsFourNumbers) {
    struct Case { const char* token; std::array<float, 4> colour; };
    // Numbers may be parted by tabs and may have many digits. Those missing from the list read as
    // 0, so "col(0.5 0.5)" gives 127.5, 127.5, 0, 0, and a token without parentheses gives four
    // zeros.
    const std::vector<Case> cases = {
        {"col(0.500 0.250 1.000 1.000)", {127.5f, 63.75f, 255, 255}},
        {"col(0 0.568 0.568 1)", {0, 0.568f * 255, 0.568f * 255, 255}},
        {"col(1 0.2431666666666666666666666667 0.5\t0.25)", {255, 0.2431666666666666666666666667f * 255, 127.5f, 63.75f}},
        {"col(0.5 0.5)", {127.5f, 127.5f, 0, 0}},
        {"col()", {0, 0, 0, 0}},
        {"colour", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.token);
        Library lib;
        Model3& m = readOk(lib, document(join({{"Material 1 {", std::string("\t\"m\" ") + c.token, "}"},
                                               object("o", {"3 V(0 1 2) M(0)"}), {"Eof"}})));
        for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(m.groups[0].colour[size_t(i)], c.colour[size_t(i)]) << i;
    }
}

TEST(MqoReader, PairsPastTheGroupsJoinALikeGroup) {
    // 130 objects: 129 faces of material 0, then one of material 1 and one of material 0.
    std::vector<std::vector<std::string>> parts = {
        {"Material 2 {", "\t\"a\" col(1 0 0 1)", "\t\"b\" col(0 1 0 1)", "}"}};
    // Every pair of object and material takes a group, so these 128 objects fill the table
    // although they all use one material.
    for (int o = 0; o < 128; ++o) parts.push_back(object("o" + std::to_string(o), {"3 V(0 1 2) M(0)"}));
    parts.push_back(object("late", {"3 V(0 1 2) M(1)", "3 V(0 1 2) M(0)"}));
    parts.push_back({"Eof"});
    Library lib;
    Model3& m = readOk(lib, document(join(parts)));
    EXPECT_EQ(m.groupCount, kMaxGroups);
    ASSERT_EQ(m.faceCount, 130);
    EXPECT_EQ(m.faces[128].group, kMaxGroups - 1);  // no group of material 1: the last
    EXPECT_EQ(m.faces[129].group, 0);               // material 0 unmirrored: the first such group
    // Both pairs of the object "late" find the table full: 128 pairs kept and 2 dropped make 130.
    // Only the groups are counted as left out; all 130 faces stay in the model and borrow an
    // existing group.
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Groups)].dropped, 2);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Groups)].total, 130);
}

TEST(MqoReader, RefusedHeaders) {
    // Both header lines must match in full. A blank after the first line, another version number,
    // the compressed form or a missing second line is enough for a refusal.
    const std::vector<std::string> docs = {
        "",
        "Metasequoia Document\r\nFormat Text Ver 1.3\r\nEof\r\n",
        "Metasequoia Document\r\nFormat Compress Ver 1.1\r\nEof\r\n",
        "Metasequoia Document\r\n",
        "Metasequoia Document \r\nFormat Text Ver 1.0\r\n",
        "MQO\r\nFormat Text Ver 1.0\r\n",
    };
    for (const std::string& d : docs) {
        SCOPED_TRACE(d);
        Library lib;
        EXPECT_FALSE(readMqoBytes(lib, 0, bytesOf(d), "t.mqo"));
        EXPECT_EQ(lib.report.status, ReadStatus::NotThisFormat);
        // A new Library has no model in slot 0, so a null pointer here shows that the header was
        // judged before anything was set up in the slot.
        EXPECT_EQ(lib.table.model(0), nullptr);  // the slot stays as it was
    }
}

TEST(MqoReader, DamagedAndOversizedContentStaysInsideTheRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int faces;
        int groupCount;
        bool leftOut;
    };
    // An object has three vertices, so indices 0 to 2 are valid; a face with a bad or missing
    // index is dropped alone and reported, and its neighbours stay. A material number out of range
    // costs nothing: the face is kept and nothing is reported. groupCount is 1 even where no face
    // survives.
    const std::vector<Case> cases = {
        {"vertex index past the object's vertices", object("o", {"3 V(0 1 3) M(0)", "3 V(0 1 2) M(0)"}), 1, 1, true},
        {"negative vertex index", object("o", {"3 V(-1 1 2) M(0)"}), 0, 1, true},
        {"material number past the list", object("o", {"3 V(0 1 2) M(500)"}), 1, 1, false},
        {"negative material number", object("o", {"3 V(0 1 2) M(-3)"}), 1, 1, false},
        {"two objects", join({object("o", {"3 V(0 1 2) M(5)"}), object("p", {"3 V(0 1 2) M(0)"})}), 2, 2, false},
        {"too few corner indices", object("o", {"3 V(0 1) M(0)"}), 0, 1, true},
        {"no face at all", {"Material 1 {", "\t\"m\" col(1 1 1 1)", "}"}, 0, 1, false},
        {"material count larger than its lines", {"Material 200 {", "\t\"m\"", "}"}, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        std::vector<std::string> lines = c.lines;
        lines.push_back("Eof");
        Model3& m = readOk(lib, document(lines));
        EXPECT_EQ(m.faceCount, c.faces);
        EXPECT_EQ(m.groupCount, c.groupCount);
        EXPECT_EQ(lib.report.leftAnythingOut(), c.leftOut);
        // Bad indices and material numbers must not show up as clamped values; faces that are
        // dropped are counted under leftOut instead.
        EXPECT_EQ(lib.report.clamped, 0);
    }
}

TEST(MqoReader, LargeDocumentsKeepWhatFitsWhenNotSimplified) {
    // 12 objects of 4096 vertices (more than the record's 40000) and 1000 quads each (more than
    // its 10000 faces), every face with UV, read by the rule that keeps the first faces.
    std::string doc = document({});
    // Nine objects take 9 * 4096 = 36864 vertices and fit. The tenth would need vertex 36864 +
    // 4095 = 40959, past the limit of 40000.
    for (int o = 0; o < 12; ++o) {
        doc += "Object \"o" + std::to_string(o) + "\" {\r\n\tvertex 4096 {\r\n";
        for (int v = 0; v < 4096; ++v) doc += "\t\t1 2 3\r\n";
        doc += "\t}\r\n\tface 1000 {\r\n";
        // Each face names vertex 4095, the last of its object, so an object that fits only in part
        // loses all its faces. That makes the expected count exact: 9 * 1000.
        for (int f = 0; f < 1000; ++f) doc += "\t\t4 V(0 1 2 4095) M(0) UV(0 0 1 0 1 1 0 1)\r\n";
        doc += "\t}\r\n}\r\n";
    }
    doc += "Eof\r\n";
    Library lib;
    // Calls the general scene entry point directly, because the simplify option has to be switched
    // off for this test.
    ASSERT_TRUE(readSceneBytes(lib, 0, bytesOf(doc), "t.mqo", readMqoScene, ImportOptions{.simplify = false}));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(m.faceCount, 9000);  // the tenth object's vertex 4095 lies past the record's vertices
    // Just an upper bound: the 9000 kept quads have 36000 corners, which fit even if no corner
    // shares its texture coordinate with another.
    EXPECT_LE(m.uvCount, kMaxVertices);
    const auto& left = lib.report.leftOut;
    EXPECT_EQ(left[size_t(LeftOut::Faces)].dropped, 3000);  // their vertices were left out
    EXPECT_EQ(left[size_t(LeftOut::Faces)].total, 12000);
}

// An object of more than 4096 vertices is read whole: one object of 10000 quads.
TEST(MqoReader, LargeObjectsAreReadWhole) {
    std::string doc = document({});
    doc += "Object \"big\" {\r\n\tvertex 10002 {\r\n";
    // Lays the vertices out on a grid 101 wide, so no two coincide: vertex 10001 lies at (2, 99).
    for (int v = 0; v < 10002; ++v) doc += "\t\t" + std::to_string(v % 101) + " " + std::to_string(v / 101) + " 0\r\n";
    doc += "\t}\r\n\tface 10000 {\r\n";
    // The highest index used is 9999 + 2 = 10001, the last of the 10002 vertices, so every face is
    // valid and none may be dropped.
    for (int f = 0; f < 10000; ++f)
        doc += "\t\t4 V(" + std::to_string(f) + " " + std::to_string(f + 1) + " " + std::to_string(f + 2) + " " +
               std::to_string(f / 2) + ") M(0)\r\n";
    doc += "\t}\r\n}\r\nEof\r\n";
    Library lib;
    Model3& m = readOk(lib, doc);
    EXPECT_EQ(m.positionCount, 10002);
    EXPECT_EQ(m.faceCount, 10000);
    EXPECT_FALSE(lib.report.leftAnythingOut());
    EXPECT_STREQ(m.groups[0].name.c_str(), "big");
    // The second corner of face f is f + 1, here 10000. This would fail if indices were cut off at
    // some smaller size or the object were split up.
    EXPECT_EQ(m.faces[9999].corners[1].position, 10000);
}

// Objects their author hid ("visible 0") are left out, and the note says how many; a mirror
// the record's mirrorX draws (separate halves in x) stays a flag, any other becomes geometry.
TEST(MqoReader, HiddenObjectsAndMirrorsAsTheirAuthorsMadeThem) {
    // One quad in the plane z = 0, x from 1 to 3 (open edges all round), y from 0 to 2.
    auto quad = [](const std::string& name, const std::vector<std::string>& extra) {
        // The extra lines come before the vertex chunk, so the mirror and visibility settings are
        // known by the time the geometry is read.
        std::vector<std::string> lines = {"Object \"" + name + "\" {"};
        lines.insert(lines.end(), extra.begin(), extra.end());
        lines.insert(lines.end(), {"\tvertex 4 {", "\t\t1 0 0", "\t\t3 0 0", "\t\t3 2 0", "\t\t1 2 0", "\t}",
                                   "\tface 1 {", "\t\t4 V(0 1 2 3) M(0) UV(0 0 1 0 1 1 0 1)", "\t}", "}"});
        return lines;
    };
    struct Case {
        const char* what;
        std::vector<std::string> extra;
        int faces, positions, mirrorX;
    };
    // The axis number is a sum of 1 for x, 2 for y and 4 for z; without an axis line the mirror is
    // in x. Each axis that becomes geometry doubles the quad, so axis 7 gives 2 * 2 * 2 = 8 faces
    // and 32 positions. A joined mirror has the original, its copy and one joining quad, 3 faces,
    // but still 8 positions because the joining quad uses vertices that are already there. If the
    // distance is too short, the copy is still made and just the join is missing.
    const Case cases[] = {
        {"no mirror", {}, 1, 4, 0},
        {"separate halves in x: the flag", {"\tmirror 1", "\tmirror_axis 1"}, 1, 4, 1},
        {"a mirror line of value 0 still mirrors", {"\tmirror 0"}, 1, 4, 1},
        {"separate halves in y", {"\tmirror 1", "\tmirror_axis 2"}, 2, 8, 0},
        {"separate halves in z", {"\tmirror 1", "\tmirror_axis 4"}, 2, 8, 0},
        {"x and y: four quarters", {"\tmirror 1", "\tmirror_axis 3"}, 4, 16, 0},
        {"x, y and z: eight", {"\tmirror 1", "\tmirror_axis 7"}, 8, 32, 0},
        // Joined in x: the open edge nearest the plane (x = 1) is joined to its mirror.
        {"joined halves in x", {"\tmirror 2", "\tmirror_axis 1"}, 3, 8, 0},
        // Within a stated distance: the edge at x = 1 is joined, the one at
        // 3 is not; those that run towards the plane would join as faces of no area, and are not.
        {"joined, distance 2", {"\tmirror 2", "\tmirror_dis 2.0"}, 3, 8, 0},
        {"joined, distance too short", {"\tmirror 2", "\tmirror_dis 0.5"}, 2, 8, 0},
        {"hidden", {"\tvisible 0"}, 0, 0, 0},
        {"hidden, mirrored", {"\tvisible 0", "\tmirror 2"}, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        // The object "shown" follows in every case and adds one face and four positions. It proves
        // that whatever happens to the first object leaves the next one intact.
        Model3& m = readOk(lib, document(join({quad("o", c.extra), quad("shown", {"\tvisible 15"}), {"Eof"}})));
        EXPECT_EQ(m.faceCount, c.faces + 1);
        EXPECT_EQ(m.positionCount, c.positions + 4);
        EXPECT_EQ(m.groups[0].mirrorX, c.faces == 0 ? 0 : c.mirrorX);
        // A hidden object takes no group, so "shown" moves up to group 0; otherwise copies and
        // joining quads stay in the first object's group and "shown" is group 1.
        EXPECT_STREQ(m.groups[c.faces == 0 ? 0 : 1].name.c_str(), "shown");
        const bool hidden = c.faces == 0;
        ASSERT_EQ(lib.report.notes.size(), hidden ? 1u : 0u);
        if (hidden) {
            EXPECT_NE(lib.report.notes[0].find("1"), std::string::npos);
            EXPECT_NE(lib.report.notes[0].find("4"), std::string::npos);
        }
        // Copies are wound the other way: mirrored in x or y, the quad in the plane z = 0
        // still faces as the original does (unwound, it would face the other way).
        const Vec3 n = m.faces[0].faceNormal;
        // Cases mirrored in z are left out of the normal check: reflecting in z turns a normal
        // along z round, so those copies rightly face the other way.
        const bool inZ = std::any_of(c.extra.begin(), c.extra.end(),
                                     [](const std::string& l) { return l == "\tmirror_axis 4" || l == "\tmirror_axis 7"; });
        for (int f = 1; f < c.faces && !inZ; ++f) {
            const Vec3 k = m.faces[size_t(f)].faceNormal;
            if (std::fabs(k.z) > 0.5f) {
                EXPECT_FLOAT_EQ(k.z, n.z) << f;
            }
        }
        // One shared entry, four for the first quad unless it is hidden, and four for "shown".
        // Even eight mirrored faces add none.
        EXPECT_EQ(m.uvCount, 1 + (hidden ? 0 : 4) + 4);  // copies share their original's texture coordinates
    }
    // The joined x mirror: the joining quad runs from x = 0.1 to x = -0.1 (model units).
    Library lib;
    Model3& m = readOk(lib, document(join({quad("o", {"\tmirror 2"}), {"Eof"}})));
    ASSERT_EQ(m.faceCount, 3);
    // Faces are stored as original, copy, joining quad, so the joining quad is at index 2.
    const Face& join = m.faces[2];
    ASSERT_EQ(join.cornerCount, 4);
    float lo = 1e9f, hi = -1e9f;
    for (int c = 0; c < 4; ++c) {
        lo = std::min(lo, m.positions[join.corners[size_t(c)].position].x);
        hi = std::max(hi, m.positions[join.corners[size_t(c)].position].x);
    }
    // The edge at x = 1 in the file lies at 0.1 after scaling. Had the far edge at x = 3 been
    // joined instead, the range would be -0.3 to 0.3.
    EXPECT_FLOAT_EQ(lo, -0.1f);
    EXPECT_FLOAT_EQ(hi, 0.1f);
}

TEST(MqoReader, CoordinatesThatAreNoFiniteFloatAreZeroAndCounted) {
    Library lib;
    // The value 1e39 is a proper number but larger than a float can hold, so it is treated like
    // nan and -inf. Each of the three counts once.
    Model3& m = readOk(lib, document({"Object \"o\" {", "\tvertex 3 {", "\t\tnan 1e39 -inf", "\t\t0 0 0",
                                      "\t\t10 0 0", "\t}", "\tface 1 {", "\t\t3 V(0 1 2)", "\t}", "}", "Eof"}));
    EXPECT_EQ(m.positions[0].x, 0);
    EXPECT_EQ(m.positions[0].y, 0);
    EXPECT_EQ(m.positions[0].z, 0);
    EXPECT_EQ(lib.report.clamped, 3);
}

TEST(MqoReader, MissingEofEndsLikeEof) {
    Library lib;
    // The text is complete except for the closing Eof line: the face is read as usual, and the
    // report still marks the document as truncated.
    Model3& m = readOk(lib, document(object("o", {"3 V(0 1 2)"}), "\n"));
    EXPECT_EQ(m.faceCount, 1);
    EXPECT_TRUE(lib.report.truncated);
}

TEST(MqoReader, EveryPrefixIsSafe) {
    // Holds a material, a texture path, a mirror, UV and faces of three and four corners, so that
    // the cuts below fall inside each of these constructs.
    const std::string doc =
        document(join({{"Material 1 {", "\t\"m\" col(0.5 0.5 0.5 1.0) tex(\"a\\b.png\")", "}"},
                       object("o", {"3 V(0 1 2) M(0) UV(0 0 1 0 1 1)", "4 V(0 1 2 0) M(0)"}, {"\tmirror 1"}),
                       {"Eof"}}));
    // Runs from the empty document to the whole one. A prefix may be refused, as those too short
    // for the header are, but one that is accepted must give a model that passes checkModel().
    for (size_t n = 0; n <= doc.size(); ++n) {
        Library lib;
        if (readMqoBytes(lib, 0, bytesOf(doc.substr(0, n)), "t.mqo")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
}

}  // namespace
}  // namespace zt
