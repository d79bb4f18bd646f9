#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/mqo_reader.h"
#include "model/library.h"

namespace zt {
namespace {

// Joins lines with the given line end (the document's header included).
std::string document(const std::vector<std::string>& body, const char* eol = "\r\n", bool header = true) {
    std::string out;
    if (header) out = std::string("Metasequoia Document") + eol + "Format Text Ver 1.0" + eol;
    for (const std::string& l : body) out += l + eol;
    return out;
}

std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

Model3& readOk(Library& lib, const std::string& doc) {
    EXPECT_TRUE(readMqoBytes(lib, 0, bytesOf(doc), "t.mqo")) << lib.report.detail;
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    return m;
}

// A cube corner: three vertices and one triangle, in object `name`.
std::vector<std::string> object(const std::string& name, const std::vector<std::string>& faces,
                                const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines = {"Object \"" + name + "\" {", "\tdepth 0"};
    lines.insert(lines.end(), extra.begin(), extra.end());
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
        EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{127.5f, 63.75f, 255, 255}));
        EXPECT_EQ(m.groups[1].colour, (std::array<float, 4>{255, 255, 255, 255}));
        EXPECT_EQ(m.textureCount, 3);
        EXPECT_EQ(m.textures[1].kind, 1);
        EXPECT_STREQ(m.textures[1].name.c_str(), "wood.bmp");
        EXPECT_STREQ(m.textures[2].name.c_str(), "\x95\\.bmp");  // not cut inside the double-byte character
        EXPECT_STREQ(m.groups[0].name.c_str(), "first");
        EXPECT_STREQ(m.groups[1].name.c_str(), "second");
        EXPECT_EQ(m.groups[0].mirrorX, 1);  // "mirror 0" still sets it
        EXPECT_EQ(m.groups[1].mirrorX, 0);

        ASSERT_EQ(m.positionCount, 6);
        EXPECT_FLOAT_EQ(m.positions[0].x, 0.1f);
        EXPECT_FLOAT_EQ(m.positions[0].y, 0.2f);
        EXPECT_FLOAT_EQ(m.positions[0].z, -0.3f);
        ASSERT_EQ(m.faceCount, 3);  // the five-corner line is passed over
        EXPECT_EQ(m.faces[0].group, 2);  // material 2 + object 0
        EXPECT_EQ(m.faces[1].cornerCount, 2);
        EXPECT_EQ(m.faces[2].group, 3);  // material 2 + object 1
        EXPECT_EQ(m.faces[2].corners[0].position, 3 + 2);  // vertex base of the second object
        EXPECT_EQ(m.groupCount, 2 + 1 + 1);
        for (int g = 0; g < m.groupCount; ++g) EXPECT_EQ(m.groups[size_t(g)].auxByte, 10);
        EXPECT_EQ(m.groups[size_t(m.groupCount)].auxByte, 0);
        EXPECT_EQ(m.colourCount, 1);
        EXPECT_EQ(m.uvCount, 1);
        EXPECT_FALSE(lib.report.truncated);
    }
}

TEST(MqoReader, TheFirstFaceLineDecidesTheTexture) {
    struct Case { const char* what; std::vector<std::string> faces; int texture0; int uvCount; };
    const std::vector<Case> cases = {
        {"first line with UV", {"3 V(0 1 2) M(1) UV(0 0.5 1 0.5 1 1)", "3 V(0 1 2) M(0) UV(0 0 0 0 0 0)"}, 2, 7},
        {"first line without UV", {"3 V(0 1 2) M(1)", "3 V(0 1 2) M(0) UV(0 0 0 0 0 0)"}, 0, 4},
        {"a passed-over first line still counts", {"1 V(0)", "3 V(0 1 2) M(0) UV(0 0 0 0 0 0)"}, 0, 4},
        {"no material token", {"3 V(0 1 2) UV(0 0 1 0 1 1)"}, 1, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        Model3& m = readOk(lib, document(join({object("o", c.faces), {"Eof"}})));
        EXPECT_EQ(m.groups[0].texture, c.texture0);
        EXPECT_EQ(m.uvCount, c.uvCount);
        if (c.uvCount == 7) {
            EXPECT_EQ(m.faces[0].corners[1].uv, 2);
            EXPECT_FLOAT_EQ(m.uvs[2].u, 1);
            EXPECT_FLOAT_EQ(m.uvs[2].v, 0.5f);
        }
    }
}

TEST(MqoReader, RefusedHeaders) {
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
        EXPECT_EQ(checkModel(*lib.table.model(0)), "");
    }
}

TEST(MqoReader, DamagedAndOversizedContentStaysInsideTheRecord) {
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        int faces;
        int groupCount;
        bool clamped;
    };
    std::vector<std::string> bigBlock = {"Object \"big\" {", "\tvertex 4097 {"};
    const std::vector<Case> cases = {
        {"vertex index past the object's vertices", object("o", {"3 V(0 1 3) M(0)", "3 V(0 1 2) M(0)"}), 1, 1, true},
        {"negative vertex index", object("o", {"3 V(-1 1 2) M(0)"}), 0, 1, true},
        {"material number past the groups", object("o", {"3 V(0 1 2) M(500)"}), 1, 128, true},
        {"negative material number", object("o", {"3 V(0 1 2) M(-3)"}), 1, 1, true},
        {"an earlier face with a higher group", join({object("o", {"3 V(0 1 2) M(5)"}), object("p", {"3 V(0 1 2) M(0)"})}),
         2, 6, false},
        {"too few corner indices", object("o", {"3 V(0 1) M(0)"}), 0, 1, true},
        {"vertex block of more than 4096 passes over the object", join({bigBlock, object("after", {"3 V(0 1 2)"})}), 1, 2,
         false},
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
        EXPECT_EQ(lib.report.clamped > 0, c.clamped);
    }
    Library lib;
    Model3& m = readOk(lib, document(join({bigBlock, object("after", {"3 V(0 1 2)"}), {"Eof"}})));
    EXPECT_STREQ(m.groups[0].name.c_str(), "big");  // the passed-over object keeps its name
    EXPECT_EQ(m.faces[0].group, 1);
    EXPECT_EQ(m.faces[0].corners[0].position, 0);
}

TEST(MqoReader, LargeDocumentsKeepWhatFits) {
    // 12 objects of 4096 vertices (more than the record's 40000) and 1000 quads each (more than
    // its 10000 faces), every face with UV.
    std::string doc = document({});
    for (int o = 0; o < 12; ++o) {
        doc += "Object \"o" + std::to_string(o) + "\" {\r\n\tvertex 4096 {\r\n";
        for (int v = 0; v < 4096; ++v) doc += "\t\t1 2 3\r\n";
        doc += "\t}\r\n\tface 1000 {\r\n";
        for (int f = 0; f < 1000; ++f) doc += "\t\t4 V(0 1 2 4095) M(0) UV(0 0 1 0 1 1 0 1)\r\n";
        doc += "\t}\r\n}\r\n";
    }
    doc += "Eof\r\n";
    Library lib;
    Model3& m = readOk(lib, doc);
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(m.faceCount, 9000);  // the tenth object's vertex 4095 lies past the record's vertices
    EXPECT_LE(m.uvCount, kMaxVertices);
    EXPECT_GT(lib.report.clamped, 0);
    EXPECT_EQ(m.groupCount, 12);
}

TEST(MqoReader, MissingEofEndsLikeEof) {
    Library lib;
    Model3& m = readOk(lib, document(object("o", {"3 V(0 1 2)"}), "\n"));
    EXPECT_EQ(m.faceCount, 1);
    EXPECT_TRUE(lib.report.truncated);
}

TEST(MqoReader, EveryPrefixIsSafe) {
    const std::string doc =
        document(join({{"Material 1 {", "\t\"m\" col(0.5 0.5 0.5 1.0) tex(\"a\\b.png\")", "}"},
                       object("o", {"3 V(0 1 2) M(0) UV(0 0 1 0 1 1)", "4 V(0 1 2 0) M(0)"}, {"\tmirror 1"}),
                       {"Eof"}}));
    for (size_t n = 0; n <= doc.size(); ++n) {
        Library lib;
        readMqoBytes(lib, 0, bytesOf(doc.substr(0, n)), "t.mqo");
        ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
    }
}

}  // namespace
}  // namespace zt
