// The newer versions of the foreign formats: MQO Ver 1.1 and 1.2 documents, binary vertices,
// .mqoz archives and LWO2 objects.
#include <gtest/gtest.h>

#include <zip.h>
#include <zlib.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/byte_cursor.h"
#include "base/encoding.h"
#include "base/text_catalogue.h"
#include "image_fixtures.h"
#include "formats/lwo_reader.h"
#include "formats/mqo_reader.h"
#include "formats/mqoz_archive.h"
#include "formats/open_model.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "test_support.h"

namespace zt {
namespace {

using Bytes = std::vector<uint8_t>;

// The span borrows the string's buffer, so the string must outlive it; the callers pass a named
// local or a field of a case that lives through the read.
std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// Ends each line with CR LF, the last one included, so results can be concatenated with each other
// and with binary blocks without a separator.
std::string lines(const std::vector<std::string>& body) {
    std::string out;
    for (const std::string& l : body) out += l + "\r\n";
    return out;
}

// The inside of an object block, indented by one tab and without the object's own opening and
// closing lines; join() puts it between them. The face names material 0 and gives a coordinate
// pair for each of its three corners.
const std::vector<std::string> kTriangle = {"\tvertex 3 {", "\t\t1 2 3", "\t\t0 0 0", "\t\t10 0 0", "\t}",
                                            "\tface 1 {",   "\t\t3 V(0 1 2) M(0) UV(0 0 1 0 1 1)", "\t}"};

std::vector<std::string> join(std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Binary vertices: "Vector n [12n]", the floats, the closing brace.
std::string binaryVertices(const std::vector<float>& xyz) {
    // Four bytes per float, so nine floats give 36 bytes and the header below reads "Vector 3
    // [36]". The count is an integer division by three, so the caller must pass whole vertices.
    std::string data(xyz.size() * 4, '\0');
    std::memcpy(data.data(), xyz.data(), data.size());  // little-endian, as the host
    // The bracketed length covers the float bytes alone. The CR LF before the closing brace is not
    // counted, so a reader that skips by the length still has that line end in front of it.
    return "\tBVertex {\r\n\t\tVector " + std::to_string(xyz.size() / 3) + " [" + std::to_string(data.size()) +
           "]\r\n" + data + "\r\n\t}\r\n";
}

TEST(MqoNewerVersions, DocumentsOfEachVersion) {
    // "日本" in UTF-8 and in Shift-JIS.
    const std::string nihonUtf8 = "\xe6\x97\xa5\xe6\x9c\xac", nihonSjis = "\x93\xfa\x96\x7b";
    // Both names are compared as raw bytes, so for text outside ASCII they hold the Shift-JIS form
    // expected after reading, even where the document is UTF-8. An empty texture means that the
    // document names none.
    struct Case {
        const char* what;
        std::string doc;
        int positions;
        int faces;
        std::string firstName;
        std::string texture;
    };
    const std::string header11 = "Metasequoia Document\r\nFormat Text Ver 1.1\r\n";
    const std::string header12 = "Metasequoia Document\r\nFormat Text Ver 1.2\r\n";
    const std::string header10 = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n";
    // A 1.1 document with a thumbnail, a nested block the reader does not know (holding words
    // it does know), per-object attributes and an attribute block inside the object.
    const std::string thumbnail = lines({"Thumbnail 2 2 24 rgb raw {", "\tFFFFFF000000", "\tObject 00FF00", "}"});
    // The braces nest, so the reader has to count depth to find where the block ends. Taking the
    // inner Object line for a real one would make "not one" the first group instead of "o".
    const std::string unknown = lines({"Unknown {", "\tnested {", "\t\tMaterial 1 {", "\t\t}", "\t}",
                                       "\tObject \"not one\" {", "\t}", "}"});
    // The vertexattr block holds further blocks, one of them opened by the word uid that also
    // stands as a plain attribute above. The first closing brace inside it must not be taken for
    // the end of the object.
    const std::string object11 =
        lines(join({{"Object \"o\" {", "\tuid 1", "\tshading 1", "\tfacet 59.5", "\tnormal_weight 1"}, kTriangle,
                    {"\tvertexattr {", "\t\tuid {", "\t\t\t1", "\t\t}", "\t\tweit {", "\t\t\t0 1.0", "\t\t}", "\t}",
                     "}"}}));
    const std::string material = lines({"Material 1 {", "\t\"m\" col(1.000 1.000 1.000 1.000) tex(\"t.png\")", "}"});
    // The Japanese texture path has folders, and only its last part is expected back. In the '?'
    // case the literal is split before "b" so that the hex escape does not swallow the letter. The
    // Blob case declares 15 bytes: CR LF (2), Eof (3), CR LF (2) and "Object {" (8). The material
    // starts directly after them, so a skip that is off by one byte would spoil its first line.
    const std::vector<Case> cases = {
        {"1.1 with a thumbnail and unknown blocks", header11 + thumbnail + unknown + "IncludeXml \"a.mqx\"\r\n" +
                                                        lines({"BackImage {", "\tpers \"\" 0 0 1 1", "}"}) + material +
                                                        object11 + "Eof\r\n",
         3, 1, "o", "t.png"},
        {"1.2 in UTF-8 with a Japanese object name and texture",
         header12 + "CodePage utf8\r\n" +
             lines({"Material 1 {", "\t\"m\" col(1 1 1 1) tex(\"C:\\\\" + nihonUtf8 + "\\\\" + nihonUtf8 + ".png\")", "}"}) +
             lines(join({{"Object \"" + nihonUtf8 + "\" {"}, kTriangle, {"}"}})) + "Eof\r\n",
         3, 1, nihonSjis, nihonSjis + ".png"},
        {"1.2 without a code page keeps Shift-JIS", header12 + lines(join({{"Object \"" + nihonSjis + "\" {"}, kTriangle, {"}"}})) + "Eof\r\n",
         3, 1, nihonSjis, ""},
        {"1.2 in UTF-8: a character Shift-JIS lacks becomes '?'",
         header12 + "CodePage utf8\r\n" + lines(join({{"Object \"a\xf0\x9f\x98\x80" "b\" {"}, kTriangle, {"}"}})) + "Eof\r\n",
         3, 1, "a?b", ""},
        {"1.1 with binary vertices",
         header11 + "Object \"b\" {\r\n" + binaryVertices({0, 0, 0, 0, 0, 0, 0, 0, 0}) + lines({"\tface 1 {", "\t\t3 V(0 1 2)", "\t}", "}"}) + "Eof\r\n",
         3, 1, "b", ""},
        {"1.1 with a binary chunk whose bytes look like lines", header11 + "Blob 1 [15]\r\n\r\nEof\r\nObject {" + material +
                                                                   object11 + "Eof\r\n",
         3, 1, "o", "t.png"},
        {"1.0 unchanged: a thumbnail's pixel lines are passed over line by line",
         header10 + lines({"Thumbnail 2 2 24 rgb raw {", "\tFFFFFF000000", "}"}) + material + lines(join({{"Object \"o\" {"}, kTriangle, {"}"}})) + "Eof\r\n", 3, 1, "o",
         "t.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        ASSERT_TRUE(readMqoBytes(lib, 0, bytesOf(c.doc), "t.mqo")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        EXPECT_EQ(m.positionCount, c.positions);
        EXPECT_EQ(m.faceCount, c.faces);
        EXPECT_EQ(m.groups[0].name.view(), c.firstName);
        // Slot 0 stands for "no texture", so the first named texture is at index 1, and the count
        // must be tested before that slot is read.
        EXPECT_EQ(m.textureCount > 1 ? std::string(m.textures[1].name.view()) : "", c.texture);
        EXPECT_EQ(lib.report.clamped, 0) << lib.report.detail;
        EXPECT_FALSE(lib.report.leftAnythingOut());
    }
}

TEST(MqoNewerVersions, PolygonsOfMoreCornersAreCutInVer11AndPassedOverIn10) {
    // An L-shaped hexagon (concave at corner 3): four triangles covering exactly its area,
    // each corner with its own texture coordinates.
    const std::vector<std::string> object = {
        "Object \"l\" {", "\tvertex 6 {", "\t\t0 0 0", "\t\t20 0 0", "\t\t20 10 0", "\t\t10 10 0",
        "\t\t10 20 0", "\t\t0 20 0", "\t}", "\tface 2 {",
        "\t\t6 V(0 1 2 3 4 5) M(0) UV(0 0 1 0 1 0.5 0.5 0.5 0.5 1 0 1)", "\t\t3 V(0 1 2)", "\t}", "}", "Eof"};
    // The same object is read under both version lines. The hexagon comes first and a plain
    // triangle second, so the 1.0 run also shows that passing over a long face does not lose the
    // one after it.
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        const bool later = std::string(version) == "1.1";
        const std::string doc =
            std::string("Metasequoia Document\r\nFormat Text Ver ") + version + "\r\n" + lines(object);
        Library lib;
        ASSERT_TRUE(readMqoBytes(lib, 0, bytesOf(doc), "t.mqo")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        // Under 1.0 the hexagon is counted as one dropped long face and only the triangle remains.
        // Under 1.1 nothing is dropped, and the six corners give 6 - 2 = 4 triangles, plus the
        // triangle: 5 faces.
        EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::LongFaces)].dropped, later ? 0 : 1);
        ASSERT_EQ(m.faceCount, later ? 5 : 1);
        if (!later) continue;
        double area = 0;
        // The first four faces are the hexagon's pieces, since faces keep the document's order;
        // face 4 is the separate triangle and stays out of the area sum.
        for (int f = 0; f < 4; ++f) {
            const Face& face = m.faces[size_t(f)];
            ASSERT_EQ(face.cornerCount, 3);
            const Vec3 a = m.positions[face.corners[0].position], b = m.positions[face.corners[1].position],
                       c = m.positions[face.corners[2].position];
            // Every triangle turns the way the polygon does.
            const double cross = double(b.x - a.x) * (c.y - a.y) - double(b.y - a.y) * (c.x - a.x);
            // The sign catches a piece that crosses the notch. A fan from corner 1 would hold the
            // triangle (2,0), (1,1), (1,2), whose cross product is -1 * 2 - 1 * -1 = -1. The area
            // sum alone would not show this, because signed pieces can still add up to 3.
            EXPECT_GT(cross, 0);
            area += cross / 2;
            for (int k = 0; k < 3; ++k) {
                const Vec3 p = m.positions[face.corners[size_t(k)].position];
                const Uv uv = m.uvs[face.corners[size_t(k)].uv];
                // The document's coordinates are a linear function of the position, so each corner
                // can be checked whichever way the polygon was cut. The corner at 20 10 becomes
                // (2, 1) and was given 1 0.5.
                EXPECT_FLOAT_EQ(uv.u, p.x / 2.0f);  // the corner's own coordinates (x 0..2 → u 0..1)
                EXPECT_FLOAT_EQ(uv.v, p.y / 2.0f);
            }
        }
        EXPECT_NEAR(area, 3.0, 1e-4);  // the L of three 1 × 1 squares, × 0.1 in each axis
    }
}

TEST(MqoNewerVersions, BinaryVerticesInEveryVersion) {
    // Floats whose bytes are CR, LF, NUL and braces: 0x7B0A0D7D and 0x0A0D007B.
    uint32_t raw[6] = {0x7D0D0A7B, 0x7B000D0A, 0x0A0D7D00, 0, 0, 0};
    // The first two vertices take the raw patterns through memcpy, which keeps the bits exactly;
    // converting the integers to float would change the bytes that end up in the document.
    std::vector<float> xyz(6);
    std::memcpy(xyz.data(), raw, sizeof raw);
    // An ordinary third vertex after the awkward bytes. It comes out right only if the reader took
    // exactly 24 bytes before it: 10, 20, 30 are expected as 1, 2, -3, scaled by 0.1 and with z
    // negated.
    xyz.insert(xyz.end(), {10, 20, 30});
    for (const char* version : {"1.0", "1.1"}) {
        SCOPED_TRACE(version);
        const std::string doc = std::string("Metasequoia Document\r\nFormat Text Ver ") + version + "\r\n" +
                                "Object \"b\" {\r\n" + binaryVertices(xyz) +
                                lines({"\tface 2 {", "\t\t3 V(0 1 2)", "\t\t3 V(2 1 0)", "\t}", "}", "Eof"});
        Library lib;
        ASSERT_TRUE(readMqoBytes(lib, 0, bytesOf(doc), "t.mqo")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        ASSERT_EQ(m.positionCount, 3);
        EXPECT_EQ(m.faceCount, 2);  // the faces after the binary block belong to the object
        EXPECT_FLOAT_EQ(m.positions[2].x, 1.0f);
        EXPECT_FLOAT_EQ(m.positions[2].y, 2.0f);
        EXPECT_FLOAT_EQ(m.positions[2].z, -3.0f);
        EXPECT_FALSE(lib.report.truncated);
    }
}

TEST(MqoNewerVersions, BinaryChunkLongerThanTheFileStaysInside) {
    // The header promises 100000 vertices of 12 bytes, 1200000 in all, and three bytes follow. The
    // result of the read is not tested, but a model must exist because the slot is dereferenced;
    // it has to hold no positions at all.
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.1\r\nObject \"b\" {\r\n\tBVertex {\r\n"
                            "\t\tVector 100000 [1200000]\r\n\x01\x02\x03";
    Library lib;
    readMqoBytes(lib, 0, bytesOf(doc), "t.mqo");
    EXPECT_EQ(checkModel(*lib.table.model(0)), "");
    EXPECT_EQ(lib.table.model(0)->positionCount, 0);
}

// An archive built with the library, as the modeller writes one.
Bytes zipOf(const std::vector<std::pair<std::string, std::string>>& entries, zip_flags_t names = ZIP_FL_ENC_UTF_8) {
    // The process id keeps test processes that run side by side from sharing the file. Calls
    // within one process reuse the same path, which works because each call truncates the archive
    // on opening and unlinks it once read.
    const std::string path = ::testing::TempDir() + "newer-formats-" + std::to_string(::getpid()) + ".zip";
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    EXPECT_NE(z, nullptr);
    for (const auto& [name, content] : entries) {
        // With a last argument of 0 libzip neither copies nor frees the buffer. It reads the
        // content when the archive is closed, so the entries must stay alive until then; they do,
        // as they belong to the caller.
        zip_source_t* s = zip_source_buffer(z, content.data(), content.size(), 0);
        EXPECT_GE(zip_file_add(z, name.c_str(), s, names), 0);
    }
    // The archive is written out here, not while entries are added, so the file can be read back
    // only after this call.
    EXPECT_EQ(zip_close(z), 0);
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(path.c_str());
    return bytes;
}

TEST(Mqoz, ReadsTheDocumentAndItsTexturesFromMemory) {
    // Three textures with three outcomes: "Tex.PNG" matches an entry that differs in case,
    // "sub\\bad.png" matches by its last part an entry that does not decode, and "other.png" has
    // no entry.
    const std::string doc =
        "Metasequoia Document\r\nFormat Text Ver 1.2\r\nCodePage utf8\r\n" +
        lines({"Material 3 {", "\t\"m\" col(1 1 1 1) tex(\"Tex.PNG\")", "\t\"n\" col(1 1 1 1) tex(\"sub\\\\bad.png\")",
               "\t\"o\" col(1 1 1 1) tex(\"other.png\")", "}"}) +
        lines(join({{"Object \"o\" {"}, kTriangle, {"}", "Eof"}}));
    const fixture::Bytes bmp = fixture::bmp(2, 2, fixture::Bytes(12, 90));
    // The document is neither the first entry nor at the top level, so it has to be searched for.
    // The entry tex.png holds BMP data, so loading it cannot depend on the name's extension.
    const Bytes archive = zipOf({{"model/thumbnail.png", "x"}, {"model/model.mqo", doc},
                                 {"model/tex.png", std::string(bmp.begin(), bmp.end())},
                                 {"model/bad.png", "\x89PNG not really"}});

    // Nothing is staged on disk: the temporary folder stays empty.
    const std::string tmp = ::testing::TempDir() + "mqoz-tmp-" + std::to_string(::getpid());
    // The folder has to be new: mkdir fails if one is left from before, and a stray file in it
    // would spoil the emptiness check below.
    ASSERT_EQ(::mkdir(tmp.c_str(), 0700), 0);
    const char* before = std::getenv("TMPDIR");
    // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
    // pointer serves only to tell whether the variable was set at all.
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", tmp.c_str(), 1);
    Library lib;
    const bool read = readMqoBytes(lib, 0, archive, "m.mqoz");
    // The environment is put back before the result is asserted. A failing ASSERT returns from the
    // test at once and would otherwise leave the changed TMPDIR to the tests that run after it.
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    // rmdir refuses a folder that is not empty, so this one call both removes the folder and
    // checks that the read left nothing behind.
    EXPECT_EQ(::rmdir(tmp.c_str()), 0) << "something was left in the temporary folder";
    ASSERT_TRUE(read) << lib.report.detail;

    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.faceCount, 1);
    EXPECT_EQ(m.textures[1].name.view(), "Tex.PNG");
    EXPECT_NE(lib.table.resources(0)->textureHandles[1], nullptr);  // the entry's bytes, case ignored
    EXPECT_EQ(m.textures[1].width, 2);
    // What does not load is named as the document names it.
    EXPECT_EQ(lib.report.missingTextures, (std::vector<std::string>{"bad.png", "other.png"}));
}

// An image entry with the encryption flag cannot be taken out, and the report says why.
TEST(Mqoz, AnEncryptedTextureEntryIsToldAsSuch) {
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.2\r\nCodePage utf8\r\n" +
                            lines({"Material 1 {", "\t\"m\" col(1 1 1 1) tex(\"locked.bmp\")", "}"}) +
                            lines(join({{"Object \"o\" {"}, kTriangle, {"}", "Eof"}}));
    const fixture::Bytes bmp = fixture::bmp(2, 2, fixture::Bytes(12, 90));
    Bytes archive = zipOf({{"m.mqo", doc}, {"locked.bmp", std::string(bmp.begin(), bmp.end())}});
    // The image's central directory entry: flags at 8, its name at 46.
    bool flagged = false;
    // The bound of 56 is the 46 fixed bytes plus the 10 letters of "locked.bmp", so both
    // comparisons stay inside the archive. Matching the name as well leaves the document's own
    // directory entry unflagged, and the document can still be read.
    for (size_t i = 0; i + 56 <= archive.size(); ++i)
        if (std::memcmp(&archive[i], "PK\x01\x02", 4) == 0 && std::memcmp(&archive[i + 46], "locked.bmp", 10) == 0) {
            // Bit 0 of the flags marks an entry as encrypted. Only the directory's copy is
            // changed; the local header and the image data stay as they were written.
            archive[i + 8] |= 1;
            flagged = true;
        }
    ASSERT_TRUE(flagged);
    Library lib;
    ASSERT_TRUE(readMqoBytes(lib, 0, archive, "m.mqoz")) << lib.report.detail;
    EXPECT_EQ(lib.table.resources(0)->textureHandles[1], nullptr);
    ASSERT_EQ(lib.report.missingTextures, (std::vector<std::string>{"locked.bmp"}));
    // The reasons run parallel to the missing names, one for each, so both lengths are asserted
    // before the first reason is read.
    ASSERT_EQ(lib.report.missingTextureReasons.size(), 1u);
    EXPECT_EQ(lib.report.missingTextureReasons[0], text::kImageEncrypted);
}

// An archive written by a Shift-JIS tool: entry names unflagged, "\\" a trail byte of 表 (95 5C).
TEST(Mqoz, ShiftJisEntryNamesKeepTheirTrailBytes) {
    // The texture's name is the bytes 95 5C followed by ".bmp". Cutting the path at each 5C byte
    // would leave only ".bmp", so the search for a folder separator has to step over two-byte
    // characters whole.
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.1\r\n" +
                            lines({"Material 1 {", "\t\"m\" col(1 1 1 1) tex(\"\x95\\.bmp\")", "}"}) +
                            lines(join({{"Object \"o\" {"}, kTriangle, {"}", "Eof"}}));
    const fixture::Bytes bmp = fixture::bmp(2, 2, fixture::Bytes(12, 90));
    // In the image's entry name the first 5C is a folder separator and the second belongs to the
    // character: m, 5C, 95 5C, ".bmp". The document's entry uses a backslash as its separator too.
    const Bytes archive = zipOf({{"m\\m.mqo", doc}, {"m\\\x95\\.bmp", std::string(bmp.begin(), bmp.end())}},
                                ZIP_FL_ENC_CP437);
    Library lib;
    ASSERT_TRUE(readMqoBytes(lib, 0, archive, "m.mqoz")) << lib.report.detail;
    EXPECT_NE(lib.table.resources(0)->textureHandles[1], nullptr);
    EXPECT_TRUE(lib.report.missingTextures.empty());
}

using fixture::corpusDir;

// A file that cannot be opened gives an empty string, not an error; the corpus test relies on this
// to skip itself when the sample is absent.
std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A textured Ver 1.1 sample zipped with its two images, opened by extension from a folder
// that holds nothing else: the textures come from inside the archive.
TEST(Mqoz, CorpusDocumentZippedWithItsTextures) {
    const std::string folder = corpusDir() + "/mqo/refuse/marisa/";
    const std::string doc = fileText(folder + "marisa.mqo");
    if (doc.empty()) GTEST_SKIP() << "corpus file " << folder << "marisa.mqo not found";
    // The second image is stored in a subfolder and in capitals, while the document is expected to
    // name it "marisaback.png". Finding it takes both a match on the last part of the path and one
    // that ignores case.
    const Bytes archive = zipOf({{"marisa.mqo", doc},
                                 {"marisa.png", fileText(folder + "marisa.png")},
                                 {"textures/MARISABACK.PNG", fileText(folder + "marisaback.png")}});
    const std::string path = ::testing::TempDir() + "newer-formats-" + std::to_string(::getpid()) + ".mqoz";
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before openModelFile reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(archive.data()), long(archive.size()));

    // Whether this build loads images at all: the same image straight from the corpus.
    Library probe;
    // The probe's slot gets the path of the corpus document, so that the texture is looked for
    // next to it on disk. This separates a build without image loading from a failure to find
    // images inside the archive.
    resetSlot(probe.table, 0, SlotCapacity::full)->fileName.assign(folder + "marisa.mqo");
    const bool imagesLoad = registerModelTexture(probe, 0, 1, "marisa.png");

    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path)) << lib.report.detail;
    ::unlink(path.c_str());
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.positionCount, 140);
    EXPECT_EQ(m.faceCount, 219);
    ASSERT_EQ(m.textureCount, 3);
    EXPECT_EQ(m.textures[1].name.view(), "marisa.png");
    EXPECT_EQ(m.textures[2].name.view(), "marisaback.png");
    // The names and counts above hold either way; only the sizes need decoded images, so the test
    // ends here without failing.
    if (!imagesLoad) {
        std::printf("note: this build loads no images; the textures' sizes are not checked\n");
        return;
    }
    for (int t = 1; t <= 2; ++t) {
        EXPECT_EQ(m.textures[size_t(t)].width, 512) << t;
        EXPECT_EQ(m.textures[size_t(t)].height, 512) << t;
    }
}

TEST(Mqoz, RefusedArchives) {
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.1\r\nEof\r\n";
    Bytes truncated = zipOf({{"a.mqo", doc}});
    // The directory and its end record lie at the end of a zip file, so cutting it in half leaves
    // the reader nothing to find the entries by.
    truncated.resize(truncated.size() / 2);
    // An entry that inflates 1000 times past its compressed bytes.
    const std::string bomb = "Metasequoia Document\r\nFormat Text Ver 1.1\r\n" + std::string(8 << 20, ' ') + "Eof\r\n";
    struct Case { const char* what; Bytes bytes; ReadStatus status; };
    // The last case is a sound archive whose document is refused, which shows that the inner
    // reader's status comes through unchanged instead of turning into Damaged.
    const std::vector<Case> cases = {
        {"no document inside", zipOf({{"a.txt", "x"}}), ReadStatus::Damaged},
        {"truncated archive", truncated, ReadStatus::Damaged},
        {"document far larger than its compressed bytes", zipOf({{"a.mqo", bomb}}), ReadStatus::TooLarge},
        {"document of another version", zipOf({{"a.mqo", "Metasequoia Document\r\nFormat Text Ver 9.9\r\n"}}),
         ReadStatus::NotThisFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        EXPECT_FALSE(readMqoBytes(lib, 0, c.bytes, "m.mqoz"));
        EXPECT_EQ(lib.report.status, c.status) << lib.report.detail;
        EXPECT_EQ(lib.table.model(0), nullptr);  // the slot stays as it was
    }
}

// One stored entry written by hand with the zip64 end records and extra fields, as writers that
// stream their archives make them (sizes and offset in the zip64 field, 0xFFFFFFFF in place).
Bytes zip64Of(const std::string& name, const std::string& content) {
    Bytes b;
    // Low byte first, and the wider writers build on this one: u32(0x04034b50) gives the bytes 50
    // 4B 03 04.
    auto u16 = [&](uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); };
    auto u32 = [&](uint32_t v) { u16(v & 0xFFFF); u16(v >> 16); };
    auto u64 = [&](uint64_t v) { u32(uint32_t(v)); u32(uint32_t(v >> 32)); };
    // The entry is stored without compression, so the content is also the entry's data, and both
    // sizes written below are its length.
    const uint32_t crc = uint32_t(crc32(0, reinterpret_cast<const Bytef*>(content.data()), uInt(content.size())));
    u32(0x04034b50); u16(45); u16(0); u16(0); u16(0); u16(0); u32(crc); u32(0xFFFFFFFF); u32(0xFFFFFFFF);
    // The extra field takes 20 bytes: 2 for its id, 2 for its length and 16 for the two sizes. In
    // the directory entry it is 28, because the offset of the local header adds another 8.
    u16(uint32_t(name.size())); u16(20);
    b.insert(b.end(), name.begin(), name.end());
    u16(1); u16(16); u64(content.size()); u64(content.size());
    b.insert(b.end(), content.begin(), content.end());
    const uint64_t directory = b.size();
    u32(0x02014b50); u16(45); u16(45); u16(0); u16(0); u16(0); u16(0); u32(crc); u32(0xFFFFFFFF);
    u32(0xFFFFFFFF); u16(uint32_t(name.size())); u16(28); u16(0); u16(0); u16(0); u32(0); u32(0xFFFFFFFF);
    b.insert(b.end(), name.begin(), name.end());
    // The trailing 0 is the local header's offset: the only entry starts at the first byte of the
    // archive.
    u16(1); u16(24); u64(content.size()); u64(content.size()); u64(0);
    const uint64_t directorySize = b.size() - directory, record = b.size();
    // The 44 counts what follows the length field itself: 2 + 2 for versions, 4 + 4 for disks, 8 +
    // 8 for entry counts, 8 for the directory's size and 8 for its offset. A field added here must
    // be added to it.
    u32(0x06064b50); u64(44); u16(45); u16(45); u32(0); u32(0); u64(1); u64(1); u64(directorySize); u64(directory);
    u32(0x07064b50); u32(0); u64(record); u32(1);
    // The count, size and offset are all ones here, which sends the reader to the zip64 record
    // through the locator just before. A reader that took them at face value would look for 65535
    // entries.
    u32(0x06054b50); u16(0); u16(0); u16(0xFFFF); u16(0xFFFF); u32(0xFFFFFFFF); u32(0xFFFFFFFF); u16(0);
    return b;
}

// The archive reader on archives of other writers and on damage only it can see: an entry's
// bytes that do not match its checksum, an entry longer than the directory says, encryption.
TEST(Mqoz, ArchiveEntriesAreTakenWholeOrRefused) {
    // The long run of spaces makes the text worth deflating, so archives from zipOf go through
    // decompression, whereas zip64Of stores the same text as it is.
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.1\r\n" + std::string(3000, ' ') + "Eof\r\n";
    {
        const Bytes archive = zip64Of("m.mqo", doc);
        ZipArchive zip(archive);
        ASSERT_EQ(zip.status(), ZipStatus::Ok);
        ASSERT_EQ(zip.entryCount(), 1u);
        EXPECT_EQ(zip.entryName(0), "m.mqo");
        std::vector<uint8_t> out;
        ASSERT_EQ(zip.extract(0, kMaxArchivedDocument, out), ZipStatus::Ok);
        EXPECT_EQ(std::string(out.begin(), out.end()), doc);
        Library lib;
        EXPECT_TRUE(readMqoBytes(lib, 0, archive, "m.mqoz")) << lib.report.detail;
    }
    const Bytes good = zipOf({{"m.mqo", doc}});
    // The central directory's entry: flags at 8, uncompressed size at 24.
    size_t central = 0;
    // Keeps the last match. The directory follows the entry's data, so a chance occurrence of the
    // signature in the compressed bytes would be overwritten by the real one.
    for (size_t i = 0; i + 4 <= good.size(); ++i)
        if (good[i] == 'P' && good[i + 1] == 'K' && good[i + 2] == 1 && good[i + 3] == 2) central = i;
    ASSERT_GT(central, 0u);
    Bytes flipped = good, shorter = good, encrypted = good;
    flipped[central / 2] ^= 0x20;  // inside the deflated bytes
    // The document is 22 + 21 + 3000 + 5 = 3048 bytes, 0x0BE8, so the low byte goes from E8 to E7
    // and the directory claims 3047. If the length ever became a multiple of 256, this byte would
    // wrap and state a larger size instead.
    shorter[central + 24] = uint8_t(shorter[central + 24] - 1);
    encrypted[central + 8] |= 1;
    struct Case { const char* what; const Bytes& bytes; ZipStatus status; };
    for (const Case& c : {Case{"a changed byte", flipped, ZipStatus::Damaged},
                          Case{"longer than stated", shorter, ZipStatus::Damaged},
                          Case{"encrypted", encrypted, ZipStatus::Encrypted}}) {
        SCOPED_TRACE(c.what);
        ZipArchive zip(c.bytes);
        // All three archives open normally, since their directories can still be parsed; the fault
        // appears only when the entry is extracted.
        ASSERT_EQ(zip.status(), ZipStatus::Ok);
        std::vector<uint8_t> out;
        EXPECT_EQ(zip.extract(0, kMaxArchivedDocument, out), c.status);
        // A failed extraction must hand back nothing, not the part that had been inflated before
        // the fault was noticed.
        EXPECT_TRUE(out.empty());
        Library lib;
        EXPECT_FALSE(readMqoBytes(lib, 0, c.bytes, "m.mqoz"));
        // For the document itself the reader reports Damaged in all three cases. The difference
        // between damage and encryption shows only in the archive's own status.
        EXPECT_EQ(lib.report.status, ReadStatus::Damaged);
    }
}

// ---- LWO2 ----

struct Iff {
    // The writers return the object itself so that calls can be chained. A nested chunk is built
    // in an Iff of its own and then appended, because its length has to be written before its
    // data.
    ByteWriter w;
    // Takes exactly four characters whatever the literal's length, so shorter tags must be padded
    // by the caller, as in "RGB ".
    Iff& id(const char* s) { w.text(std::string_view(s, 4)); return *this; }
    Iff& u16(uint16_t v) { w.u16be(v); return *this; }
    Iff& u32(uint32_t v) { w.u32be(v); return *this; }
    Iff& f32(float v) { w.f32be(v); return *this; }
    // Values below 0xFF00 take two bytes, others four with FF on top, so 900000 (0x0DBBA0) becomes
    // FF 0D BB A0. With wide set a small index takes the long form too: 1 becomes FF 00 00 01. The
    // value must fit in 24 bits, or it would run into the marker byte.
    Iff& vx(uint32_t v, bool wide = false) { return wide || v >= 0xFF00 ? u32(0xFF000000u | v) : u16(uint16_t(v)); }
    // The text, its terminating zero and a second zero if the total is odd: "Red" takes 4 bytes,
    // "Blue" 6 and an empty name 2. This padding is part of the data and counts in the enclosing
    // chunk's length.
    Iff& name(const std::string& s) {
        w.text(s);
        w.u8(0);
        if ((s.size() + 1) % 2) w.u8(0);
        return *this;
    }
    // The length is that of the data alone. The pad byte after odd data is left out of it, so a
    // reader has to round up to reach the next chunk.
    Iff& chunk(const char* tag, const Iff& data) {
        id(tag).u32(uint32_t(data.w.size()));
        w.raw(data.w.data(), data.w.size());
        if (data.w.size() % 2) w.u8(0);
        return *this;
    }
    // The same layout as chunk() but with a length of two bytes, so the data must stay below 65536
    // bytes.
    Iff& sub(const char* tag, const Iff& data) {
        id(tag).u16(uint16_t(data.w.size()));
        w.raw(data.w.data(), data.w.size());
        if (data.w.size() % 2) w.u8(0);
        return *this;
    }
};

Bytes lwo2(const Iff& body) {
    Iff f;
    // The added 4 is for the "LWO2" tag, which lies inside the form and counts in its length.
    f.id("FORM").u32(uint32_t(body.w.size() + 4)).id("LWO2");
    f.w.raw(body.w.data(), body.w.size());
    return f.w.copy();
}

Iff points(std::initializer_list<float> xyz) {
    Iff p;
    for (float v : xyz) p.f32(v);
    return p;
}

Iff surface(const std::string& name, float r, float g, float b, int clip) {
    Iff s;
    s.name(name).name("").sub("COLR", Iff().f32(r).f32(g).f32(b).u16(0));
    // A clip of 0 leaves the surface without an image. Otherwise two blocks are written with the
    // ordinals 80 and 81; the second names clip 99, which no CLIP chunk in this document defines,
    // so choosing the wrong block would show in the texture checks.
    if (clip > 0) {
        Iff block;
        block.sub("IMAP", Iff().name("\x80").sub("CHAN", Iff().id("COLR")))
            .sub("PROJ", Iff().u16(5))
            .sub("IMAG", Iff().vx(uint32_t(clip)))
            .sub("VMAP", Iff().name("uv"));
        s.sub("BLOK", block);
        s.sub("BLOK", Iff().sub("IMAP", Iff().name("\x81")).sub("IMAG", Iff().vx(99)));  // not the first
    }
    return s;
}

// Two layers. Layer 1: a quad (surface "Red", textured) and a hexagon (surface "Blue") whose
// second corner is a four-byte index; a point map TXUV with a four-byte index and a polygon
// map for one corner. Layer 2: a triangle of surface "Red", indices relative to its points.
Bytes twoLayers() {
    Iff body;
    // The order matters: a map or polygon list refers to the points before it, and a tag list to
    // the polygon list before it. Tags are numbered from 0, so polygon 0 gets "Red" and polygon 1
    // "Blue". The hexagon's points 0 1 4 5 2 3 run around a 2 x 1 rectangle, two of them in the
    // middle of its long sides.
    body.chunk("TAGS", Iff().name("Red").name("Blue"))
        .chunk("LAYR", Iff().u16(0).u16(0).f32(0).f32(0).f32(0).name("one"))
        .chunk("PNTS", points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0}))
        .chunk("VMAP", Iff().id("TXUV").u16(2).name("uv").vx(0).f32(0).f32(0).vx(2, true).f32(1).f32(0.25f))
        .chunk("POLS", Iff().id("FACE").u16(4).vx(0).vx(1).vx(2).vx(3).u16(6).vx(0).vx(1, true).vx(4).vx(5).vx(2).vx(3))
        .chunk("PTAG", Iff().id("SURF").vx(0).u16(0).vx(1).u16(1))
        .chunk("VMAD", Iff().id("TXUV").u16(2).name("uv").vx(1).vx(0).f32(0.5f).f32(0.5f))
        .chunk("LAYR", Iff().u16(1).u16(0).f32(0).f32(0).f32(0).name("two"))
        .chunk("PNTS", points({5, 5, 5, 6, 5, 5, 6, 6, 5}))
        .chunk("POLS", Iff().id("FACE").u16(3).vx(0).vx(1).vx(2))
        .chunk("POLS", Iff().id("CURV").u16(2).vx(0).vx(1))  // passed over
        .chunk("PTAG", Iff().id("SURF").vx(0).u16(1))  // refers to the curve list: no effect
        .chunk("CLIP", Iff().u32(1).sub("STIL", Iff().name("Images/wood.png")))
        .chunk("SURF", surface("Red", 1, 0, 0, 1))
        .chunk("SURF", surface("Blue", 0, 0, 0.5f, 0));
    return lwo2(body);
}

// As their authors made them: flat unless a smoothing angle is given, patches and
// subdivision surfaces as their cage (told), the corners a surface's colour map paints.
TEST(Lwo2Reader, SmoothingPatchesAndVertexColours) {
    // One quad of surface "S"; `extra` sub-chunks of the surface, the polygon type, maps.
    auto file = [](const char* type, const Iff& surfaceExtra, const std::vector<Iff>& maps) {
        Iff surf;
        surf.name("S").name("").sub("COLR", Iff().f32(1).f32(1).f32(1).u16(0));
        // The extra sub-chunks arrive already encoded, tag and length included, so they are
        // appended raw instead of being wrapped once more.
        surf.w.raw(surfaceExtra.w.data(), surfaceExtra.w.size());
        Iff body;
        body.chunk("TAGS", Iff().name("S"))
            .chunk("LAYR", Iff().u16(0).u16(0).f32(0).f32(0).f32(0).name("one"))
            .chunk("PNTS", points({0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0}));
        // The first map is written as a point map before the polygons. Further ones go after them
        // as polygon maps, since their entries name a polygon that has to exist by then.
        for (size_t i = 0; i < maps.size() && i < 1; ++i) body.chunk("VMAP", maps[i]);
        body.chunk("POLS", Iff().id(type).u16(4).vx(0).vx(1).vx(2).vx(3)).chunk("PTAG", Iff().id("SURF").vx(0).u16(0));
        for (size_t i = 1; i < maps.size(); ++i) body.chunk("VMAD", maps[i]);
        body.chunk("SURF", surf);
        return lwo2(body);
    };
    // Paints points 0 and 2 only. Points 1 and 3 have no entry, and the cases below expect white
    // for them.
    const Iff paint = Iff().id("RGB ").u16(3).name("paint").vx(0).f32(1).f32(0).f32(0).vx(2).f32(0).f32(0.5f).f32(1);
    const Iff unused = Iff().id("RGBA").u16(4).name("unused").vx(1).f32(0).f32(1).f32(0).f32(1);
    // An entry here is a point, then a polygon, then the colour: point 2 of polygon 0 turns
    // yellow, overriding what the point map gives it, while point 0 keeps its red.
    const Iff perPolygon = Iff().id("RGB ").u16(3).name("paint").vx(2).vx(0).f32(1).f32(1).f32(0);
    auto vcol = [](const char* type, const char* name) {
        return Iff().sub("VCOL", Iff().f32(1).vx(0).id(type).name(name));
    };
    struct Case {
        const char* what;
        Bytes bytes;
        int shading;
        bool note;
        std::vector<std::array<float, 3>> corners;  // painted corner colours; empty: none
    };
    // Shading 3 is the flat result and 4 the smooth one. A colour map counts only when the surface
    // names it by both type and name, and components are scaled by 255, so 0.5 is expected as
    // 127.5.
    const Case cases[] = {
        {"no smoothing angle: flat", file("FACE", Iff(), {}), 3, false, {}},
        {"a smoothing angle: smooth", file("FACE", Iff().sub("SMAN", Iff().f32(1.56f)), {}), 4, false, {}},
        {"an angle of 0: flat", file("FACE", Iff().sub("SMAN", Iff().f32(0)), {}), 3, false, {}},
        {"patches", file("PTCH", Iff(), {}), 3, true, {}},
        {"subdivision", file("SUBD", Iff().sub("SMAN", Iff().f32(1)), {}), 4, true, {}},
        {"a colour map no surface names", file("FACE", Iff(), {paint}), 3, false, {}},
        {"the map the surface names", file("FACE", vcol("RGB ", "paint"), {paint}), 3, false,
         {{255, 0, 0}, {255, 255, 255}, {0, 127.5f, 255}, {255, 255, 255}}},
        {"a per-polygon map first", file("FACE", vcol("RGB ", "paint"), {paint, perPolygon}), 3, false,
         {{255, 0, 0}, {255, 255, 255}, {255, 255, 0}, {255, 255, 255}}},
        {"another map than the one painted", file("FACE", vcol("RGBA", "unused"), {paint}), 3, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Library lib;
        ASSERT_TRUE(readLwoBytes(lib, 0, c.bytes, "t.lwo")) << lib.report.detail;
        const Model3& m = *lib.table.model(0);
        EXPECT_EQ(checkModel(m), "");
        ASSERT_EQ(m.faceCount, 1);
        EXPECT_EQ(m.faces[0].cornerCount, 4);
        EXPECT_EQ(m.groups[0].shading, c.shading);
        EXPECT_EQ(lib.report.notes.size(), c.note ? 1u : 0u);
        EXPECT_FALSE(lib.report.leftAnythingOut());
        // Vertex colours must stay switched off where no named map applies; the colours are looked
        // up only in the cases that list some.
        EXPECT_EQ(m.useVertexColours, c.corners.empty() ? 0 : 1);
        for (size_t k = 0; k < c.corners.size(); ++k) {
            const Colour4& got = m.colours[m.faces[0].corners[k].colour];
            EXPECT_FLOAT_EQ(got.r, c.corners[k][0]) << k;
            EXPECT_FLOAT_EQ(got.g, c.corners[k][1]) << k;
            EXPECT_FLOAT_EQ(got.b, c.corners[k][2]) << k;
        }
    }
}

TEST(Lwo2Reader, TwoLayersTwoSurfacesUvMapsAndWideIndices) {
    Library lib;
    ASSERT_TRUE(readLwoBytes(lib, 0, twoLayers(), "t.lwo")) << lib.report.detail;
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    // Six points from the first layer and three from the second share one list, so the second
    // layer's point 0 becomes position 6.
    ASSERT_EQ(m.positionCount, 9);
    EXPECT_FLOAT_EQ(m.positions[2].x, 10);  // times 10
    EXPECT_FLOAT_EQ(m.positions[6].z, 50);  // the second layer's points follow the first's
    // The quad, the hexagon (a 2 x 1 rectangle) as four triangles covering it, the second
    // layer's triangle.
    ASSERT_EQ(m.faceCount, 6);
    EXPECT_EQ(m.faces[0].cornerCount, 4);
    float area = 0;
    for (int t = 0; t < 4; ++t) {
        const Face& f = m.faces[size_t(1 + t)];
        ASSERT_EQ(f.cornerCount, 3);
        EXPECT_EQ(f.group, 1);
        const Vec3& a = m.positions[f.corners[0].position];
        const Vec3& b = m.positions[f.corners[1].position];
        const Vec3& c = m.positions[f.corners[2].position];
        // The absolute value leaves the turning direction open, so this checks the covered area
        // only: 20 by 10 after scaling, or 200.
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2;
        for (int k = 0; k < 3; ++k) EXPECT_LT(f.corners[size_t(k)].position, 6);
    }
    EXPECT_FLOAT_EQ(area, 2 * 10 * 10);  // times 10
    EXPECT_EQ(m.faces[5].corners[0].position, 6);
    // Still "Red" although a later tag list assigns "Blue" to polygon 0: that list follows the
    // curve list and must not reach back to the triangle.
    EXPECT_EQ(m.faces[5].group, 0);
    EXPECT_EQ(m.faces[0].group, 0);
    // Groups from the surfaces: colours 0..1 to 0..255, the first BLOK's image.
    ASSERT_EQ(m.groupCount, 2);
    EXPECT_EQ(m.groups[0].name.view(), "Red");
    EXPECT_FLOAT_EQ(m.groups[0].colour[0], 255);
    EXPECT_FLOAT_EQ(m.groups[1].colour[2], 127.5f);
    EXPECT_EQ(m.groups[0].texture, 1);
    EXPECT_EQ(m.groups[1].texture, 0);
    // The clip names "Images/wood.png", and only the last part of the path is kept.
    EXPECT_EQ(m.textures[1].name.view(), "wood.png");
    EXPECT_EQ(m.textureCount, 2);
    // Texture coordinates: point 2 from the point map (v turned), point 1 of polygon 0 from
    // the polygon map, point 1 elsewhere has none.
    EXPECT_FLOAT_EQ(m.uvs[m.faces[0].corners[2].uv].u, 1);
    // The map gives point 2 a v of 0.25, which comes out as 1 - 0.25 = 0.75.
    EXPECT_FLOAT_EQ(m.uvs[m.faces[0].corners[2].uv].v, 0.75f);
    EXPECT_FLOAT_EQ(m.uvs[m.faces[0].corners[1].uv].u, 0.5f);
    for (int t = 1; t <= 4; ++t) {  // in the hexagon only points 0 and 2 have coordinates
        for (int k = 0; k < 3; ++k) {
            const Corner& c = m.faces[size_t(t)].corners[size_t(k)];
            EXPECT_EQ(c.uv != 0, c.position == 0 || c.position == 2) << t << " " << k;
        }
    }
    // This corner is point 0 of its own layer. The first layer's map has an entry for a point 0 as
    // well, and it must not be applied here.
    EXPECT_EQ(m.faces[5].corners[0].uv, 0);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::OtherPolygons)].dropped, 1);  // the curve, said so
}

TEST(Lwo2Reader, BadIndicesAndCountsStayInside) {
    Iff body;
    // One sound polygon stands between two bad ones. The first names point 900000 of three; the
    // last claims 0x3FF = 1023 corners and supplies one. The tag list names a polygon 5 that does
    // not exist and a tag 40 although there is no TAGS chunk, and both maps point past the lists.
    body.chunk("PNTS", points({0, 0, 0, 1, 0, 0, 1, 1, 0}))
        .chunk("VMAP", Iff().id("TXUV").u16(2).name("uv").vx(70000).f32(0).f32(0).vx(1).f32(1))  // short
        .chunk("POLS", Iff().id("FACE").u16(3).vx(0).vx(1).vx(900000).u16(3).vx(0).vx(1).vx(2).u16(0x3FF).vx(0))
        .chunk("PTAG", Iff().id("SURF").vx(5).u16(0).vx(1).u16(40))
        .chunk("VMAD", Iff().id("TXUV").u16(2).name("uv").vx(9).vx(9).f32(0).f32(0));
    Library lib;
    ASSERT_TRUE(readLwoBytes(lib, 0, lwo2(body), "t.lwo")) << lib.report.detail;
    const Model3& m = *lib.table.model(0);
    EXPECT_EQ(checkModel(m), "");
    EXPECT_EQ(m.faceCount, 1);
    // The surviving face still needs a group to belong to, though the file has no surface and its
    // tag names nothing.
    EXPECT_EQ(m.groupCount, 1);
    EXPECT_EQ(lib.report.leftOut[size_t(LeftOut::BadFaces)].dropped, 2);  // a point past the list, a short one
    EXPECT_GT(lib.report.clamped, 0);  // the map and tag entries naming nothing
}

TEST(NewerFormats, EveryPrefixIsSafe) {
    const Bytes lwo = twoLayers();
    // Both ends are included: n = 0 is an empty input, and the last round reads the whole file.
    for (size_t n = 0; n <= lwo.size(); ++n) {
        Library lib;
        // A copy of exactly n bytes, not a view into the full array, so a read past the cut cannot
        // quietly pick up the real bytes that follow.
        const Bytes part(lwo.begin(), lwo.begin() + long(n));
        // Either answer is accepted for a cut file. What must hold is that a read which reports
        // success leaves a consistent model.
        if (readLwoBytes(lib, 0, part, "t.lwo")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
    // One document with a thumbnail, binary vertices, a face list and nested attributes, so the
    // cuts fall inside each kind of block, including the middle of a float.
    const std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.2\r\nCodePage utf8\r\n" +
                            lines({"Thumbnail 1 1 24 rgb raw {", "\t000000", "}"}) + "Object \"b\" {\r\n" +
                            binaryVertices({0, 1, 2, 3, 4, 5, 6, 7, 8}) +
                            lines({"\tface 1 {", "\t\t3 V(0 1 2)", "\t}", "\tvertexattr {", "\t\tuid {", "\t\t}", "\t}", "}", "Eof"});
    for (size_t n = 0; n <= doc.size(); ++n) {
        Library lib;
        const Bytes part(doc.begin(), doc.begin() + long(n));
        if (readMqoBytes(lib, 0, part, "t.mqo")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
    const Bytes archive = zipOf({{"a.mqo", doc}, {"t.png", "x"}});
    for (size_t n = 0; n <= archive.size(); ++n) {
        Library lib;
        const Bytes part(archive.begin(), archive.begin() + long(n));
        if (readMqoBytes(lib, 0, part, "t.mqoz")) {
            ASSERT_EQ(checkModel(*lib.table.model(0)), "") << n;
        }
    }
}

}  // namespace
}  // namespace zt
