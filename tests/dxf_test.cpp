/*
 * Builds small DXF drawings as text, reads them with readDxfBytes into slot 0 of a Library and
 * checks the resulting model or the reported refusal. face() and polyface() return one entity as a
 * list of lines, drawing() wraps such lists in an ENTITIES section, and bytesOf() hands the text
 * to the reader. Successful reads are mostly followed by checkModel, whose empty string means the
 * model is consistent. Counts of faces left out and values clamped come from the library's report,
 * as do the status and detail of a refusal.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "formats/dxf_reader.h"
#include "model/library.h"

namespace zt {
namespace {

// The last line gets its line end too, so two results can be joined directly, as the colour test
// does with its layer table and its drawing.
std::string lines(const std::vector<std::string>& l, const char* eol = "\n") {
    std::string out;
    for (const std::string& s : l) out += s + eol;
    return out;
}

// Only a view of the string's memory. A temporary passed here lives until the end of the full
// expression, so the view may be used within the same call but must not be stored.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Group code / value pairs of one 3DFACE with corners (1,2,3), (4,5,6), (7,8,9), (10,11,12),
// in the order the codes are listed.
std::vector<std::string> face(const std::vector<int>& codes, const std::vector<std::string>& before = {},
                              const std::vector<std::string>& after = {}) {
    std::vector<std::string> out = {"  0", "3DFACE"};
    out.insert(out.end(), before.begin(), before.end());
    for (int code : codes) {
        // The last digit of a code is the corner and the tens digit the axis: code 21 is corner 1,
        // axis 1, and gets the value 1 * 3 + 1 + 1 = 5, the y of the second corner.
        const int corner = code % 10, axis = code / 10 - 1;
        out.push_back(" " + std::to_string(code));
        out.push_back(std::to_string(corner * 3 + axis + 1) + ".0");
    }
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

const std::vector<int> kInOrder = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
// The corners come last to first, but x, y and z keep their order within each corner.
const std::vector<int> kReversed = {13, 23, 33, 12, 22, 32, 11, 21, 31, 10, 20, 30};

// Any list of code and value lines will do as an entity; some tests pass polylines through the
// same parameter.
std::string drawing(const std::vector<std::vector<std::string>>& faces, const char* eol = "\n") {
    std::vector<std::string> all = {"  0", "SECTION", "  2", "ENTITIES"};
    for (const auto& f : faces) all.insert(all.end(), f.begin(), f.end());
    all.insert(all.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return lines(all, eol);
}

// A polyface mesh: a POLYLINE of flag 64, VERTEX records of flag 192 (positions) and 128
// (faces of up to four 1-based indices, negative for a hidden edge), SEQEND.
std::vector<std::string> polyface(const std::vector<std::array<int, 4>>& faces, std::vector<std::string> extra = {}) {
    // Codes 71 and 72 stay at 4 and 2 however many faces are passed, so the cases with one face
    // also show that a differing stated count does not stop the reader. `extra` lands inside the
    // POLYLINE record, before its first vertex, and so belongs to the polyline.
    std::vector<std::string> out = {"  0", "POLYLINE", "  8", "Mesh", " 66", "1", " 70", "64", " 71", "4", " 72", "2"};
    out.insert(out.end(), extra.begin(), extra.end());
    const float corners[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (const auto& p : corners) {
        out.insert(out.end(), {"  0", "VERTEX", "  8", "Mesh", " 10", std::to_string(p[0]), " 20", std::to_string(p[1]),
                               " 30", std::to_string(p[2]), " 70", "192"});
    }
    for (const auto& f : faces) {
        out.insert(out.end(), {"  0", "VERTEX", "  8", "Mesh", " 10", "0", " 20", "0", " 30", "0", " 70", "128"});
        // An index of 0 means the code is left out altogether: {1, 2, 3, 0} writes codes 71, 72
        // and 73 but no 74.
        for (int k = 0; k < 4; ++k)
            if (f[size_t(k)] != 0) out.insert(out.end(), {" 7" + std::to_string(k + 1), std::to_string(f[size_t(k)])});
    }
    // These are exactly four lines; the case without SEQEND removes the last four lines of the
    // list to drop this record.
    out.insert(out.end(), {"  0", "SEQEND", "  8", "Mesh"});
    return out;
}

// Looks each position up through the corner's index, so the check holds whatever order the
// positions are stored in.
void expectCorners(const Model3& m, int f, const std::array<Vec3, 4>& expected) {
    for (int c = 0; c < 4; ++c) {
        const Vec3& p = m.positions[size_t(m.faces[size_t(f)].corners[size_t(c)].position)];
        EXPECT_FLOAT_EQ(p.x, expected[size_t(c)].x) << "corner " << c;
        EXPECT_FLOAT_EQ(p.y, expected[size_t(c)].y) << "corner " << c;
        EXPECT_FLOAT_EQ(p.z, expected[size_t(c)].z) << "corner " << c;
    }
}

// The DXF corners 1..4 land in the order 3, 2, 1, 4, coordinates unchanged.
const std::array<Vec3, 4> kFaceCorners = {{{7, 8, 9}, {4, 5, 6}, {1, 2, 3}, {10, 11, 12}}};

TEST(DxfReader, FacesInEveryCodeOrder) {
    struct Case { const char* what; std::string text; };
    const std::vector<Case> cases = {
        {"codes in order", drawing({face(kInOrder)})},
        {"codes reversed", drawing({face(kReversed)})},
        {"CR LF line ends", drawing({face(kInOrder)}, "\r\n")},
        {"layer, colour, handle and subclass codes before the corners",
         drawing({face(kInOrder, {"  5", "1FA", "330", "1F", "100", "AcDbEntity", "  8", "0", " 62", "1", "100", "AcDbFace"})})},
        {"a value reading 10 before the first corner is a value", drawing({face(kInOrder, {"  8", "10"})})},
        {"code 70 after 33", drawing({face(kInOrder, {}, {" 70", "0"})})},
        {"blanks and tabs inside lines",
         lines({"  0", " 3D FACE ", "\t1 0", " 1 . 0 ", "2\t0", "2.0", "30", "3.0", "11", "4.0", "21", "5.0", "31", "6.0",
                "12", "7.0", "22", "8.0", "32", "9.0", "13", "10.0", "23", "11.0", "33", "1 2 . 0", "  0", "EOF"})},
        {"blank lines between pairs", lines({"  0", "3DFACE", "", "10", "1", "  ", "20", "2", "30", "3", "11", "4", "21",
                                              "5", "31", "6", "12", "7", "22", "8", "32", "9", "13", "10", "23", "11",
                                              "33", "12"})},
        {"lines longer than 19 characters",
         lines({"  0", "3DFACE", " 10", "1.000000000000000000000", "20", "+2.0000000000000000000000", "30", "3e0",
                "11", "4", "21", "5", "31", "6", "12", "7", "22", "8", "32", "9", "13", "10", "23", "11", "33", "12"})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new library for each case, so neither a model nor a report is carried over from the
        // case before.
        Library lib;
        ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(c.text), "t.dxf")) << lib.report.detail;
        Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        // Asserted because expectCorners reads face 0.
        ASSERT_EQ(m.faceCount, 1);
        EXPECT_EQ(m.positionCount, 4);
        expectCorners(m, 0, kFaceCorners);
    }
}

TEST(DxfReader, TriangleHasThreeCornersAndTheGroupIsGreyFlatDoubleSided) {
    // The fourth corner (1, 1, 0) equals the third, the usual way for a 3DFACE to state a
    // triangle.
    const std::vector<std::string> triangle = {"0",  "3DFACE", "10", "0",  "20", "0", "30", "0", "11", "1",
                                               "21", "0",      "31", "0",  "12", "1", "22", "1", "32", "0",
                                               "13", "1",      "23", "1",  "33", "0"};
    const std::string text = drawing({triangle, face(kInOrder)});
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf")) << lib.report.detail;
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    ASSERT_EQ(m.faceCount, 2);
    // Three positions for the triangle and four for the quad; the repeated corner is not stored a
    // second time.
    EXPECT_EQ(m.positionCount, 7);
    // The fourth corner repeats the third: a triangle of the third, second and first corner.
    const Face& tri = m.faces[0];
    ASSERT_EQ(tri.cornerCount, 3);
    EXPECT_EQ(tri.kind, 1);
    // Third, second, first: the same reordering as for a quad, with the fourth corner gone.
    const Vec3 want[3] = {{1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
    for (int c = 0; c < 3; ++c) {
        const Vec3& p = m.positions[tri.corners[size_t(c)].position];
        EXPECT_EQ(p.x, want[c].x);
        EXPECT_EQ(p.y, want[c].y);
        EXPECT_EQ(p.z, want[c].z);
    }
    expectCorners(m, 1, kFaceCorners);
    // Positions 0 to 2 belong to the triangle, so the second face starts at 3.
    EXPECT_EQ(m.faces[1].corners[0].position, 3);
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{200, 200, 200, 255}));
    EXPECT_EQ(m.groups[0].shading, 3);
    EXPECT_EQ(m.groups[0].doubleSided, 1);
    // All corners share one colour entry and one texture coordinate entry, since neither varies
    // between the corners of these faces.
    EXPECT_EQ(m.colourCount, 1);
    EXPECT_EQ(m.uvCount, 1);
}

TEST(DxfReader, ThreeCornerFaceWithoutTheFourthCodesIsATriangle) {
    Library lib;
    // Codes 13, 23 and 33 are absent altogether, which is accepted, whereas a missing code within
    // a corner counts as damage in the refusal test.
    const std::string text = drawing({face({10, 20, 30, 11, 21, 31, 12, 22, 32})});
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf"));
    const Model3& m = *lib.table.model(0);
    ASSERT_EQ(m.faces[0].cornerCount, 3);
    EXPECT_EQ(m.positionCount, 3);
    // Corner 0 is the drawing's third corner, (7, 8, 9), and corner 2 its first, (1, 2, 3).
    EXPECT_EQ(m.positions[m.faces[0].corners[0].position].x, 7);
    EXPECT_EQ(m.positions[m.faces[0].corners[2].position].x, 1);
}

// Colours: the entity's true colour (420), its ACI colour (62), else its layer's; ACI 7, by
// block and no colour at all are the default grey. One group per colour, in order of first use.
TEST(DxfReader, EachColourIsAGroupFromTheEntityOrItsLayer) {
    // A layer that is switched off stores its colour negated: OFF has -5, and its faces are
    // expected in colour 5, blue.
    const std::vector<std::string> layers = {
        "  0", "SECTION", "  2", "TABLES", "  0", "TABLE", "  2", "LAYER", " 70", "3",
        "  0", "LAYER", "  2", "Wood", " 70", "0", " 62", "30", "  6", "CONTINUOUS",
        "  0", "LAYER", "  2", "OFF", " 70", "0", " 62", "-5", "  6", "CONTINUOUS",
        "  0", "LAYER", "  2", "0", " 70", "0", " 62", "7", "  6", "CONTINUOUS",
        "  0", "ENDTAB", "  0", "ENDSEC"};
    struct Case {
        const char* what;
        // These go into the second face ahead of its corner codes; the first face has fixed ones.
        std::vector<std::string> codes;  // before the corners
        std::array<float, 4> colour;
    };
    // The true colour 1193046 is 0x123456, which splits into red 0x12, green 0x34 and blue 0x56.
    // It wins although colour 62 comes first in the record.
    const Case cases[] = {
        {"ACI 1", {"  8", "0", " 62", "1"}, {255, 0, 0, 255}},
        {"ACI 11", {" 62", "11"}, {255, 170, 170, 255}},
        {"ACI 250", {" 62", "250"}, {51, 51, 51, 255}},
        {"by layer, the layer named in another case", {"  8", "wood", " 62", "256"}, {255, 127, 0, 255}},
        {"no colour: by layer", {"  8", "Wood"}, {255, 127, 0, 255}},
        {"a layer that is off keeps its colour", {"  8", "OFF"}, {0, 0, 255, 255}},
        {"true colour before ACI", {" 62", "1", "420", "1193046"}, {0x12, 0x34, 0x56, 255}},
        {"ACI 7", {" 62", "7"}, {200, 200, 200, 255}},
        {"by block", {" 62", "0"}, {200, 200, 200, 255}},
        {"a layer the table does not have", {"  8", "Other"}, {200, 200, 200, 255}},
        {"layer 0 of colour 7", {"  8", "0"}, {200, 200, 200, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first face is always green, a colour that no case uses, so the case's own colour
        // must open a second group with index 1.
        std::string text = lines(layers) + drawing({face(kInOrder, {"  8", "0", " 62", "3"}), face(kInOrder, c.codes)});
        Library lib;
        ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        ASSERT_EQ(m.groupCount, 2);
        EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{0, 255, 0, 255}));
        EXPECT_EQ(m.faces[0].group, 0);
        EXPECT_EQ(m.faces[1].group, 1);
        EXPECT_EQ(m.groups[1].colour, c.colour);
        EXPECT_EQ(m.groups[1].shading, 3);
        EXPECT_EQ(m.groups[1].doubleSided, 1);
        // Back faces are drawn in the corners' colour entry: white for the grey group, else
        // the group's own colour.
        const Colour4& back = m.colours[m.faces[1].corners[0].colour];
        // Red and green both at 200 occur only in the default grey, so these two channels are
        // enough to tell it apart.
        const bool grey = c.colour[0] == 200 && c.colour[1] == 200;
        EXPECT_EQ(back.r, grey ? 255 : c.colour[0]);
        EXPECT_EQ(back.b, grey ? 255 : c.colour[2]);
    }
    // The same colour twice is one group.
    Library lib;
    // The two faces differ in the order of their codes but not in colour, so they must end up in
    // one group.
    const std::string same = drawing({face(kInOrder, {" 62", "5"}), face(kReversed, {" 62", "5"})});
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(same), "t.dxf"));
    EXPECT_EQ(lib.table.model(0)->groupCount, 1);
    EXPECT_EQ(lib.table.model(0)->groups[0].colour, (std::array<float, 4>{0, 0, 255, 255}));
}

TEST(DxfReader, PolyfaceMeshesShareTheirVertices) {
    struct Case {
        const char* what;
        std::string text;
        // `corners0` is the corner count of face 0 after reading, so where the first face written
        // is dropped it describes the next one.
        int faces, positions, corners0;
        // The number of faces expected in the report as dropped for being bad.
        int64_t bad;
    };
    // All four mesh vertices count as positions even if a face uses only three, so a 3DFACE with a
    // one-triangle mesh gives 4 + 4 = 8. Two triangles sharing an edge still give 4, not 6. Index
    // 5 in a mesh of four vertices, and a face of two indices, are dropped and counted while the
    // remaining face is kept.
    const Case cases[] = {
        {"one quad", drawing({polyface({{1, 2, 3, 4}})}), 1, 4, 4, 0},
        {"two triangles, a hidden edge", drawing({polyface({{1, 2, -3, 0}, {1, -3, 4, 0}})}), 2, 4, 3, 0},
        {"beside a 3DFACE", drawing({face(kInOrder), polyface({{1, 2, 3, 0}})}), 2, 8, 4, 0},
        {"a face naming a vertex the mesh lacks", drawing({polyface({{1, 2, 5, 0}, {1, 2, 3, 0}})}), 1, 4, 3, 1},
        {"an edge alone is no face", drawing({polyface({{1, 2, 0, 0}, {2, 3, 4, 0}})}), 1, 4, 3, 1},
        {"without SEQEND, a 3DFACE after it",
         [] {
             std::vector<std::string> p = polyface({{1, 2, 3, 0}});
             // Cuts off the SEQEND record, so the next 3DFACE has to end the mesh.
             p.resize(p.size() - 4);
             return drawing({p, face(kInOrder)});
         }(),
         2, 8, 3, 0},
        {"a plain 3D polyline is passed over",
         drawing({{"  0", "POLYLINE", " 70", "8", "  0", "VERTEX", " 10", "1", " 20", "1", " 30", "1", " 70", "32",
                   "  0", "SEQEND"},
                  face(kInOrder)}),
         1, 4, 4, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(c.text), "t.dxf")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_EQ(m.faceCount, c.faces);
        EXPECT_EQ(m.positionCount, c.positions);
        EXPECT_EQ(m.faces[0].cornerCount, c.corners0);
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::BadFaces)].dropped, c.bad);
    }
    // The quad's corners wound as a 3DFACE's: third, second, first, fourth vertex.
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(drawing({polyface({{1, 2, 3, 4}})})), "t.dxf"));
    const Face& f = lib.table.model(0)->faces[0];
    // The 1-based indices 1, 2, 3, 4 become positions 2, 1, 0, 3.
    EXPECT_EQ(f.corners[0].position, 2);
    EXPECT_EQ(f.corners[1].position, 1);
    EXPECT_EQ(f.corners[2].position, 0);
    EXPECT_EQ(f.corners[3].position, 3);
    // The polyline's colour colours its faces.
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(drawing({polyface({{1, 2, 3, 4}}, {" 62", "1"})})), "t.dxf"));
    // The same library and slot were read into again, so this is the model of the second drawing,
    // in which code 62 stands in the POLYLINE record.
    EXPECT_EQ(lib.table.model(0)->groups[0].colour, (std::array<float, 4>{255, 0, 0, 255}));
}

TEST(DxfReader, CoordinatesThatAreNoFiniteFloatAreZeroAndCounted) {
    // Four values are bad: nan, inf, 1e39, which a double can hold but a float cannot, and -1e400,
    // which is beyond a double as well. The drawing has no section header, which does not keep the
    // reader from finding the face.
    const std::string text = lines({"  0", "3DFACE", " 10", "nan", " 20", "inf", " 30", "1e39", " 11", "-1e400", " 21",
                                    "1", " 31", "1", " 12", "2", " 22", "2", " 32", "2", " 13", "3", " 23", "3", " 33",
                                    "3", "  0", "EOF"});
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf")) << lib.report.detail;
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    // Record corner 2 is the drawing's first corner, the one with three bad values.
    const Vec3& first = m.positions[m.faces[0].corners[2].position];
    EXPECT_EQ(first.x, 0);
    EXPECT_EQ(first.y, 0);
    EXPECT_EQ(first.z, 0);
    // Record corner 1 is the drawing's second corner, whose x was -1e400.
    EXPECT_EQ(m.positions[m.faces[0].corners[1].position].x, 0);
    EXPECT_EQ(lib.report.clamped, 4);
}

TEST(DxfReader, RefusedDrawings) {
    // NotThisFormat is expected where the text offers no face to read, Damaged where a 3DFACE has
    // begun and its codes or values are broken or cut off.
    struct Case { const char* what; std::string text; ReadStatus status; };
    // The binary case gives its length of 22 explicitly, because the signature ends in a NUL that
    // a plain literal would lose. The word 3DFACE follows it, so the refusal cannot come from a
    // missing face.
    const std::vector<Case> cases = {
        {"empty", "", ReadStatus::NotThisFormat},
        {"no 3DFACE", lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "1", "0", "ENDSEC", "0", "EOF"}),
         ReadStatus::NotThisFormat},
        {"a polyface mesh without faces", drawing({polyface({})}), ReadStatus::NotThisFormat},
        {"binary DXF", std::string("AutoCAD Binary DXF\r\n\x1a\0", 22) + "\n3DFACE\n", ReadStatus::NotThisFormat},
        {"the file ends before the first corner", lines({"0", "3DFACE", "8", "0"}), ReadStatus::Damaged},
        {"a corner code missing", drawing({face({10, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33})}), ReadStatus::Damaged},
        {"a corner value that is no number", lines({"0", "3DFACE", "10", "abc", "20", "0"}), ReadStatus::Damaged},
        {"a group code that is no number", lines({"0", "3DFACE", "10", "1", "x1", "0"}), ReadStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        EXPECT_FALSE(readDxfBytes(lib, 0, bytesOf(c.text), "t.dxf"));
        EXPECT_EQ(lib.report.status, c.status) << lib.report.detail;
        EXPECT_FALSE(lib.report.detail.empty());
        EXPECT_EQ(lib.table.model(0), nullptr);  // the slot stays as it was
    }
}

TEST(DxfReader, MoreFacesThanTheRecordKeepsTheFirst) {
    // Seven faces more than fit, all copies of one face.
    std::vector<std::vector<std::string>> faces(size_t(kMaxFaces) + 7, face(kInOrder));
    Library lib;
    const std::string text = drawing(faces);
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf"));
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.faceCount, kMaxFaces);
    // Equal faces do not share positions, otherwise only four would be stored; the position table
    // is therefore full at the same point as the face table.
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 7);
    // The total counts the faces in the drawing, both kept and dropped.
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].total, kMaxFaces + 7);
}

// A pole triangle written with its first two corners equal is lit like its neighbours.
TEST(DxfReader, FaceWithItsFirstTwoCornersEqualHasANormal) {
    // Only the first two corners are equal, which does not make it a three-corner face as a
    // repeated third corner would. After the reordering the equal points are record corners 1 and
    // 2, so a normal computed from the edge between them alone would be zero.
    const std::vector<std::string> pole = {"  0", "3DFACE", " 10", "0", " 20", "0", " 30", "5", " 11", "0", " 21", "0",
                                           " 31", "5", " 12", "1", " 22", "0", " 32", "4", " 13", "0", " 23", "1",
                                           " 33", "4"};
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(drawing({pole})), "pole.dxf"));
    const Model3& m = *lib.table.model(0);
    ASSERT_EQ(m.faceCount, 1);
    const Vec3 n = m.faces[0].faceNormal;
    // Checks for unit length first; a zero or NaN normal already fails here.
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1, 1e-5f);
    // Record corners (1, 0, 4), (0, 0, 5), (0, 0, 5), (0, 1, 4): the plane x + y + z = 5, the
    // drawing's winding reversed.
    EXPECT_NEAR(n.x, -0.57735027f, 1e-5f);
    // Each component is -1 / sqrt(3), about -0.57735, as the normal of x + y + z = 5 has three
    // equal parts.
    EXPECT_NEAR(n.y, -0.57735027f, 1e-5f);
    EXPECT_NEAR(n.z, -0.57735027f, 1e-5f);
}

TEST(DxfReader, EveryPrefixIsSafe) {
    const std::string text = drawing({face(kInOrder, {"  8", "0"}), face(kReversed, {}, {" 70", "1"})});
    // Runs from the empty text to the whole one, cutting within codes, values and line ends alike.
    // A refusal is fine at any length; a prefix that is accepted must yield a consistent model,
    // even if a shortened number changed a coordinate.
    for (size_t n = 0; n <= text.size(); ++n) {
        Library lib;
        if (readDxfBytes(lib, 0, bytesOf(text.substr(0, n)), "t.dxf")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
}

}  // namespace
}  // namespace zt
