/*
 * Checks the ROK reader by writing small files as text and reading them back from memory. A
 * default Rok describes a valid file with one triangle; a test changes some of its parts, turns it
 * into text and reads that into slot 0 of a Library. The accepted cases go on to compare
 * positions, colours, corners and normals in the resulting model. The others check that damaged,
 * oversized or cut-off input leaves the slot and the report in a definite state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/import_scene.h"
#include "formats/rok_reader.h"
#include "model/library.h"

namespace zt {
namespace {

// The span views the string's own storage, so the string must outlive each use of it. A temporary
// passed within a call lasts until that call's full expression ends.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A ROK file in parts, one value per line, so each case changes only what it tests.
struct Rok {
    std::vector<std::string> head = {"Rokkaku Daiou 5.25"};
    // Seven points, of which the default edges join only the first four. The first has three
    // different coordinates, so a swapped axis or a lost sign shows up.
    std::vector<std::array<float, 3>> points = {{1, 2, 3}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 2, 2}, {3, 3, 3}};
    // Pairs of point numbers counted from 1, forming the loop 1-2-3-4-1.
    std::vector<std::array<int, 2>> edges = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    // `edges` holds line numbers counted from 1, not point numbers. `corners` is written
    // separately, so it doesn't follow the length of `edges`.
    struct F { int corners, palette; std::vector<int> edges; };
    std::vector<F> faces = {{3, 1, {1, 2, 3}}};
    std::vector<std::array<int, 7>> palette = std::vector<std::array<int, 7>>(13, {0, 0, 0, 0, 0, 0, 0});
    // Kept apart from palette.size(), so a case can announce 12 entries while 13 are written.
    std::string paletteCount = "13";

    // Sections come out in a fixed order, and the last line gets an ending too. `eol` lets the
    // same content be tried with different line endings.
    std::string text(const char* eol = "\r\n") const {
        std::vector<std::string> l = head;
        l.push_back("POINT");
        for (size_t i = 0; i < points.size(); ++i) {
            l.push_back(std::to_string(i + 1));
            l.insert(l.end(), {"0", "0", "0", "0"});
            for (float v : points[i]) l.push_back(std::to_string(v));
        }
        l.push_back("LINE0");
        for (auto& e : edges) l.insert(l.end(), {std::to_string(e[0]), std::to_string(e[1]), "0", "0"});
        l.push_back("FACE0");
        for (size_t i = 0; i < faces.size(); ++i) {
            l.insert(l.end(), {std::to_string(faces[i].corners), std::to_string(faces[i].palette), std::to_string(i + 1)});
            for (int e : faces[i].edges) l.push_back(std::to_string(e));
        }
        l.insert(l.end(), {"END00", "other", "PALC0", paletteCount, "0"});
        for (auto& p : palette)
            for (int v : p) l.push_back("  " + std::to_string(v));
        l.push_back("ENDP0");
        std::string out;
        for (const std::string& s : l) out += s + eol;
        return out;
    }
};

// The returned model lives in the library's table, so `lib` must outlive the reference.
Model3& readOk(Library& lib, const std::string& text) {
    EXPECT_TRUE(readRokBytes(lib, 0, bytesOf(text), "t.rok")) << lib.report.detail;
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    return m;
}

TEST(RokReader, PointsPaletteAndLayout) {
    Rok r;
    // The expected colour is the mean of the first two triples: (200+100)/2 = 150, (100+100)/2 =
    // 100, (0+100)/2 = 50. Faces reach this entry as palette index 1.
    r.palette[0] = {200, 100, 0, 100, 100, 100, 0};
    r.edges = {{1, 2}, {2, 3}, {3, 4}, {4, 1}};
    // The triangle's third line runs from point 3 to 4 instead of back to 1, yet its corners are
    // still points 1, 2 and 3.
    r.faces = {{3, 1, {1, 2, 3}}, {4, 0, {1, 2, 3, 4}}};
    for (const char* eol : {"\r\n", "\n", "\r", "\n\r"}) {
        // Gives each ending its own number, such as 1310 for "\r\n". For a single character,
        // eol[1] is the terminating zero, so "\n" gives 1000.
        SCOPED_TRACE(int(eol[0]) * 100 + int(eol[1]));
        Library lib;
        Model3& m = readOk(lib, r.text(eol));
        ASSERT_EQ(m.faceCount, 2);
        EXPECT_EQ(m.positionCount, 8);  // four per face, triangles too
        EXPECT_EQ(m.colourCount, 8);
        const Face& tri = m.faces[0];
        EXPECT_EQ(tri.cornerCount, 3);
        EXPECT_EQ(tri.corners[2].position, 2);
        EXPECT_EQ(tri.corners[2].colour, 2);
        // Coordinates are scaled by 10 and y changes sign.
        EXPECT_FLOAT_EQ(m.positions[0].x, 10);  // point (1, 2, 3)
        EXPECT_FLOAT_EQ(m.positions[0].y, -20);
        EXPECT_FLOAT_EQ(m.positions[0].z, 30);
        EXPECT_NEAR(m.colours[0].r, 150, 1e-3);
        EXPECT_NEAR(m.colours[0].g, 100, 1e-3);
        EXPECT_NEAR(m.colours[0].b, 50, 1e-3);
        EXPECT_EQ(m.colours[0].a, 255);
        EXPECT_NEAR(m.colours[4].r, 128, 1e-3);  // palette index 0: built-in grey
        EXPECT_NEAR(m.colours[7].b, 128, 1e-3);
        // Each face takes four slots, so corner 3 of face 1 is at 1 * 4 + 3 = 7.
        EXPECT_EQ(m.faces[1].corners[3].position, 7);
        EXPECT_FLOAT_EQ(m.positions[7].x, 10);  // the quad chains to point 4, (1, 1, 0)
        EXPECT_FLOAT_EQ(m.positions[7].y, -10);
        EXPECT_EQ(m.useVertexColours, 1);
        EXPECT_EQ(m.groups[0].shading, 3);
        EXPECT_EQ(m.groups[0].doubleSided, 1);
        EXPECT_EQ(m.uvCount, 1);
        // Normal preparation ran, so the flat-shaded faces are lit: corners (10, -20, 30),
        // (0, 0, 0), (10, 0, 0) face (0, -300, -200) over its length.
        EXPECT_NEAR(m.faces[0].faceNormal.x, 0, 1e-5f);
        EXPECT_NEAR(m.faces[0].faceNormal.y, -0.8320503f, 1e-5f);
        EXPECT_NEAR(m.faces[0].faceNormal.z, -0.5547002f, 1e-5f);
        EXPECT_NEAR(m.vertexNormals[0].y, -0.8320503f, 1e-5f);
    }
}

TEST(RokReader, EdgeChainingEitherWay) {
    // `corners` holds the expected x before scaling, which is the point number minus one.
    struct Case { const char* what; std::array<int, 2> e0, e1; std::array<int, 3> corners; };
    // Whichever way the two lines are written, their shared point 5 must become the middle corner,
    // giving points 2, 5, 7.
    const std::vector<Case> cases = {
        {"(2,5) (5,7)", {2, 5}, {5, 7}, {1, 4, 6}},
        {"(2,5) (7,5)", {2, 5}, {7, 5}, {1, 4, 6}},
        {"(5,2) (5,7)", {5, 2}, {5, 7}, {1, 4, 6}},
        {"(5,2) (7,5)", {5, 2}, {7, 5}, {1, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rok r;
        r.points.clear();
        for (int i = 0; i < 7; ++i) r.points.push_back({float(i), 0, 0});  // point i+1 has x = i
        r.edges = {c.e0, c.e1, {7, 2}};
        r.faces = {{3, 0, {1, 2, 3}}};
        Library lib;
        Model3& m = readOk(lib, r.text());
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m.positions[size_t(k)].x, 10.0f * float(c.corners[size_t(k)])) << k;
    }
}

TEST(RokReader, RefusedFiles) {
    // With both strings set, the first match is replaced; with only `replaceFrom`, the text is cut
    // at the match; with neither, the changed Rok alone makes the case.
    struct Case { const char* what; Rok rok; std::string replaceFrom, replaceTo; };
    auto with = [](auto change) { Rok r; change(r); return r; };
    const std::vector<Case> cases = {
        {"no POINT marker", {}, "POINT", "POINTS"},
        {"no LINE0 marker", {}, "LINE0", "LINE"},
        {"no END00 marker", {}, "END00", "END"},
        {"no PALC0 marker", {}, "PALC0", "PALC"},
        {"no ENDP0 marker", {}, "ENDP0", "ENDP"},
        {"empty point section", with([](Rok& r) { r.points.clear(); r.edges.clear(); r.faces.clear(); }), "", ""},
        {"empty line section", with([](Rok& r) { r.edges.clear(); r.faces.clear(); }), "", ""},
        {"empty face section", with([](Rok& r) { r.faces.clear(); }), "", ""},
        {"point number out of sequence", {}, "\r\n2\r\n", "\r\n3\r\n"},
        {"five corners", with([](Rok& r) { r.faces = {{5, 0, {1, 2, 3, 4, 1}}}; }), "", ""},
        {"palette index 14", with([](Rok& r) { r.faces = {{3, 14, {1, 2, 3}}}; }), "", ""},
        {"palette index -1", with([](Rok& r) { r.faces = {{3, -1, {1, 2, 3}}}; }), "", ""},
        {"line past the lines", with([](Rok& r) { r.faces = {{3, 0, {1, 2, 5}}}; }), "", ""},
        {"line number 0", with([](Rok& r) { r.faces = {{3, 0, {0, 2, 3}}}; }), "", ""},
        {"point past the points", with([](Rok& r) { r.edges[0] = {1, 8}; }), "", ""},
        {"point number 0", with([](Rok& r) { r.edges[0] = {0, 2}; }), "", ""},
        {"palette announces 12", with([](Rok& r) { r.paletteCount = "12"; }), "", ""},
        {"palette of 12 entries", with([](Rok& r) { r.palette.pop_back(); }), "", ""},
        {"palette of 14 entries", with([](Rok& r) { r.palette.push_back({}); }), "", ""},
        {"the file ends inside a point", {}, "LINE0", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = c.rok.text();
        if (!c.replaceFrom.empty() || c.replaceTo.empty()) {
            const size_t at = c.replaceFrom.empty() ? std::string::npos : text.find(c.replaceFrom);
            if (at != std::string::npos && !c.replaceTo.empty()) text.replace(at, c.replaceFrom.size(), c.replaceTo);
            if (at != std::string::npos && c.replaceTo.empty()) text.resize(at);
        }
        Library lib;
        // A good read fills slot 0 first, so the refused read into the same slot has a one-face
        // model it could damage.
        readOk(lib, Rok().text());
        EXPECT_FALSE(readRokBytes(lib, 0, bytesOf(text), "t.rok"));
        EXPECT_NE(lib.report.status, ReadStatus::Ok);
        EXPECT_FALSE(lib.report.detail.empty());
        // A refused file leaves the model read before.
        EXPECT_EQ(lib.table.model(0)->faceCount, 1);
        EXPECT_EQ(checkModel(*lib.table.model(0)), "");
    }
}

TEST(RokReader, MoreFacesThanTheRecordKeepsTheFirstWhenNotSimplified) {
    Rok r;
    r.faces.assign(size_t(kMaxFaces) + 2, Rok::F{4, 1, {1, 2, 3, 4}});
    Library lib;
    const std::string text = r.text();
    // Goes through readSceneBytes because the import options are passed there; without
    // simplifying, the two surplus faces are dropped and counted.
    ASSERT_TRUE(readSceneBytes(lib, 0, bytesOf(text), "t.rok", readRokScene, ImportOptions{.simplify = false}));
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.faceCount, kMaxFaces);
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 2);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].total, kMaxFaces + 2);
}

TEST(RokReader, EveryPrefixIsSafe) {
    const std::string text = Rok().text();
    for (size_t n = 0; n <= text.size(); ++n) {
        // A new library for each length, so a null model after a refusal proves that nothing was
        // stored.
        Library lib;
        if (!readRokBytes(lib, 0, bytesOf(text.substr(0, n)), "t.rok")) {
            ASSERT_EQ(lib.table.model(0), nullptr) << n;
            continue;
        }
        // Either outcome is allowed for a prefix, but an accepted one must give a consistent
        // model.
        ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
    }
}

}  // namespace
}  // namespace zt
