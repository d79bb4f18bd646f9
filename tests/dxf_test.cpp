#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "formats/dxf_reader.h"
#include "model/library.h"

namespace zt {
namespace {

std::string lines(const std::vector<std::string>& l, const char* eol = "\n") {
    std::string out;
    for (const std::string& s : l) out += s + eol;
    return out;
}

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
        const int corner = code % 10, axis = code / 10 - 1;
        out.push_back(" " + std::to_string(code));
        out.push_back(std::to_string(corner * 3 + axis + 1) + ".0");
    }
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

const std::vector<int> kInOrder = {10, 20, 30, 11, 21, 31, 12, 22, 32, 13, 23, 33};
const std::vector<int> kReversed = {13, 23, 33, 12, 22, 32, 11, 21, 31, 10, 20, 30};

std::string drawing(const std::vector<std::vector<std::string>>& faces, const char* eol = "\n") {
    std::vector<std::string> all = {"  0", "SECTION", "  2", "ENTITIES"};
    for (const auto& f : faces) all.insert(all.end(), f.begin(), f.end());
    all.insert(all.end(), {"  0", "ENDSEC", "  0", "EOF"});
    return lines(all, eol);
}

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
        Library lib;
        ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(c.text), "t.dxf")) << lib.report.detail;
        Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        ASSERT_EQ(m.faceCount, 1);
        EXPECT_EQ(m.positionCount, 4);
        expectCorners(m, 0, kFaceCorners);
    }
}

TEST(DxfReader, TriangleIsAQuadAndTheGroupIsGreyFlatDoubleSided) {
    const std::vector<std::string> triangle = {"0",  "3DFACE", "10", "0",  "20", "0", "30", "0", "11", "1",
                                               "21", "0",      "31", "0",  "12", "1", "22", "1", "32", "0",
                                               "13", "1",      "23", "1",  "33", "0"};
    const std::string text = drawing({triangle, face(kInOrder)});
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf")) << lib.report.detail;
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    ASSERT_EQ(m.faceCount, 2);
    EXPECT_EQ(m.positionCount, 8);
    const Face& tri = m.faces[0];
    EXPECT_EQ(tri.cornerCount, 4);
    EXPECT_EQ(tri.kind, 1);
    const Vec3& first = m.positions[tri.corners[0].position];
    const Vec3& last = m.positions[tri.corners[3].position];
    EXPECT_EQ(first.x, last.x);
    EXPECT_EQ(first.y, last.y);
    expectCorners(m, 1, kFaceCorners);
    EXPECT_EQ(m.faces[1].corners[0].position, 4);
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{200, 200, 200, 255}));
    EXPECT_EQ(m.groups[0].shading, 3);
    EXPECT_EQ(m.groups[0].doubleSided, 1);
    EXPECT_EQ(m.colourCount, 1);
    EXPECT_EQ(m.uvCount, 1);
}

TEST(DxfReader, ThreeCornerFaceWithoutTheFourthCodes) {
    Library lib;
    const std::string text = drawing({face({10, 20, 30, 11, 21, 31, 12, 22, 32})});
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf"));
    expectCorners(*lib.table.model(0), 0, {{{7, 8, 9}, {4, 5, 6}, {1, 2, 3}, {7, 8, 9}}});
}

TEST(DxfReader, RefusedDrawings) {
    struct Case { const char* what; std::string text; ReadStatus status; };
    const std::vector<Case> cases = {
        {"empty", "", ReadStatus::NotThisFormat},
        {"no 3DFACE", lines({"0", "SECTION", "2", "ENTITIES", "0", "LINE", "10", "1", "0", "ENDSEC", "0", "EOF"}),
         ReadStatus::NotThisFormat},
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
        EXPECT_EQ(lib.table.model(0)->faceCount, 0);
        EXPECT_EQ(checkModel(*lib.table.model(0)), "");
    }
}

TEST(DxfReader, MoreFacesThanTheRecordKeepsTheFirst) {
    std::vector<std::vector<std::string>> faces(size_t(kMaxFaces) + 7, face(kInOrder));
    Library lib;
    const std::string text = drawing(faces);
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(text), "t.dxf"));
    Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.faceCount, kMaxFaces);
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 7);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].total, kMaxFaces + 7);
}

// A pole triangle written with its first two corners equal is lit like its neighbours.
TEST(DxfReader, FaceWithItsFirstTwoCornersEqualHasANormal) {
    const std::vector<std::string> pole = {"  0", "3DFACE", " 10", "0", " 20", "0", " 30", "5", " 11", "0", " 21", "0",
                                           " 31", "5", " 12", "1", " 22", "0", " 32", "4", " 13", "0", " 23", "1",
                                           " 33", "4"};
    Library lib;
    ASSERT_TRUE(readDxfBytes(lib, 0, bytesOf(drawing({pole})), "pole.dxf"));
    const Model3& m = *lib.table.model(0);
    ASSERT_EQ(m.faceCount, 1);
    const Vec3 n = m.faces[0].faceNormal;
    EXPECT_NEAR(std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z), 1, 1e-5f);
    // Record corners (1, 0, 4), (0, 0, 5), (0, 0, 5), (0, 1, 4): the plane x + y + z = 5, the
    // drawing's winding reversed.
    EXPECT_NEAR(n.x, -0.57735027f, 1e-5f);
    EXPECT_NEAR(n.y, -0.57735027f, 1e-5f);
    EXPECT_NEAR(n.z, -0.57735027f, 1e-5f);
}

TEST(DxfReader, EveryPrefixIsSafe) {
    const std::string text = drawing({face(kInOrder, {"  8", "0"}), face(kReversed, {}, {" 70", "1"})});
    for (size_t n = 0; n <= text.size(); ++n) {
        Library lib;
        readDxfBytes(lib, 0, bytesOf(text.substr(0, n)), "t.dxf");
        ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
    }
}

}  // namespace
}  // namespace zt
