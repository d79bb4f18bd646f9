/*
 * Checks reading and writing of LWO model files, mostly on files built in memory. The reader tests
 * assemble chunks with Iff, wrap them with form, pass the bytes to the reader and inspect the
 * model it puts in slot 0 of a Library. The writer tests go the other way: emptyModel prepares the
 * slot, addFace fills it, and the output is compared byte for byte or read back. Chunk lengths are
 * taken from finished data, so inner parts must be complete before they are added to outer ones.
 * Libraries are local to a test or to one case, so no report or model carries over between them.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "formats/import_scene.h"
#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "formats/mqo_reader.h"
#include "formats/writers.h"
#include "image_fixtures.h"
#include "model/library.h"
#include "formats/open_model.h"

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

// Big-endian building blocks of an IFF file, so each fixture shows its bytes.
struct Iff {
    ByteWriter w;
    // Takes exactly four characters and no terminator, so the tag must have at least four.
    Iff& id(const char* s) { w.text(std::string_view(s, 4)); return *this; }
    Iff& u16(uint16_t v) { w.u16be(v); return *this; }
    Iff& u32(uint32_t v) { w.u32be(v); return *this; }
    Iff& f32(float v) { w.f32be(v); return *this; }
    Iff& u8(uint8_t v) { w.u8(v); return *this; }
    // NUL-terminated, padded to even length.
    Iff& name(const std::string& s) {
        // The length with its NUL decides the padding: "Red" makes 4 bytes and needs none, while
        // "Blue" makes 5 and gets a second zero.
        w.text(s);
        w.u8(0);
        if ((s.size() + 1) % 2) w.u8(0);
        return *this;
    }
    // A top-level chunk has a 32-bit length. Nothing is padded here, so the data should already
    // have an even length, which name sees to for strings.
    Iff& chunk(const char* tag, const Iff& data) {
        id(tag);
        u32(uint32_t(data.w.size()));
        w.raw(data.w.data(), data.w.size());
        return *this;
    }
    // Chunks inside a SURF have a 16-bit length, unlike the top-level ones. Mixing up the two
    // would shift everything read after the length field.
    Iff& sub(const char* tag, const Iff& data) {
        id(tag);
        u16(uint16_t(data.w.size()));
        w.raw(data.w.data(), data.w.size());
        return *this;
    }
};

// The FORM length counts the four bytes of the type but not the tag or the length field itself.
// The 162 bytes of kTwoSurfaces therefore state 154.
Bytes form(const Iff& body, const char* type = "LWOB") {
    Iff f;
    f.id("FORM").u32(uint32_t(body.w.size() + 4)).id(type);
    f.w.raw(body.w.data(), body.w.size());
    return f.w.copy();
}

// The colour takes four bytes, the last of them zero, and a FLAG of 0 leaves smoothing off.
Iff surf(const std::string& name, int r, int g, int b) {
    Iff s;
    s.name(name).sub("COLR", Iff().u8(uint8_t(r)).u8(uint8_t(g)).u8(uint8_t(b)).u8(0)).sub("FLAG", Iff().u16(0));
    return s;
}

// Two surfaces, four points, a triangle of surface 1 and a quad of surface 2.
const uint8_t kTwoSurfaces[] = {
    'F', 'O', 'R', 'M', 0, 0, 0, 154, 'L', 'W', 'O', 'B',
    'S', 'R', 'F', 'S', 0, 0, 0, 10, 'R', 'e', 'd', 0, 'B', 'l', 'u', 'e', 0, 0,  // "Blue" pads to 6
    'P', 'N', 'T', 'S', 0, 0, 0, 48,
    0x3F, 0x00, 0, 0, 0x3F, 0x80, 0, 0, 0xC0, 0x00, 0, 0,  // (0.5, 1, -2)
    0x00, 0x00, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x00, 0, 0,  // (0, 0, 0)
    0x3F, 0x80, 0, 0, 0x00, 0x00, 0, 0, 0x00, 0x00, 0, 0,  // (1, 0, 0)
    0x3F, 0x80, 0, 0, 0x3F, 0x80, 0, 0, 0x00, 0x00, 0, 0,  // (1, 1, 0)
    'P', 'O', 'L', 'S', 0, 0, 0, 22,
    0, 3, 0, 0, 0, 1, 0, 2, 0, 1,        // triangle 0 1 2, surface 1
    0, 4, 0, 0, 0, 1, 0, 2, 0, 3, 0, 2,  // quad 0 1 2 3, surface 2
    'S', 'U', 'R', 'F', 0, 0, 0, 14, 'R', 'e', 'd', 0, 'C', 'O', 'L', 'R', 0, 4, 200, 10, 20, 0,
    'S', 'U', 'R', 'F', 0, 0, 0, 16, 'B', 'l', 'u', 'e', 0, 0, 'C', 'O', 'L', 'R', 0, 4, 0, 0, 255, 0,
};

// The reference points into lib, so the caller has to keep that Library alive while using it. The
// checks are EXPECT because ASSERT macros cannot be used in a function that returns a value.
Model3& readOk(Library& lib, const Bytes& bytes) {
    EXPECT_TRUE(readLwoBytes(lib, 0, bytes, "t.lwo")) << lib.report.detail;
    Model3* m = lib.table.model(0);
    EXPECT_NE(m, nullptr);
    EXPECT_EQ(checkModel(*m), "");
    return *m;
}

TEST(LwoReader, ReadsPointsPolygonsAndSurfaceColours) {
    Library lib;
    Model3& m = readOk(lib, Bytes(std::begin(kTwoSurfaces), std::end(kTwoSurfaces)));
    ASSERT_EQ(m.positionCount, 4);
    EXPECT_FLOAT_EQ(m.positions[0].x, 5);  // x 10, no change of axes or signs
    EXPECT_FLOAT_EQ(m.positions[0].y, 10);
    EXPECT_FLOAT_EQ(m.positions[0].z, -20);
    ASSERT_EQ(m.faceCount, 2);
    EXPECT_EQ(m.faces[0].cornerCount, 3);
    EXPECT_EQ(m.faces[1].cornerCount, 4);
    EXPECT_EQ(m.faces[1].corners[3].position, 3);
    EXPECT_EQ(m.groupCount, 2);
    // The file numbers surfaces from 1 and the record numbers groups from 0, so surface 1 becomes
    // group 0.
    EXPECT_EQ(m.faces[0].group, 0);
    EXPECT_EQ(m.faces[1].group, 1);
    // The fourth value is 255 although the fourth byte of COLR is 0: that byte is not read as
    // opacity.
    EXPECT_EQ(m.groups[0].colour, (std::array<float, 4>{200, 10, 20, 255}));
    EXPECT_EQ(m.groups[1].colour, (std::array<float, 4>{0, 0, 255, 255}));
    // One colour entry is made per face, so the corners of face 1 point at entry 1.
    EXPECT_EQ(m.colourCount, 2);
    EXPECT_EQ(m.faces[1].corners[0].colour, 1);
    EXPECT_FLOAT_EQ(m.colours[1].b, 255);
    EXPECT_EQ(m.tint, (std::array<float, 4>{255, 255, 255, 255}));
    EXPECT_EQ(m.buffersDirty, 1);
    EXPECT_STREQ(m.fileName.c_str(), "t.lwo");
}

// Surface colour rules: each case lists SRFS names, SURF chunks and the group colours and
// face groups that result (one triangle per surface, in surface order).
struct SurfaceCase {
    const char* what;
    // The order matters: a polygon names its surface by position in this list, counted from 1.
    std::vector<std::string> names;
    std::vector<Iff> surfs;
    std::vector<std::array<float, 4>> groupColours;
    // Indexed by face. It can differ from the surface order, because surfaces of equal colour end
    // up in one group.
    std::vector<int> faceGroups;
};

// A colour texture of an image map (CTEX, TFLG, TSIZ, TCTR, TIMG) becomes texture
// coordinates projected from the points, and the image the group's texture.
TEST(LwoReader, ImageMapsAreProjectedToTextureCoordinates) {
    // Builds a SURF with a map of size 2 centred on the origin, so coordinates from -1 to 1 fill
    // the image once. In the axis flag 1 stands for x and 4 for z. Without an image the TIMG part
    // is left out altogether.
    auto surface = [](const char* type, uint16_t axisFlag, bool image) {
        Iff s;
        s.name("S").sub("COLR", Iff().u8(9).u8(9).u8(9).u8(0)).sub("CTEX", Iff().name(type));
        s.sub("TFLG", Iff().u16(axisFlag)).sub("TSIZ", Iff().f32(2).f32(2).f32(2)).sub("TCTR", Iff().f32(0).f32(0).f32(0));
        // An absolute path from another machine. Its last part alone is matched against the
        // model's folder, and that part becomes the texture's name.
        if (image) s.sub("TIMG", Iff().name("C:\\maps\\tex.bmp"));
        return s;
    };
    // A quad in z = 0 from (-1, -1) to (1, 1), and a point on the x axis.
    struct Case {
        const char* what;
        Iff surf;
        std::vector<std::array<float, 2>> uv;  // of the quad's corners; empty: unmapped
    };
    // For the planar map about z, u = x / 2 + 0.5 and v = 0.5 - y / 2, so corner (-1, -1) gives
    // (0, 1). About x, u comes from z, which is 0 here, hence 0.5 throughout. The cylinder turns
    // the angle into u: the corners lie a quarter turn apart, so the values differ by 0.25, and z
    // = 0 falls halfway up.
    const Case cases[] = {
        {"planar about z", surface("Planar Image Map", 4, true), {{0, 1}, {1, 1}, {1, 0}, {0, 0}}},
        {"planar about x: z across, y up", surface("Planar Image Map", 1, true),
         {{0.5f, 1}, {0.5f, 1}, {0.5f, 0}, {0.5f, 0}}},
        {"cylindrical about z: around, z along", surface("Cylindrical Image Map", 4, true),
         {{0.125f, 0.5f}, {0.875f, 0.5f}, {0.625f, 0.5f}, {0.375f, 0.5f}}},
        {"no image named", surface("Planar Image Map", 4, false), {}},
        {"a procedural texture", surface("Fractal Noise", 4, true), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fixture::ScratchFolder folder("lwob_map");
        folder.write("tex.bmp", fixture::bmp(2, 2, fixture::Bytes(12, 90)));
        Iff body;
        body.chunk("SRFS", Iff().name("S"))
            .chunk("PNTS", Iff().f32(-1).f32(-1).f32(0).f32(1).f32(-1).f32(0).f32(1).f32(1).f32(0).f32(-1).f32(1).f32(0))
            .chunk("POLS", Iff().u16(4).u16(0).u16(1).u16(2).u16(3).u16(1))
            .chunk("SURF", c.surf);
        // This test reads from disk and not from bytes, because the image has to be found beside
        // the model file.
        const std::string path = folder.str() + "/m.lwo";
        folder.write("m.lwo", form(body));
        Library lib;
        ASSERT_TRUE(readLwo(lib, 0, path)) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        // Texture 0 means none. A map without an image and a procedural texture both leave the
        // group untextured.
        EXPECT_EQ(m.groups[0].texture, c.uv.empty() ? 0 : 1);
        for (size_t k = 0; k < c.uv.size(); ++k) {
            // Looked up through the corner's index, so the test does not depend on the order in
            // which coordinates are stored.
            const Uv& got = m.uvs[m.faces[0].corners[k].uv];
            EXPECT_NEAR(got.u, c.uv[k][0], 1e-5f) << k;
            EXPECT_NEAR(got.v, c.uv[k][1], 1e-5f) << k;
        }
        if (!c.uv.empty()) {
            EXPECT_STREQ(m.textures[1].name.c_str(), "tex.bmp");
            EXPECT_EQ(m.textures[1].width, 2);  // found beside the model
            EXPECT_TRUE(lib.report.missingTextures.empty());
        }
    }
}

TEST(LwoReader, SurfaceColourCases) {
    // In the second case both groups exist with the colour 9, 9, 9, but both faces point at group
    // 1. In the third, "Other" is not among the names A and B; A was coloured last, so B takes 4,
    // 5, 6. The fourth uses names that differ only in their 201st character, so a shortened
    // comparison would colour the wrong surface.
    const std::vector<SurfaceCase> cases = {
        {"no COLR is mid-grey", {"A"}, {Iff().name("A")}, {{128, 128, 128, 255}}, {0}},
        {"two surfaces of one colour share the later group",
         {"A", "B"}, {surf("A", 9, 9, 9), surf("B", 9, 9, 9)}, {{9, 9, 9, 255}, {9, 9, 9, 255}}, {1, 1}},
        {"a SURF not in SRFS colours the surface after the last coloured",
         {"A", "B"}, {surf("A", 1, 2, 3), surf("Other", 4, 5, 6)}, {{1, 2, 3, 255}, {4, 5, 6, 255}}, {0, 1}},
        {"SURF names are compared in full",
         {std::string(200, 'x') + "1", std::string(200, 'x') + "2"},
         {surf(std::string(200, 'x') + "2", 7, 7, 7)}, {{128, 128, 128, 255}, {7, 7, 7, 255}}, {0, 1}},
        {"a later COLR replaces an earlier one",
         {"A"}, {Iff().name("A").sub("COLR", Iff().u8(1).u8(1).u8(1).u8(0)).sub("COLR", Iff().u8(2).u8(3).u8(4).u8(0))},
         {{2, 3, 4, 255}}, {0}},
    };
    // Shading: flat unless the surface's FLAG sets smoothing (bit 2).
    const struct { const char* what; std::vector<Iff> surfs; std::vector<int> shading; } shadingCases[] = {
        {"no FLAG: flat", {Iff().name("A"), Iff().name("B")}, {3, 3}},
        {"smoothing on one", {Iff().name("A").sub("FLAG", Iff().u16(0x0104)), Iff().name("B").sub("FLAG", Iff().u16(0x0100))},
         {4, 3}},
    };
    // The flags 0x0104 and 0x0100 differ only in the value 4, which changes the group's shading
    // from 3 to 4. A surface without a FLAG gets 3 as well.
    for (const auto& c : shadingCases) {
        SCOPED_TRACE(c.what);
        Iff body, pols;
        // One triangle per surface over the same three points, as the surface is all that matters
        // here.
        for (uint16_t s = 1; s <= 2; ++s) pols.u16(3).u16(0).u16(1).u16(2).u16(s);
        body.chunk("SRFS", Iff().name("A").name("B"))
            .chunk("PNTS", Iff().f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0))
            .chunk("POLS", pols);
        for (const Iff& s : c.surfs) body.chunk("SURF", s);
        Library lib;
        Model3& m = readOk(lib, form(body));
        for (size_t g = 0; g < c.shading.size(); ++g) EXPECT_EQ(m.groups[g].shading, c.shading[g]) << g;
    }
    for (const SurfaceCase& c : cases) {
        SCOPED_TRACE(c.what);
        Iff body, srfs, pols;
        for (const std::string& n : c.names) srfs.name(n);
        for (size_t s = 0; s < c.names.size(); ++s) pols.u16(3).u16(0).u16(1).u16(2).u16(uint16_t(s + 1));
        body.chunk("SRFS", srfs).chunk("PNTS", Iff().f32(0).f32(0).f32(0).f32(1).f32(0).f32(0).f32(0).f32(1).f32(0));
        body.chunk("POLS", pols);
        // The SURF chunks keep the order of the case, since the rule for an unlisted name depends
        // on which surface was coloured before it.
        for (const Iff& s : c.surfs) body.chunk("SURF", s);
        Library lib;
        Model3& m = readOk(lib, form(body));
        // Asserted first, because the loop below indexes the groups by the expected count.
        ASSERT_EQ(m.groupCount, int(c.groupColours.size()));
        for (size_t g = 0; g < c.groupColours.size(); ++g) EXPECT_EQ(m.groups[g].colour, c.groupColours[g]) << g;
        for (size_t f = 0; f < c.faceGroups.size(); ++f) EXPECT_EQ(m.faces[f].group, c.faceGroups[f]) << f;
    }
}

// Polygons the record cannot hold as they are: what is kept.
struct PolygonCase {
    const char* what;
    // Each polygon is a corner count, that many point indices and a surface number from 1. After a
    // negative surface comes a count of detail polygons, then those polygons in the same layout.
    // So 3, 0, 1, 2, -1, 1, 3, 3, 4, 5, 1 holds two triangles.
    std::vector<uint16_t> words;  // POLS data
    int faces;                    // faces kept
    int corners;                  // corner count of the first face kept
    int firstCornerPoint3;        // position of corner 3 of the first face, or -1
    bool told;                    // mended or left out, and said so
};

TEST(LwoReader, PolygonCases) {
    const std::vector<PolygonCase> cases = {
        {"one corner", {1, 2, 1}, 1, 1, -1, false},
        {"two corners", {2, 0, 1, 1}, 1, 2, -1, false},
        {"six corners on one line become four triangles", {6, 0, 1, 2, 3, 4, 5, 1}, 4, 3, -1, false},
        {"a point index past the points drops the polygon", {3, 0, 1, 9, 1, 3, 0, 1, 2, 1}, 1, 3, -1, true},
        {"surface 0 becomes surface 1", {3, 0, 1, 2, 0}, 1, 3, -1, true},
        {"surface past the list becomes surface 1", {3, 0, 1, 2, 7}, 1, 3, -1, true},
        {"negative surface: detail count skipped, detail polygons read",
         {3, 0, 1, 2, uint16_t(-1), 1, 3, 3, 4, 5, 1}, 2, 3, -1, false},
        {"zero corners is dropped", {0, 1, 3, 0, 1, 2, 1}, 1, 3, -1, true},
        {"list ends inside a polygon", {3, 0, 1, 2, 1, 4, 0, 1}, 1, 3, -1, false},
    };
    for (const PolygonCase& c : cases) {
        SCOPED_TRACE(c.what);
        Iff pnts, pols;
        // Points 0 to 5 lie along the x axis, so no polygon here has any area. The six-cornered
        // one must still give 6 - 2 = 4 triangles, and index 9 is past the end.
        for (int i = 0; i < 6; ++i) pnts.f32(float(i)).f32(0).f32(0);
        for (uint16_t w : c.words) pols.u16(w);
        Iff body;
        body.chunk("SRFS", Iff().name("S")).chunk("PNTS", pnts).chunk("POLS", pols);
        Library lib;
        Model3& m = readOk(lib, form(body));
        ASSERT_EQ(m.faceCount, c.faces);
        EXPECT_EQ(m.faces[0].cornerCount, c.corners);
        if (c.firstCornerPoint3 >= 0) {
            EXPECT_EQ(m.faces[0].corners[3].position, c.firstCornerPoint3);
        }
        // A replaced surface number and a dropped polygon may be reported in different places, so
        // either counts. A list that ends inside a polygon loses that polygon without a report.
        EXPECT_EQ(lib.report.clamped > 0 || lib.report.leftAnythingOut(), c.told);
        EXPECT_EQ(m.faces[0].group, 0);
    }
}

TEST(LwoReader, NoPolygonsLeavesColourCount) {
    Iff body;
    // An empty POLS chunk is accepted, while a file with no POLS chunk at all is refused as
    // damaged. With no faces there are no colour entries either, but the point is kept.
    body.chunk("SRFS", Iff().name("S")).chunk("PNTS", Iff().f32(1).f32(2).f32(3)).chunk("POLS", Iff());
    Library lib;
    Model3& m = readOk(lib, form(body));
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_EQ(m.colourCount, 0);
    EXPECT_EQ(m.positionCount, 1);
}

TEST(LwoReader, OtherFormTypeWithTheSameChunksIsRead) {
    Library lib;
    Bytes b(std::begin(kTwoSurfaces), std::end(kTwoSurfaces));
    // Bytes 8 to 11 hold the form type, after the tag and the length. Replacing them with as many
    // bytes leaves the lengths valid.
    std::memcpy(b.data() + 8, "ABCD", 4);
    EXPECT_EQ(readOk(lib, b).faceCount, 2);
}

TEST(LwoReader, RefusedFiles) {
    Iff pnts;
    pnts.f32(0).f32(0).f32(0);
    Iff noPols;
    noPols.chunk("SRFS", Iff().name("S")).chunk("PNTS", pnts);
    Iff lwo2;
    // A well-formed body with one FACE polygon. It is wrapped as LWO3 below, so the refusal there
    // comes from the type and not from the contents.
    lwo2.chunk("TAGS", Iff().name("Default")).chunk("PNTS", pnts).chunk("POLS", Iff().id("FACE").u16(1).u16(0));
    Iff curves;
    // The same body with CURV polygons. As LWO2 the type is accepted, but no polygon of type FACE
    // is found, which makes it Damaged.
    curves.chunk("TAGS", Iff().name("Default")).chunk("PNTS", pnts).chunk("POLS", Iff().id("CURV").u16(1).u16(0));
    struct Case { const char* what; Bytes bytes; ReadStatus status; };
    const std::vector<Case> cases = {
        {"empty file", {}, ReadStatus::NotThisFormat},
        {"first byte not F", {'X', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'}, ReadStatus::NotThisFormat},
        {"LWO2 without polygons of type FACE", form(curves, "LWO2"), ReadStatus::Damaged},
        {"LWO3", form(lwo2, "LWO3"), ReadStatus::NotThisFormat},
        {"no POLS", form(noPols), ReadStatus::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        EXPECT_FALSE(readLwoBytes(lib, 0, c.bytes, "t.lwo"));
        EXPECT_EQ(lib.report.status, c.status);
        EXPECT_FALSE(lib.report.detail.empty());
        // The slot was empty in this new Library, so a null pointer shows that the failed read put
        // no model there.
        EXPECT_EQ(lib.table.model(0), nullptr);  // the slot stays as it was
    }
}

TEST(LwoReader, MorePointsAndPolygonsThanTheRecordKeepsWhatFits) {
    Iff pnts, pols;
    for (int i = 0; i < kMaxVertices + 5; ++i) pnts.f32(float(i)).f32(0).f32(0);
    // A strip of triangles, each starting one point after the last, so that no two are the same.
    for (int f = 0; f < kMaxFaces + 3; ++f) pols.u16(3).u16(uint16_t(f)).u16(uint16_t(f + 1)).u16(uint16_t(f + 2)).u16(1);
    // This point is in the file, which has five more than the record holds, but it is not among
    // those kept. The polygon counts as left out for lack of room, not as mended, which is why
    // clamped stays 0.
    pols.u16(3).u16(0).u16(1).u16(uint16_t(kMaxVertices + 1)).u16(1);
    Iff body;
    body.chunk("SRFS", Iff().name("S")).chunk("PNTS", pnts).chunk("POLS", pols);
    // By the rule that keeps the first faces (not simplified).
    Library lib;
    const Bytes file = form(body);
    // Simplifying would reduce the mesh to fit, and the counts below would no longer follow from
    // the first-come rule.
    ASSERT_TRUE(readSceneBytes(lib, 0, file, "t.lwo", readLwoScene, ImportOptions{.simplify = false}));
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(m.positionCount, kMaxVertices);
    EXPECT_EQ(m.faceCount, kMaxFaces);
    const auto& left = lib.report.leftOut;
    EXPECT_EQ(left[size_t(LeftOut::Faces)].dropped, 4);  // three past the faces, one naming a point not held
    EXPECT_EQ(left[size_t(LeftOut::Faces)].total, kMaxFaces + 4);
    EXPECT_EQ(lib.report.clamped, 0);
}

// A polygon of more than four corners becomes n - 2 triangles that cover exactly its area in
// its own winding, convex or not; a polygon whose triangles would pass the record is left out.
TEST(LwoReader, PolygonsOfMoreThanFourCornersAreCutInTheirPlane) {
    struct Case { const char* what; std::vector<Vec3> points; };
    const std::vector<Case> cases = {
        {"convex hexagon in z = 0", {{2, 0, 0}, {1, 1.7f, 0}, {-1, 1.7f, 0}, {-2, 0, 0}, {-1, -1.7f, 0}, {1, -1.7f, 0}}},
        {"L shape in z = 0 (the fan from corner 0 would leave it)",
         {{1, 1, 0}, {0, 1, 0}, {0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}}},
        {"U shape in y = 1, the other way round",
         {{0, 1, 2}, {1, 1, 2}, {1, 1, 1}, {2, 1, 1}, {2, 1, 2}, {3, 1, 2}, {3, 1, 0}, {0, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t n = c.points.size();
        Iff pnts, pols;
        for (const Vec3& p : c.points) pnts.f32(p.x).f32(p.y).f32(p.z);
        pols.u16(uint16_t(n));
        for (size_t k = 0; k < n; ++k) pols.u16(uint16_t(k));
        pols.u16(1);
        Iff body;
        body.chunk("SRFS", Iff().name("S")).chunk("PNTS", pnts).chunk("POLS", pols);
        Library lib;
        Model3& m = readOk(lib, form(body));
        // Cutting n corners gives n - 2 triangles: 4 for the hexagon and the L, 6 for the U.
        ASSERT_EQ(m.faceCount, int(n - 2));
        EXPECT_FALSE(lib.report.leftAnythingOut());
        // The polygon's Newell normal (unnormalised: twice its area) against the triangles'.
        Vec3 polygon{};
        for (size_t k = 0; k < n; ++k) {
            // Points were written in corner order, so position k is corner k, and the remainder
            // closes the outline. Both sums use the read positions, so the reader's scale of 10
            // affects them alike.
            const Vec3 &p = m.positions[k], &q = m.positions[(k + 1) % n];
            polygon.x += (p.y - q.y) * (p.z + q.z);
            polygon.y += (p.z - q.z) * (p.x + q.x);
            polygon.z += (p.x - q.x) * (p.y + q.y);
        }
        Vec3 sum{};
        for (int f = 0; f < m.faceCount; ++f) {
            const Face& face = m.faces[size_t(f)];
            ASSERT_EQ(face.cornerCount, 3);
            const Vec3 &a = m.positions[face.corners[0].position], &b = m.positions[face.corners[1].position],
                       &d = m.positions[face.corners[2].position];
            const Vec3 u{b.x - a.x, b.y - a.y, b.z - a.z}, v{d.x - a.x, d.y - a.y, d.z - a.z};
            const Vec3 cross{u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x};
            // Each triangle faces the polygon's way (a wrong one would face back and cancel area).
            EXPECT_GT(cross.x * polygon.x + cross.y * polygon.y + cross.z * polygon.z, 0) << f;
            sum = {sum.x + cross.x, sum.y + cross.y, sum.z + cross.z};
            // Each triangle has a colour entry of its own, even when several come from one
            // polygon.
            EXPECT_EQ(face.corners[0].colour, f);
        }
        // A triangle's cross product has twice its area as its length. As all of them face the
        // polygon's way, equal sums mean equal area. The L has area 3 in the file, 300 after
        // scaling by 10, so both sums come to 600 along z.
        EXPECT_NEAR(sum.x, polygon.x, 1e-2f);
        EXPECT_NEAR(sum.y, polygon.y, 1e-2f);
        EXPECT_NEAR(sum.z, polygon.z, 1e-2f);
    }

    // Six corners need four faces: with three places left, the first rule keeps what fits.
    Iff pnts, pols;
    // Two rows of three points. The outline 0, 1, 2, 5, 4, 3 used below runs once round this grid.
    for (int i = 0; i < 6; ++i) pnts.f32(float(i % 3)).f32(float(i / 3)).f32(0);
    for (int f = 0; f < kMaxFaces - 3; ++f) pols.u16(3).u16(0).u16(1).u16(3).u16(1);
    pols.u16(6).u16(0).u16(1).u16(2).u16(5).u16(4).u16(3).u16(1);
    Iff body;
    body.chunk("SRFS", Iff().name("S")).chunk("PNTS", pnts).chunk("POLS", pols);
    Library lib;
    const Bytes file = form(body);
    ASSERT_TRUE(readSceneBytes(lib, 0, file, "t.lwo", readLwoScene, ImportOptions{.simplify = false}));
    // The polygon needs four triangles and three places are free: three are kept, the record is
    // full, and the fourth is the one counted as dropped.
    EXPECT_EQ(lib.table.model(0)->faceCount, kMaxFaces);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::Faces)].dropped, 1);
}

TEST(LwoReader, ManySurfacesKeepTheFirst128Groups) {
    Iff srfs, pols;
    for (int s = 0; s < 130; ++s) srfs.name("S" + std::to_string(s));
    // Each triangle uses point 0 three times, since the surface number is all that matters.
    // Triangles without area are kept.
    for (int s = 1; s <= 130; ++s) pols.u16(3).u16(0).u16(0).u16(0).u16(uint16_t(s));
    Iff body;
    body.chunk("SRFS", srfs).chunk("PNTS", Iff().f32(0).f32(0).f32(0)).chunk("POLS", pols);
    Library lib;
    Model3& m = readOk(lib, form(body));
    EXPECT_EQ(m.groupCount, kMaxGroups);
    // The limit on groups does not cost any faces: those of the last two surfaces are still read.
    EXPECT_EQ(m.faceCount, 130);
}

TEST(LwoReader, EveryPrefixOfTheFixtureIsSafe) {
    const Bytes all(std::begin(kTwoSurfaces), std::end(kTwoSurfaces));
    // Both ends are included, from the empty file to the whole one. A prefix may be refused or
    // read, but whatever is read has to pass checkModel.
    for (size_t n = 0; n <= all.size(); ++n) {
        Library lib;
        // A copy of exactly n bytes, so that reading beyond the cut would also be reading beyond
        // the buffer.
        const Bytes part(all.begin(), all.begin() + long(n));
        if (readLwoBytes(lib, 0, part, "t.lwo")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
}

// ---- writer ----

// A model coloured by corner: each face of addFace names a colour entry of its own.
Model3& emptyModel(Library& lib) {
    // Full capacity lets the tests write points, faces and colours by index without growing
    // anything. The slot is reset, so a second call on the same Library discards the earlier
    // model.
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    // Makes the writer take colours from the corners and not from the groups.
    m.useVertexColours = 1;
    return m;
}

// Call emptyModel first. A face has room for four corners, so points may hold at most four. The
// position count is left alone: the caller sets it, along with any positions it needs.
void addFace(Model3& m, std::initializer_list<uint16_t> points, Colour4 colour) {
    Face& f = m.faces[size_t(m.faceCount)];
    f.kind = 1;
    f.cornerCount = uint8_t(points.size());
    int k = 0;
    // All corners share the colour entry about to be added, so the count must be read here before
    // the next line raises it.
    for (uint16_t p : points) f.corners[size_t(k++)] = Corner{p, 0, m.colourCount, 0};
    m.colours[m.colourCount++] = colour;
    ++m.faceCount;
}

TEST(LwoWriter, EmptyModelHasTheThreeEmptyChunks) {
    Library lib;
    Bytes out;
    ASSERT_TRUE(buildLwo(emptyModel(lib), out));
    // The length 28 is the 4 bytes of the type and three chunk headers of 8 bytes. Empty chunks
    // are written and not skipped, so the reader finds the POLS it requires.
    const Bytes expected = {'F', 'O', 'R', 'M', 0, 0, 0, 28, 'L', 'W', 'O', 'B',
                            'S', 'R', 'F', 'S', 0, 0, 0, 0,
                            'P', 'N', 'T', 'S', 0, 0, 0, 0,
                            'P', 'O', 'L', 'S', 0, 0, 0, 0};
    EXPECT_EQ(out, expected);

    // A model of points alone saves and opens again with its points.
    Model3& points = emptyModel(lib);
    points.positions[0] = {5, 10, -20};
    points.positions[1] = {1, 2, 3};
    points.positionCount = 2;
    // The buffer still holds the previous file. The builder has to replace it, or the reader would
    // meet the empty model first.
    ASSERT_TRUE(buildLwo(points, out));
    Library back;
    ASSERT_TRUE(readLwoBytes(back, 0, out, "points.lwo")) << back.report.detail;
    const Model3& m = *back.table.model(0);
    EXPECT_EQ(m.positionCount, 2);
    EXPECT_EQ(m.faceCount, 0);
    EXPECT_FLOAT_EQ(m.positions[1].z, 3);
    EXPECT_EQ(checkModel(m), "");
}

TEST(LwoWriter, OneTriangleLayout) {
    Library lib;
    Model3& m = emptyModel(lib);
    m.positions[0] = {5, 10, -20};
    m.positionCount = 1;
    // Colours are cut to whole bytes and not rounded: 12.9 is written as 12 and 200.99 as 200. The
    // fourth value, 255, is not written, and the fourth byte is 0.
    addFace(m, {0, 0, 0}, {12.9f, 200.99f, 255, 255});
    Bytes out;
    ASSERT_TRUE(buildLwo(m, out));
    Iff surfBody;
    surfBody.name("ZT0")
        .id("COLR").u16(4).u8(12).u8(200).u8(255).u8(0)
        .id("FLAG").u16(2).u16(0x0104)
        .id("SMAN").u16(4).f32(0.7766715f)
        .id("DIFF").u16(2).u16(256)
        .id("TRAN").u16(2).u16(0)
        .id("SPEC").u16(2).u16(0)
        .id("GLOS").u16(2).u16(0);
    Iff body;
    // The bytes are compared exactly, so the fixture uses the same product with 0.1f. Dividing by
    // 10 could differ in the last bit.
    body.chunk("SRFS", Iff().name("ZT0"))
        .chunk("PNTS", Iff().f32(5 * 0.1f).f32(10 * 0.1f).f32(-20 * 0.1f))
        .chunk("POLS", Iff().u16(3).u16(0).u16(0).u16(0).u16(1))
        .chunk("SURF", surfBody);
    EXPECT_EQ(out, form(body));
}

TEST(LwoWriter, PaletteByFirstUseOfTheColourBytes) {
    Library lib;
    Model3& m = emptyModel(lib);
    m.positionCount = 1;
    addFace(m, {0, 0, 0}, {10.2f, 20, 30, 255});
    addFace(m, {0, 0, 0}, {1, 2, 3, 255});
    // Cut to bytes this is 10, 20, 30, like the first face. The differing fourth value does not
    // matter, so the two share a surface.
    addFace(m, {0, 0, 0}, {10.9f, 20.5f, 30.1f, 0});  // same bytes as the first
    addFace(m, {0, 0, 0}, {1, 2, 3, 255});
    ASSERT_TRUE(writeLwo(lib, 0, ::testing::TempDir() + "palette.lwo"));
    Library back;
    ASSERT_TRUE(readLwo(back, 0, ::testing::TempDir() + "palette.lwo"));
    Model3& r = *back.table.model(0);
    EXPECT_EQ(r.groupCount, 2);  // ZT0 and ZT1
    EXPECT_EQ(r.faces[0].group, 0);
    EXPECT_EQ(r.faces[1].group, 1);
    EXPECT_EQ(r.faces[2].group, 0);
    EXPECT_EQ(r.faces[3].group, 1);
    // The cut bytes come back, not the 10.2 that was saved, and the fourth value is 255 again.
    EXPECT_EQ(r.groups[0].colour, (std::array<float, 4>{10, 20, 30, 255}));
}

TEST(LwoWriter, RoundTripKeepsPositionsAndCorners) {
    Library lib;
    Model3& m = emptyModel(lib);
    // A large value, a very small one and negative ones, to show what scaling by 0.1 and back does
    // to them.
    const Vec3 points[] = {{5, 10, -20}, {0.3f, -7.77f, 1234.5f}, {1e-3f, 0, 3}, {-1, -1, -1}};
    for (const Vec3& p : points) m.positions[m.positionCount++] = p;
    addFace(m, {0, 1, 2}, {255, 0, 0, 255});
    addFace(m, {0, 1, 2, 3}, {0, 255, 0, 255});
    addFace(m, {3, 2}, {255, 0, 0, 255});
    // The lookup accepts the extension in capitals too.
    ASSERT_TRUE(writerForExtension("LWO"));
    ASSERT_TRUE(writerForExtension("lwo")(lib, 0, ::testing::TempDir() + "round.lwo"));
    Library back;
    resetSlot(back.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(back, 0, ::testing::TempDir() + "round.lwo"));
    Model3& r = *back.table.model(0);
    EXPECT_EQ(checkModel(r), "");
    ASSERT_EQ(r.positionCount, 4);
    for (int i = 0; i < 4; ++i) {
        // The tolerance grows with the value, since float error does: about 0.12 for 1234.5, and
        // near 0.0001 for values close to zero.
        EXPECT_NEAR(r.positions[size_t(i)].x, points[i].x, 1e-4f * (1 + std::abs(points[i].x)));
        EXPECT_NEAR(r.positions[size_t(i)].y, points[i].y, 1e-4f * (1 + std::abs(points[i].y)));
        EXPECT_NEAR(r.positions[size_t(i)].z, points[i].z, 1e-4f * (1 + std::abs(points[i].z)));
    }
    ASSERT_EQ(r.faceCount, 3);
    EXPECT_EQ(r.faces[1].cornerCount, 4);  // never split
    EXPECT_EQ(r.faces[2].cornerCount, 2);
    EXPECT_EQ(r.faces[1].corners[3].position, 3);
    // Faces 0 and 2 are both red and share a surface, although the green face lies between them.
    EXPECT_EQ(r.faces[2].group, r.faces[0].group);
}

TEST(LwoWriter, DistinctColourPerFaceAtFullCapacity) {
    Library lib;
    Model3& m = emptyModel(lib);
    m.positionCount = 1;
    // Remainder and quotient by 256 together give a different colour for each face. Face 9999 gets
    // 15 and 39.
    for (int f = 0; f < kMaxFaces; ++f) addFace(m, {0, 0, 0}, {float(f % 256), float(f / 256), 7, 255});
    Bytes out;
    ASSERT_TRUE(buildLwo(m, out));
    Library back;
    ASSERT_TRUE(readLwoBytes(back, 0, out, "x.lwo"));
    Model3& r = *back.table.model(0);
    EXPECT_EQ(r.faceCount, kMaxFaces);
    EXPECT_EQ(r.groupCount, kMaxGroups);  // 10000 surfaces, the first 128 become groups
    // The last face keeps its own colour, although its surface is far beyond those that became
    // groups.
    EXPECT_FLOAT_EQ(r.colours[9999].r, float(9999 % 256));
    EXPECT_EQ(checkModel(r), "");
}

// Models coloured by group (MQO, DXF) keep their group colours, and a mirrored group is saved
// as both halves: the copy with x negated and its winding reversed, as the preview draws it.
TEST(LwoWriter, GroupColoursAndMirroredHalvesSurvive) {
    // The mirrored object has four points and two blue faces, the plain one three points and a red
    // face. Its point at x = 0 lies on the mirror plane.
    const std::string mqo =
        "Metasequoia Document\r\nFormat Text Ver 1.0\r\n"
        "Material 2 {\r\n\t\"red\" col(1.000 0.000 0.000 1.000)\r\n\t\"blue\" col(0 0 1 1)\r\n}\r\n"
        "Object \"half\" {\r\n\tmirror 1\r\n\tvertex 4 {\r\n\t\t10 0 0\r\n\t\t20 0 0\r\n\t\t20 10 0\r\n"
        "\t\t0 10 0\r\n\t}\r\n\tface 2 {\r\n\t\t3 V(0 1 2) M(1)\r\n\t\t3 V(0 2 3) M(1)\r\n\t}\r\n}\r\n"
        "Object \"plain\" {\r\n\tvertex 3 {\r\n\t\t0 0 5\r\n\t\t10 0 5\r\n\t\t0 10 5\r\n\t}\r\n"
        "\tface 1 {\r\n\t\t3 V(0 1 2) M(0)\r\n\t}\r\n}\r\nEof\r\n";
    Library lib;
    ASSERT_TRUE(readMqoBytes(lib, 0, {reinterpret_cast<const uint8_t*>(mqo.data()), mqo.size()}, "m.mqo"));
    const Model3& m = *lib.table.model(0);
    Bytes out;
    ASSERT_TRUE(buildLwo(m, out));
    Library back;
    ASSERT_TRUE(readLwoBytes(back, 0, out, "m.lwo"));
    const Model3& r = *back.table.model(0);
    ASSERT_EQ(checkModel(r), "");

    // The model's own faces and points come first, unchanged; then the mirror images.
    ASSERT_EQ(r.faceCount, 3 + 2);
    ASSERT_EQ(r.positionCount, 7 + 3);  // the point at x = 0 is its own image
    const std::array<float, 4> blue{0, 0, 255, 255}, red{255, 0, 0, 255};
    for (int f = 0; f < r.faceCount; ++f) {
        SCOPED_TRACE(f);
        // Face 2 is the plain object's and red. The images, faces 3 and 4, take the blue of the
        // faces they copy.
        EXPECT_EQ(r.groups[size_t(r.faces[size_t(f)].group)].colour, f == 2 ? red : blue);
        if (f < 3) {
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(r.faces[size_t(f)].corners[size_t(k)].position, m.faces[size_t(f)].corners[size_t(k)].position);
            continue;
        }
        // Mirror of face f - 3: corners in reverse order, positions with x negated.
        const Face& own = m.faces[size_t(f - 3)];
        // Positions are compared with those of the model that was saved, so the MQO reader's own
        // scale plays no part.
        for (int k = 0; k < 3; ++k) {
            const Vec3 a = m.positions[own.corners[size_t(2 - k)].position];
            const Vec3 b = r.positions[r.faces[size_t(f)].corners[size_t(k)].position];
            EXPECT_NEAR(b.x, -a.x, 1e-5f);
            EXPECT_NEAR(b.y, a.y, 1e-5f);
            EXPECT_NEAR(b.z, a.z, 1e-5f);
        }
        // The image faces the other way in x, as a mirror does.
        EXPECT_NEAR(r.faces[size_t(f)].faceNormal.z, m.faces[size_t(f - 3)].faceNormal.z, 1e-5f);
    }

    // A DXF model's one grey group colours every surface it saves.
    Library dxf;
    Model3& d = emptyModel(dxf);
    // Switches the writer to group colours, undoing what emptyModel set.
    d.useVertexColours = 0;
    d.groups[0].colour = {200, 200, 200, 255};
    d.positionCount = 3;
    d.positions[1] = {1, 0, 0};
    d.positions[2] = {0, 1, 0};
    d.faces[0].kind = 1;
    d.faces[0].cornerCount = 3;
    d.faces[0].corners = {Corner{0, 0, 0, 0}, Corner{1, 0, 0, 0}, Corner{2, 0, 0, 0}, Corner{}};
    d.faceCount = 1;
    // White on purpose: if the writer took the corner colour here, the surface would come back as
    // 255 and not as the group's 200.
    d.colours[0] = {255, 255, 255, 255};
    d.colourCount = 1;
    ASSERT_TRUE(buildLwo(d, out));
    Library dxfBack;
    ASSERT_TRUE(readLwoBytes(dxfBack, 0, out, "d.lwo"));
    EXPECT_EQ(dxfBack.table.model(0)->groups[0].colour, (std::array<float, 4>{200, 200, 200, 255}));
}

TEST(LwoWriter, UnwritablePathFailsAndEmptySlotFails) {
    Library lib;
    emptyModel(lib);
    EXPECT_FALSE(writeLwo(lib, 0, "/nonexistent-folder/x.lwo"));
    // Nothing was ever put in slot 1, so there is no model to save, although the path itself can
    // be written.
    EXPECT_FALSE(writeLwo(lib, 1, ::testing::TempDir() + "empty-slot.lwo"));
}

TEST(LwoOpen, FailureReachesTheCaller) {
    const std::string path = ::testing::TempDir() + "damaged.LWO";
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // Twelve bytes with a correct length of 4, which covers the type alone. The header is
    // accepted, and the failure comes from the chunks not being there.
    const char truncated[] = {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', 'B'};  // no chunks
    std::fwrite(truncated, 1, sizeof truncated, f);
    std::fclose(f);
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    EXPECT_FALSE(openModelFile(lib, 0, path));
    // Any failure status will do here. What counts is that openModelFile passes on both the status
    // and a reason.
    EXPECT_NE(lib.report.status, ReadStatus::Ok);
    EXPECT_FALSE(lib.report.detail.empty());
}

}  // namespace
}  // namespace zt
