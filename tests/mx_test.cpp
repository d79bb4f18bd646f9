// The MX reader and writer: the header and block, the polygon records with their corner orders,
// pixel texture coordinates through the bitmaps' sizes, colours, texture numbers and names,
// capacities, and every prefix of a file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_cursor.h"
#include "base/encoding.h"
#include "formats/mx_reader.h"
#include "formats/mx_writer.h"
#include "formats/open_model.h"
#include "formats/ztp/ztp.h"
#include "image_fixtures.h"
#include "model/library.h"

namespace zt {
namespace {

using fixture::Bytes;

struct MxPolygon {
    float vertex[4][3] = {};
    float normal[4][3] = {};
    float uv[4][2] = {};
    uint32_t colour = 0;
    int16_t texture = -1;
    int16_t part = 0;
};

// An MX file as the writer lays it out: header, one 60-byte block, records, names.
Bytes mxFile(const std::vector<MxPolygon>& polygons, const std::vector<std::string>& names,
             uint32_t blockLength = 60) {
    ByteWriter w;
    const uint32_t records = uint32_t(polygons.size()) * 168;
    w.raw("MXF", 4);
    w.u32(256);
    w.u32(blockLength);
    w.u32(32);
    w.u32(records);
    w.u32(92);
    w.u32(uint32_t(names.size()) * 16);
    w.u32(records + 92);
    for (uint32_t i = 0; i < blockLength; ++i) w.u8(0);
    for (const MxPolygon& p : polygons) {
        for (const auto& v : p.vertex) {
            for (float c : v) w.f32(c);
            w.f32(1);
        }
        for (const auto& n : p.normal) {
            for (float c : n) w.f32(c);
            w.u32(0);
        }
        for (const auto& t : p.uv) {
            w.f32(t[0]);
            w.f32(t[1]);
        }
        w.u32(p.colour);
        w.i16(p.texture);
        w.i16(p.part);
    }
    for (const std::string& n : names) {
        char field[16] = {};
        std::memcpy(field, n.data(), std::min<size_t>(n.size(), 16));
        w.raw(field, 16);
    }
    return w.copy();
}

MxPolygon numberedPolygon() {
    MxPolygon p;
    for (int s = 0; s < 4; ++s) {
        p.vertex[s][0] = float(s + 1);
        p.vertex[s][1] = float(10 * (s + 1));
        p.vertex[s][2] = float(100 * (s + 1));
        p.normal[s][0] = float(s);
        p.normal[s][1] = 1;
        p.normal[s][2] = 2;
        p.uv[s][0] = float(16 * s);
        p.uv[s][1] = float(8 * s);
    }
    return p;
}

class MxFiles : public ::testing::Test {
protected:
    fixture::ScratchFolder folder{"mx"};
    Library lib;

    Model3& read(const Bytes& file) {
        const std::string path = folder.write("m.mx", file);
        EXPECT_TRUE(readMx(lib, 0, path));
        return *lib.table.model(0);
    }
};

TEST_F(MxFiles, CornersComeFromTheSlotsInTheirOrders) {
    MxPolygon p = numberedPolygon();
    p.vertex[3][0] = 1, p.vertex[3][1] = 2, p.vertex[3][2] = 3;
    p.colour = 0xFF8000;
    p.texture = 0;
    folder.write("wood.bmp", fixture::bmp(128, 64, Bytes(128 * 64 * 3, 40)));
    Model3& m = read(mxFile({p}, {"wood"}));

    EXPECT_EQ(lib.report.status, ReadStatus::Ok);
    ASSERT_EQ(m.faceCount, 1);
    const Face& f = m.faces[0];
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.cornerCount, 4);
    EXPECT_EQ(m.positionCount, 4);
    // Corner 0 from vertex slot 3, mirrored in y and z and not scaled.
    const Vec3 c0 = m.positions[f.corners[0].position];
    EXPECT_EQ(c0.x, 1);
    EXPECT_EQ(c0.y, -2);
    EXPECT_EQ(c0.z, -3);
    EXPECT_EQ(m.positions[f.corners[3].position].x, 1);  // slot 0
    EXPECT_EQ(m.normals[f.corners[0].normal].x, 3);      // normal slot 3
    EXPECT_EQ(m.normals[f.corners[0].normal].y, -1);
    // Texture coordinates are not reversed: corner k from slot k, (64, 32) on 128 x 64 -> 0.5.
    EXPECT_EQ(m.uvs[f.corners[0].uv].u, 0);
    EXPECT_EQ(m.uvs[f.corners[3].uv].u, 48.0f / 128);
    EXPECT_EQ(m.uvs[f.corners[2].uv].v, 16.0f / 64);
    const Colour4 colour = m.colours[f.corners[1].colour];
    EXPECT_EQ(colour.r, 255);
    EXPECT_EQ(colour.g, 128);
    EXPECT_EQ(colour.b, 0);
    EXPECT_EQ(colour.a, 255);
    // The name field wood registers wood.bmp as texture entry 1; the group uses it.
    EXPECT_EQ(m.textures[1].kind, 1);
    EXPECT_EQ(m.textures[1].name.view(), "wood.bmp");
    EXPECT_EQ(m.textures[1].width, 128);
    EXPECT_EQ(m.textureCount, 2);
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_EQ(m.groups[0].texture, 1);
    EXPECT_NE(lib.table.resources(0)->textureHandles[1], nullptr);
    EXPECT_EQ(m.useVertexColours, 1);
    EXPECT_EQ(m.buffersDirty, 1);
    EXPECT_EQ(checkModel(m), "");

    MxPolygon half;
    half.uv[0][0] = 64, half.uv[0][1] = 32;
    half.texture = 0;
    Model3& h = read(mxFile({half}, {"wood"}));
    EXPECT_EQ(h.uvs[h.faces[0].corners[0].uv].u, 0.5f);
    EXPECT_EQ(h.uvs[h.faces[0].corners[0].uv].v, 0.5f);
}

TEST_F(MxFiles, TextureNumbersAndNamesByField) {
    // Texture number -1: untextured. An empty name field before a named one: the named one is
    // still entry field + 1 with its own size, and textureCount covers it.
    MxPolygon plain;
    plain.part = 0;
    MxPolygon textured;
    textured.part = 1;
    textured.texture = 1;
    textured.uv[0][0] = 32;
    folder.write("stone.bmp", fixture::bmp(64, 64, Bytes(64 * 64 * 3, 40)));
    Model3& m = read(mxFile({plain, textured}, {"", "stone"}));
    EXPECT_EQ(m.groups[0].texture, 0);
    EXPECT_EQ(m.groups[1].texture, 2);
    EXPECT_EQ(m.textures[1].kind, 0);
    EXPECT_EQ(m.textures[2].name.view(), "stone.bmp");
    EXPECT_EQ(m.textureCount, 3);
    EXPECT_EQ(m.uvs[m.faces[1].corners[0].uv].u, 0.5f);
    EXPECT_EQ(checkModel(m), "");

    // A bitmap that is not there: the entry is named, its slot stays empty, coordinates are 0.
    Model3& missing = read(mxFile({textured}, {"", "gone"}));
    EXPECT_EQ(missing.textures[2].name.view(), "gone.bmp");
    EXPECT_EQ(lib.table.resources(0)->textureHandles[2], nullptr);
    EXPECT_EQ(missing.uvs[0].u, 0);
    EXPECT_EQ(lib.report.missingTextures, std::vector<std::string>{"gone.bmp"});
}

// The texture count covers every entry the reader fills, so saving as ZTP keeps the last one.
TEST_F(MxFiles, EveryTextureSurvivesSavingAsZtp) {
    MxPolygon p = numberedPolygon();
    p.texture = 1;
    Model3& m = read(mxFile({p}, {"wood", "stone"}));
    EXPECT_EQ(m.textureCount, 3);
    const std::string ztp = folder.str() + "/m.ztp";
    ASSERT_TRUE(writeZtp(&m, ztp));
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, ztp));
    const Model3& back = *lib.table.model(0);
    EXPECT_EQ(back.textures[1].name.view(), "wood.bmp");
    EXPECT_EQ(back.textures[2].name.view(), "stone.bmp");
    EXPECT_EQ(back.textures[2].kind, 1);
    EXPECT_EQ(back.groups[0].texture, 2);
}

TEST_F(MxFiles, CapacitiesHoldWhateverTheHeaderSays) {
    // More blocks than the reader's 30 are passed over; part and texture numbers outside the
    // tables are mended and counted.
    MxPolygon odd = numberedPolygon();
    odd.part = 500;
    odd.texture = 300;
    Model3& m = read(mxFile({odd}, std::vector<std::string>(130, ""), 60 * 40));
    EXPECT_EQ(m.faceCount, 1);
    EXPECT_EQ(m.groupCount, 128);
    EXPECT_EQ(m.faces[0].group, 0);
    EXPECT_EQ(m.groups[0].texture, 0);
    EXPECT_EQ(lib.report.clamped, 4);
    EXPECT_EQ(checkModel(m), "");

    // Lengths far beyond the file: what is there is read, the rest reported as missing.
    Bytes liar = mxFile({numberedPolygon()}, {"a"});
    for (int at : {16, 24})
        for (int i = 0; i < 4; ++i) liar[size_t(at + i)] = 0xFF;
    Model3& l = read(liar);
    EXPECT_TRUE(lib.report.truncated);
    EXPECT_EQ(l.faceCount, 1);
    EXPECT_EQ(checkModel(l), "");
}

TEST_F(MxFiles, OpensByExtension) {
    const std::string path = folder.write("Robot.MX", mxFile({numberedPolygon()}, {}));
    resetSlot(lib.table, 0, SlotCapacity::grown);
    EXPECT_TRUE(openModelFile(lib, 0, path));
    EXPECT_EQ(lib.table.model(0)->faceCount, 1);
    EXPECT_FALSE(readMx(lib, 0, folder.str() + "/none.mx"));
    EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
    // Another kind of file named .mx is refused, with the reason for the failed-load message.
    EXPECT_FALSE(readMx(lib, 0, folder.write("png.mx", {0x89, 'P', 'N', 'G', 0, 0, 0, 0})));
    EXPECT_EQ(lib.report.status, ReadStatus::NotThisFormat);
    EXPECT_EQ(lib.table.model(0)->faceCount, 1);  // refused files leave the model shown
}

// A model with one quad, one triangle and a face that is not drawn, in group 0 and group 2.
Model3& writerModel(Library& lib) {
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = 4;
    m.positions[0] = {1, 2, 3};
    m.positions[1] = {4, 5, 6};
    m.positions[2] = {7, 8, 9};
    m.positions[3] = {10, 11, 12};
    for (int i = 0; i < 4; ++i) {
        m.normals[size_t(i)] = {float(i), 0.5f, 0.25f};
        m.uvs[size_t(i)] = {0.5f * float(i), 0.25f};
        m.colours[size_t(i)] = {255.9f, 128.2f, float(i), 255};
    }
    m.faceCount = 3;
    m.faces[0].kind = 1;
    m.faces[0].cornerCount = 4;
    for (uint16_t k = 0; k < 4; ++k) m.faces[0].corners[k] = {k, k, 0, k};
    m.faces[1].kind = 1;
    m.faces[1].cornerCount = 3;
    m.faces[1].group = 2;
    for (uint16_t k = 0; k < 3; ++k) m.faces[1].corners[k] = {k, k, 0, k};
    m.faces[2].kind = 0;
    m.faces[2].cornerCount = 4;
    m.groupCount = 3;
    m.groups[0].texture = 1;
    m.textures[1].kind = 1;
    m.textures[1].name.assign("wood.bmp");
    m.textureCount = 2;
    m.useVertexColours = 1;
    return m;
}

TEST_F(MxFiles, WriterLaysOutHeaderBlockRecordsAndNames) {
    Model3& m = writerModel(lib);
    m.fileName.assign(pathToSjis(folder.str() + "/robot.ztp"));
    folder.write("wood.bmp", fixture::bmp(256, 128, Bytes(256 * 128 * 3, 40)));
    const std::string path = folder.str() + "/out.mx";
    ASSERT_TRUE(writeMx(lib, 0, path));
    Bytes file;
    {
        std::FILE* f = std::fopen(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        int c;
        while ((c = std::fgetc(f)) != EOF) file.push_back(uint8_t(c));
        std::fclose(f);
    }
    ASSERT_EQ(file.size(), 32u + 60 + 2 * 168 + 3 * 16);
    ByteCursor c(file);
    EXPECT_EQ(c.u32(), 0x0046584Du);  // "MXF\0"
    const uint32_t header[] = {256, 60, 32, 2 * 168, 92, 3 * 16, 2 * 168 + 92};
    for (uint32_t v : header) EXPECT_EQ(c.u32(), v);
    c.skip(32);
    EXPECT_EQ(c.f32(), 1.0f);
    c.skip(8);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u16(), 1);
    EXPECT_EQ(c.u16(), 2);  // records
    c.skip(8);

    // The quad: corners 0-3 in vertex slots 3-0, (1, 2, 3) written (1, -2, -3), w 1.
    const size_t quad = c.position();
    c.seek(quad + 3 * 16);
    EXPECT_EQ(c.f32(), 1);
    EXPECT_EQ(c.f32(), -2);
    EXPECT_EQ(c.f32(), -3);
    EXPECT_EQ(c.f32(), 1);
    // Texture-coordinate slots in corner order: (0.5, 0.25) on 256 x 128 -> (128, 32).
    c.seek(quad + 128 + 8);
    EXPECT_EQ(c.f32(), 128);
    EXPECT_EQ(c.f32(), 32);
    c.seek(quad + 160);
    EXPECT_EQ(c.u32(), 0xFF8000u);
    EXPECT_EQ(c.i16(), 0);  // texture number of entry 1
    EXPECT_EQ(c.i16(), 0);  // part

    // The triangle repeats its corner 0: in vertex slot 0 and texture-coordinate slot 3.
    const size_t tri = quad + 168;
    c.seek(tri);
    EXPECT_EQ(c.f32(), 1);
    c.seek(tri + 128 + 24);
    EXPECT_EQ(c.f32(), 0);
    c.seek(tri + 164);
    EXPECT_EQ(c.i16(), -1);  // group 2 has no texture
    EXPECT_EQ(c.i16(), 2);

    // Three name fields (the part count); field 0 is wood, without its extension.
    c.seek(tri + 168);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data() + c.position())), "wood");
}

// Each save loads its bitmaps into the pool entries the earlier saves took: repeated saves
// never use up the pool.
TEST_F(MxFiles, RepeatedSavesReuseTheirPoolEntries) {
    Model3& m = writerModel(lib);
    m.fileName.assign(pathToSjis(folder.str() + "/robot.ztp"));
    folder.write("wood.bmp", fixture::bmp(256, 128, Bytes(256 * 128 * 3, 40)));
    auto used = [&] {
        int n = 0;
        for (const PoolImage& e : lib.images.entries) n += e.used;
        return n;
    };
    ASSERT_TRUE(writeMx(lib, 0, folder.str() + "/a.mx"));
    const int afterFirst = used();
    EXPECT_GT(afterFirst, 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(writeMx(lib, 0, folder.str() + "/a.mx"));
    EXPECT_EQ(used(), afterFirst);
}

TEST_F(MxFiles, WrittenModelsReadBackWithTheirCorners) {
    Model3& m = writerModel(lib);
    m.fileName.assign(pathToSjis(folder.str() + "/robot.ztp"));
    folder.write("wood.bmp", fixture::bmp(256, 128, Bytes(256 * 128 * 3, 40)));
    const Model3 original = m;
    const std::string path = folder.str() + "/round.mx";
    ASSERT_TRUE(writeMx(lib, 0, path));
    ASSERT_TRUE(readMx(lib, 0, path));
    const Model3& back = *lib.table.model(0);
    ASSERT_EQ(back.faceCount, 2);
    for (int f = 0; f < 2; ++f) {
        for (int k = 0; k < 4; ++k) {
            const Corner a = original.faces[size_t(f)].corners[size_t(f == 1 && k == 3 ? 0 : k)];
            const Corner b = back.faces[size_t(f)].corners[size_t(k)];
            const Vec3 p = original.positions[a.position], q = back.positions[b.position];
            EXPECT_EQ(p.x, q.x);
            EXPECT_EQ(p.y, q.y);
            EXPECT_EQ(p.z, q.z);
            const Vec3 n = original.normals[a.normal], o = back.normals[b.normal];
            EXPECT_EQ(n.x, o.x);
            EXPECT_EQ(n.y, o.y);
            EXPECT_EQ(n.z, o.z);
        }
    }
    EXPECT_FLOAT_EQ(back.uvs[back.faces[0].corners[1].uv].u, 0.5f);
    EXPECT_EQ(back.faces[1].group, 2);
    EXPECT_EQ(back.textures[1].name.view(), "wood.bmp");
    EXPECT_EQ(back.colours[back.faces[0].corners[0].colour].g, 128);
}

TEST_F(MxFiles, ModelsWithoutVertexColoursWriteTheirGroupColours) {
    Model3& m = writerModel(lib);
    m.useVertexColours = 0;
    m.groups[0].colour = {10, 20, 30, 255};
    std::vector<uint8_t> bytes;
    const float sizes[kMaxTextures][2] = {};
    buildMx(m, sizes, bytes);
    ByteCursor c(bytes);
    c.seek(92 + 160);
    EXPECT_EQ(c.u32(), 0x0A141Eu);
}

TEST_F(MxFiles, EmptyModelWritesZeroLengths) {
    Library fresh;
    resetSlot(fresh.table, 0, SlotCapacity::grown);
    std::vector<uint8_t> bytes;
    const float sizes[kMaxTextures][2] = {};
    buildMx(*fresh.table.model(0), sizes, bytes);
    ASSERT_EQ(bytes.size(), 92u);
    ByteCursor c(bytes);
    c.skip(16);
    EXPECT_EQ(c.u32(), 0u);
    c.skip(4);
    EXPECT_EQ(c.u32(), 0u);
    EXPECT_EQ(c.u32(), 92u);
    c.seek(32 + 50);
    EXPECT_EQ(c.u16(), 0);
    Model3& back = read(bytes);
    EXPECT_EQ(back.faceCount, 0);
    EXPECT_EQ(back.groupCount, 1);  // group 0 is always there
    EXPECT_EQ(checkModel(back), "");
}

TEST(MxReader, EveryPrefixIsSafe) {
    MxPolygon p = numberedPolygon();
    p.texture = 0;
    const Bytes file = mxFile({p, numberedPolygon()}, {"wood", "x"});
    Library lib;
    for (size_t n = 0; n <= file.size(); ++n) {
        const std::vector<uint8_t> prefix(file.begin(), file.begin() + long(n));
        const bool read = readMxBytes(lib, 0, prefix, "prefix.mx");
        EXPECT_EQ(read, n >= 4) << n;
        if (read) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
        if (n < 4)
            EXPECT_EQ(lib.report.status, ReadStatus::NotThisFormat) << n;
        else
            EXPECT_EQ(lib.report.truncated, n < file.size()) << n;
    }
}

}  // namespace
}  // namespace zt
