// ztpconv end to end: the real binary, its exit codes and outputs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <cstring>
#include <string>

#include "image_fixtures.h"
#include "ztp_fixture.h"

namespace {

using zt::fixture::ZtpBytes;

namespace fs = std::filesystem;

// The result of one run. A status of -1 means that no exit code was obtained, which no test here
// expects; the others look for 0, 1 or 2. The text holds standard output and standard error
// together, in the order they reached the pipe.
struct CliRun {
    int status = -1;
    std::string out;
};

// `environment`: assignments put before the command ("LC_ALL=en_US.UTF-8").
CliRun ztpconvWith(const std::string& environment, const std::string& args) {
    CliRun r;
    // The shell applies the assignments to this one command only; with an empty environment the
    // line just starts with a blank. The arguments are not quoted, so the shell splits them at
    // blanks and a path passed in must hold neither blanks nor characters special to the shell.
    std::string cmd = environment + " " + std::string(ZTPCONV_PATH) + " " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    // Reads to the end of the output before pclose, so that the converter is not cut off while it
    // still prints. The count is passed to append because fread puts no terminator into the
    // buffer.
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    // pclose gives a wait status, not an exit code; the code can be taken out only after a normal
    // exit, so an end by a signal stays -1.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Leaves the environment as the test process has it. The tests that look for Japanese texts go
// through here, so that environment must not select English messages.
CliRun ztpconv(const std::string& args) { return ztpconvWith("", args); }


// Gives each test a folder of its own, made before the test body and removed with its contents
// afterwards, also when an assertion has ended the body early.
struct CliTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // The process number separates test processes running at the same time, the test name
        // separates tests within one process: process 4711 running HelpAndVersion gets
        // zt_cli_4711_HelpAndVersion.
        dir = fs::temp_directory_path() / ("zt_cli_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) { return (dir / name).string(); }
};

// Status 2 stands for a command line that cannot be carried out as written, while 1 is for files
// that fail. The last but two of these cases shows that a missing output folder counts as the
// former.
TEST_F(CliTest, UsageErrorsExitTwo) {
    const std::string cases[] = {
        "",
        "one-argument.mqo",
        "a.mqo b.unknown",
        "a.unknown b.ztp",
        "info",
        "-t ztp",
        "-t ztp -o " + dir.string(),
        "-t nope -o " + dir.string() + " a.mqo",
        "-t ztp -o " + path("no-such-folder") + " a.mqo",
        "--bogus x",
    };
    // The arguments are added to the failure text, since all cases share this one line.
    for (const std::string& c : cases) EXPECT_EQ(ztpconv(c).status, 2) << c;
}

TEST_F(CliTest, HelpAndVersion) {
    CliRun help = ztpconv("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("使い方"), std::string::npos);
    CliRun version = ztpconv("--version");
    EXPECT_EQ(version.status, 0);
    // The same number that info shows for a ZTP file the converter has written.
    EXPECT_NE(version.out.find("2005000"), std::string::npos);
}

// What only some files or commands need is loaded when they need it, not at every start.
TEST_F(CliTest, StartsWithoutTheLibrariesOnlySomeCommandsNeed) {
    // With this variable set, the dynamic loader lists the shared libraries the program starts
    // with and exits before main, so --version itself is not acted on. Libraries opened later by
    // dlopen are not in the list.
    CliRun loaded = ztpconvWith("LD_TRACE_LOADED_OBJECTS=1", "--version");
    ASSERT_EQ(loaded.status, 0);
    // Proves that a listing was really printed. On empty output every search below would find
    // nothing and the test would pass without having checked anything.
    ASSERT_NE(loaded.out.find("libc.so"), std::string::npos) << loaded.out;
    // The names are searched as plain parts of the text. The dot in "libz." keeps it from matching
    // other libraries whose names begin the same way, such as libzstd.
    for (const char* library : {"libgomp", "libz.", "libdeflate", "libassimp", "libmeshoptimizer", "libGL", "libEGL",
                                "libOpenGL", "libfreetype", "libQt"})
        EXPECT_EQ(loaded.out.find(library), std::string::npos) << library << " in\n" << loaded.out;
}

// The command line is well formed, so the status is 1 and not 2, and the failed read must leave no
// output file behind.
TEST_F(CliTest, MissingInputExitsOneWithTheSystemsMessage) {
    CliRun r = ztpconv(path("absent.ztp") + " " + path("out.ztp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("を開くことができませんでした。"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(path("out.ztp")));
}

// Samples are read in place from the source tree; what a test writes goes to its own folder.
std::string sample(const char* name) { return std::string(ZT_SOURCE_DIR) + "/samples/" + name; }

// A version-2002100 file: the fixture quad, one texture slot, one red group of shading 4.
std::vector<uint8_t> old2002100() {
    ZtpBytes b;
    b.signature(2002100).counts(4, 1, 4, 4);
    zt::fixture::quadTables(b);
    zt::fixture::quadSkins(b);
    b.u16(1).face(1, {{0, 0, 0, 0}, {1, 0, 1, 1}, {2, 0, 2, 2}, {3, 0, 3, 3}}, 0);
    b.u16(1).i32(0);
    b.i32(1).name("red").i32(0).floats({255, 0, 0, 255}).i32(4).u8(1).i32(0).i32(0).f32(1).f32(1)
        .i32(4).i32(0).i32(0);
    b.floats({255, 255, 255, 255}).skipped(4);
    return b.bytes();
}

// The stream is a temporary, so it is flushed and closed at the end of this statement, before a
// converter started next reads the file. An existing file of that name is replaced.
void writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

TEST_F(CliTest, ConvertsThroughEveryWriterAndReadsBack) {
    // Each step reads what the one before it wrote, hence ASSERT: after a failure the later steps
    // would only report follow-up errors.
    ASSERT_EQ(ztpconv(sample("robot.mqo") + " " + path("robot.ZTP")).status, 0);
    ASSERT_EQ(ztpconv(path("robot.ZTP") + " " + path("robot.lwo")).status, 0);
    ASSERT_EQ(ztpconv(path("robot.lwo") + " " + path("again.ztp")).status, 0);  // lower case too
    CliRun info = ztpconv("info " + path("again.ztp"));
    EXPECT_EQ(info.status, 0);
    EXPECT_NE(info.out.find("バージョン: 2005000"), std::string::npos) << info.out;
    // The counts are looked at after the model has gone through MQO, ZTP, LWO and ZTP again, so
    // vertices lost or quads split into triangles on the way would show here.
    EXPECT_NE(info.out.find("頂点: 72"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("4角形 54"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("親ボーン"), std::string::npos) << info.out;  // names in UTF-8
    EXPECT_NE(info.out.find("なし"), std::string::npos) << info.out;
}

TEST_F(CliTest, ExportsGltfAndObjSingleAndInBatch) {
    for (const char* out : {"robot.glb", "robot.gltf", "robot.obj"})
        EXPECT_EQ(ztpconv(sample("robot.mqo") + " " + path(out)).status, 0) << out;
    EXPECT_TRUE(fs::exists(path("robot.bin")));  // beside the .gltf
    EXPECT_TRUE(fs::exists(path("robot.mtl")));  // beside the .obj
    std::ifstream glb(path("robot.glb"), std::ios::binary);
    char magic[4] = {};
    glb.read(magic, 4);
    // A GLB file starts with these four letters. They come without a terminator, so the length is
    // given.
    EXPECT_EQ(std::string(magic, 4), "glTF");

    // Every type -t takes, with the name its batch output gets.
    const std::pair<const char*, const char*> types[] = {
        {"ztp", "robot.ZTP"}, {"lwo", "robot.lwo"}, {"lwo2", "robot.lwo"}, {"mx", "robot.mx"},
        {"x", "robot.x"},     {"glb", "robot.glb"}, {"gltf", "robot.gltf"}, {"obj", "robot.obj"}};
    for (auto [type, name] : types) {
        // One folder for each type, because lwo and lwo2 both save robot.lwo and the second would
        // replace the first.
        const fs::path out = dir / (std::string("out-") + type);
        fs::create_directories(out);
        CliRun r = ztpconv(std::string("-t ") + type + " -o " + out.string() + " " + sample("robot.mqo"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(fs::exists(out / name)) << type;
    }
    std::ifstream lwo2(dir / "out-lwo2" / "robot.lwo", std::ios::binary);
    char head[12] = {};
    lwo2.read(head, 12);
    // An LWO file opens with "FORM" and a four-byte length, so its type stands at offset 8. The
    // extension is the same for lwo and lwo2; these four letters tell them apart.
    EXPECT_EQ(std::string(head + 8, 4), "LWO2");
    // Help names the types in the same order as the table above; a type added to one has to be
    // added to the other.
    EXPECT_NE(ztpconv("--help").out.find("ztp lwo lwo2 mx x glb gltf obj"), std::string::npos);
}

TEST_F(CliTest, InfoShowsTheVersionReadAndWarnsAboutTruncation) {
    writeFile(path("old.ztp"), old2002100());
    CliRun info = ztpconv("info " + path("old.ztp"));
    EXPECT_EQ(info.status, 0);
    // The number is that of the file on disk, not the 2005000 it would get when saved again.
    EXPECT_NE(info.out.find("バージョン: 2002100"), std::string::npos) << info.out;
    // The whole file must load without a warning, otherwise the one expected for the cut file
    // below would prove nothing.
    EXPECT_EQ(info.out.find("警告"), std::string::npos) << info.out;

    std::vector<uint8_t> cut = old2002100();
    cut.resize(cut.size() / 2);
    writeFile(path("cut.ztp"), cut);
    CliRun damaged = ztpconv("info " + path("cut.ztp"));
    EXPECT_EQ(damaged.status, 0);  // a truncated file still loads what it holds
    EXPECT_NE(damaged.out.find("警告: ファイルが途中で終わっています"), std::string::npos) << damaged.out;
}

// An English locale turns the converter's own texts and the readers' reasons into English;
// names the record gives what a file leaves unnamed stay as they are saved.
TEST_F(CliTest, AnEnglishLocaleGetsEnglishMessages) {
    // LC_MESSAGES outranks LANG for message texts, so English here shows that the converter
    // follows the message category and not LANG alone. An LC_ALL in the inherited environment
    // would outrank both.
    const std::string english = "LANG=ja_JP.UTF-8 LC_MESSAGES=en_US.UTF-8";
    CliRun usage = ztpconvWith(english, "");
    EXPECT_EQ(usage.status, 2);
    EXPECT_NE(usage.out.find("Usage:\n  ztpconv INPUT OUTPUT\n"), std::string::npos) << usage.out;

    CliRun missing = ztpconvWith(english, path("absent.ztp") + " " + path("out.ztp"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("absent.ztp could not be opened.\n"), std::string::npos) << missing.out;
    EXPECT_NE(missing.out.find("  Reason: The file cannot be opened (The file or folder was not found.)"),
              std::string::npos) << missing.out;

    // The extension says MQO but the content does not, so the refusal has to come from reading the
    // header.
    writeFile(path("note.mqo"), std::vector<uint8_t>{'h', 'i', '\n'});
    CliRun refused = ztpconvWith(english, path("note.mqo") + " " + path("note.ztp"));
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.out.find("  Reason: The file is of another format (Not a Metasequoia document)"),
              std::string::npos) << refused.out;

    std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.0\r\nObject \"o\" {\r\n\tvertex 3 {\r\n"
                      "\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n\tface 10003 {\r\n";
    // Every face uses the same three vertices, which is enough to pass the limit: 10003 faces
    // against 10000 leave 3 out, the numbers the warning below must give.
    for (int f = 0; f < 10003; ++f) doc += "\t\t3 V(0 1 2)\r\n";
    doc += "\t}\r\n}\r\nEof\r\n";
    writeFile(path("big.mqo"), std::vector<uint8_t>(doc.begin(), doc.end()));
    CliRun info = ztpconvWith(english, "info " + path("big.mqo"));
    EXPECT_EQ(info.status, 0);
    for (const char* line : {"Warning: Of 10003 polygons, 3 could not be read (a model holds up to 10000 polygons).",
                             "Faces: 10000 (1 vertex 0, 2 vertices 0, triangles 10000, quads 0, other 0)",
                             "  0  モーション名"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    // Only words of the converter's messages are listed. A search for any Japanese text would
    // fail, since the motion name expected above stays Japanese in every locale.
    for (const char* japanese : {"警告", "面:", "理由"}) EXPECT_EQ(info.out.find(japanese), std::string::npos) << info.out;
}

// The reasons with numbers or names that the X loader and the image readers format come in
// English too, for the model and for each texture it names (sizes only, as info reads them).
TEST_F(CliTest, AnEnglishLocaleGetsTheXAndImageReasonsInEnglish) {
    using namespace zt::fixture;
    // LC_ALL outranks every other locale variable, so these runs do not depend on what the test
    // process inherited.
    const std::string english = "LC_ALL=en_US.UTF-8";
    auto text = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // Each content goes wrong at a single point, so that one reason fits: an unknown format in the
    // header, a template left open, 3 vertices announced but the data ending within the second,
    // and a face using vertex 7 where 0 to 2 exist.
    const struct {
        const char* file;
        std::string content;
        const char* reason;
    } models[] = {
        {"format.x", "xof 0303zzzz0032", "X files of format \"zzzz\" cannot be read (txt, bin, tzip and bzip can)"},
        {"template.x", "xof 0303txt 0032\ntemplate Header {", "The file ends inside a template declaration"},
        {"count.x", "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;", "More than the file can hold: the vertex count (3)"},
        {"face.x", "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0;1;7;; }\n",
         "A face points at vertex 7, but there are only 3 vertices"},
    };
    for (const auto& m : models) {
        writeFile(path(m.file), text(m.content));
        CliRun r = ztpconvWith(english, "info " + path(m.file));
        // A model that cannot be read fails the command; an unreadable texture further down only
        // adds a warning.
        EXPECT_EQ(r.status, 1) << m.file;
        EXPECT_NE(r.out.find(m.reason), std::string::npos) << m.file << "\n" << r.out;
    }

    // A PNG that ends after its header chunk, which is enough where only the size is read. The
    // chunk's 13 bytes are two four-byte sizes and five single bytes; the last four zeros stand in
    // the place of the checksum. 20000 is over the 16384 allowed for a side.
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    be32(png, 13);
    for (char c : std::string("IHDR")) png.push_back(uint8_t(c));
    be32(png, 20000);
    be32(png, 20000);
    png.insert(png.end(), {8, 6, 0, 0, 0, 0, 0, 0, 0});
    writeFile(path("big.png"), png);
    PsdHeader cmyk;
    cmyk.mode = 4;
    cmyk.channels = 4;
    writeFile(path("cmyk.psd"), psd(cmyk, Bytes(16, 0)));
    // A DDS file starts with 4 letters and a header of 124 bytes, 128 together. The numbers are
    // little-endian and below 256, so setting the lowest byte of each is enough and the rest stays
    // zero.
    Bytes dds(128, 0);
    std::memcpy(dds.data(), "DDS ", 4);
    dds[4] = 124;
    dds[12] = dds[16] = 4;  // 4 x 4
    dds[76] = 32;
    dds[80] = 4;  // a FourCC names the format
    std::memcpy(dds.data() + 84, "ATI2", 4);
    // A 4 x 4 image in this format takes 16 bytes, so with 64 the refusal is due to the format and
    // not to a file that is too short.
    dds.resize(dds.size() + 64);
    writeFile(path("ati.dds"), dds);
    // Three faces over the same three vertices, given to materials 0, 1 and 2 in turn, so that
    // each of the three images belongs to a material in use.
    std::string x = "xof 0303txt 0032\nMesh m { 3; 0;0;0;, 1;0;0;, 0;1;0;; 3; 3;0;1;2;, 3;0;2;1;, 3;1;0;2;;\n"
                    " MeshMaterialList { 3; 3; 0, 1, 2;\n";
    for (const char* image : {"big.png", "cmyk.psd", "ati.dds"})
        x += std::string("  Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; TextureFilename { \"") + image + "\"; } }\n";
    x += " }\n}\n";
    // Saved beside the images, since the materials name them without a folder.
    writeFile(path("textured.x"), text(x));
    CliRun info = ztpconvWith(english, "info " + path("textured.x"));
    EXPECT_EQ(info.status, 0);
    for (const char* line :
         {"Warning: The image of texture big.png cannot be read (The image 20000 x 20000 is too large (up to 16384 "
          "pixels a side, 16777216 pixels in all)).",
          "Warning: The image of texture cmyk.psd cannot be read (PSD colour mode \"CMYK\" is not supported (RGB only)).",
          "Warning: The image of texture ati.dds cannot be read (DDS pixel format \"ATI2\" is not supported"})
        EXPECT_NE(info.out.find(line), std::string::npos) << line << "\n" << info.out;
    for (const char* japanese : {"警告", "画像", "対応"}) EXPECT_EQ(info.out.find(japanese), std::string::npos) << info.out;
}

TEST_F(CliTest, WhatALoadLeftOutIsToldWithItsCounts) {
    std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.0\r\nObject \"o\" {\r\n\tvertex 3 {\r\n"
                      "\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n\tface 10003 {\r\n";
    for (int f = 0; f < 10003; ++f) doc += "\t\t3 V(0 1 2)\r\n";
    doc += "\t}\r\n}\r\nEof\r\n";
    writeFile(path("big.mqo"), std::vector<uint8_t>(doc.begin(), doc.end()));
    const std::string warning =
        "警告: ポリゴン 10003 枚のうち 3 枚を読み込めませんでした（モデルに入るポリゴンは 10000 枚までです）。";
    // Both commands load the same model and must warn alike. The first also writes big.ztp, which
    // the last check needs.
    for (const std::string& args : {path("big.mqo") + " " + path("big.ztp"), "info " + path("big.mqo")}) {
        SCOPED_TRACE(args);
        CliRun r = ztpconv(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_NE(r.out.find(warning), std::string::npos) << r.out;
        EXPECT_EQ(r.out.find("範囲外の値"), std::string::npos) << r.out;  // nothing was mended
    }
    // What was left out is not in the saved file, so loading its 10000 faces gives nothing to warn
    // about.
    CliRun clean = ztpconv(path("big.ztp") + " " + path("again.ztp"));
    EXPECT_EQ(clean.status, 0);
    EXPECT_EQ(clean.out.find("警告"), std::string::npos) << clean.out;
}

TEST_F(CliTest, RefusedAndDamagedFilesExitOne) {
    std::vector<uint8_t> bytes = old2002100();
    // This number lies between two that are read, 2002100 and 2005000, so being older than the
    // newest version is not enough to be accepted.
    const int32_t refused = 2003000;
    // The version follows the three letters that open the file, hence offset 3. The message shows
    // it divided by a thousand: 2003000 becomes 2003.000.
    std::memcpy(bytes.data() + 3, &refused, 4);
    writeFile(path("future.ztp"), bytes);
    CliRun r = ztpconv(path("future.ztp") + " " + path("out.ztp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("( Ver 2003.000 )\nこのバージョンには対応していません。"), std::string::npos) << r.out;

    // The length of 4 covers just the type, so this is a complete file without content and is
    // refused for being LWO3.
    writeFile(path("junk.lwo"), {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'L', 'W', 'O', '3'});
    CliRun lwo = ztpconv(path("junk.lwo") + " " + path("out.ztp"));
    EXPECT_EQ(lwo.status, 1);
    EXPECT_NE(lwo.out.find("junk.lwo を読み込むことができませんでした。"), std::string::npos) << lwo.out;
    EXPECT_NE(lwo.out.find("（形式 LWO3（LightWave 2015 以降）の LWO は読み込めません。"), std::string::npos) << lwo.out;
    // Both conversions above were aimed at this name, so one check covers the two.
    EXPECT_FALSE(fs::exists(path("out.ztp")));
}

TEST_F(CliTest, BatchUpgradesOldFilesAndGoesOnAfterAFailure) {
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    writeFile((dir / "in" / "a.ztp").string(), old2002100());
    writeFile((dir / "in" / "b.ZTP").string(), old2002100());
    writeFile((dir / "in" / "bad.ztp").string(), {'Z', 'T', 'P', 0, 0, 0, 0});  // too old
    std::string in = (dir / "in").string();
    // The bad file stands in the middle: b.ZTP can only come out converted if the batch went on
    // after the failure. One failure is enough to make the status 1.
    CliRun r = ztpconv("-t ztp -o " + (dir / "out").string() + " " + in + "/a.ztp " + in +
                       "/bad.ztp " + in + "/b.ZTP");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("[1/3]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("[3/3]"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 件を変換しました。失敗: 1 件"), std::string::npos) << r.out;
    // Outputs get the extension .ZTP whatever the letter case of the input's, and the version info
    // shows has risen from 2002100 to 2005000.
    for (const char* name : {"a.ZTP", "b.ZTP"}) {
        CliRun info = ztpconv("info " + (dir / "out" / name).string());
        EXPECT_NE(info.out.find("バージョン: 2005000"), std::string::npos) << info.out;
    }
    EXPECT_FALSE(fs::exists(dir / "out" / "bad.ZTP"));
}

// Workers convert at the same time, yet what is printed (progress lines with each file's
// messages, the summary) and what is written equal a run with one worker: failures stay with
// their file, and of two inputs that save to the same name the later one wins.
TEST_F(CliTest, BatchWithWorkersPrintsAndWritesAsOneWorkerDoes) {
    fs::create_directories(dir / "in" / "sub");
    std::string files;
    // Inputs 2 and 7 are too old to read. With sub/m0.ztp and none.abc that makes 4 failures among
    // 14 inputs, which leaves the 10 conversions the summary must state.
    for (int i = 0; i < 12; ++i) {
        const std::string name = "m" + std::to_string(i) + (i % 4 == 3 ? ".ztp" : ".ZTP");
        writeFile((dir / "in" / name).string(),
                  i % 5 == 2 ? std::vector<uint8_t>{'Z', 'T', 'P', 0, 0, 0, 0} : old2002100());
        files += " " + (dir / "in" / name).string();
    }
    // Saves to the same name as the first input, m0.ZTP, but cannot be read.
    writeFile((dir / "in" / "sub" / "m0.ztp").string(), {'Z', 'T', 'P', 0, 0, 0, 0});
    // none.abc has an unknown extension and does not exist. In a batch that counts as one failed
    // file and gives status 1, not the 2 of a usage error.
    files += " " + (dir / "in" / "sub" / "m0.ztp").string() + " " + (dir / "in" / "none.abc").string();
    std::string outputs[2];
    for (int run = 0; run < 2; ++run) {
        const fs::path out = dir / ("out" + std::to_string(run));
        fs::create_directories(out);
        // The list already starts with a blank, because each name was added with one in front.
        CliRun r = ztpconv("-t ztp -o " + out.string() + (run ? " -j 6" : " -j 1") + files);
        EXPECT_EQ(r.status, 1);
        std::string text = r.out;
        // The two runs differ in their output folder, so its path is replaced before the texts are
        // compared. The search starts over each time and ends because "OUT" does not contain the
        // path.
        for (size_t at; (at = text.find(out.string())) != std::string::npos;) text.replace(at, out.string().size(), "OUT");
        outputs[run] = text;
    }
    // Equal texts mean that six workers still print the progress lines in the order one worker
    // does.
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_NE(outputs[1].find("[14/14]"), std::string::npos) << outputs[1];
    EXPECT_NE(outputs[1].find("10 件を変換しました。失敗: 4 件"), std::string::npos) << outputs[1];
    // Goes through the files of the single-worker run and compares by name and size, not byte for
    // byte.
    for (const auto& entry : fs::directory_iterator(dir / "out0")) {
        const fs::path twin = dir / "out1" / entry.path().filename();
        ASSERT_TRUE(fs::exists(twin)) << twin;
        EXPECT_EQ(fs::file_size(entry.path()), fs::file_size(twin));
    }
    EXPECT_FALSE(fs::exists(dir / "out1" / "m2.ZTP"));
    EXPECT_TRUE(fs::exists(dir / "out1" / "m1.ZTP"));
    // The same files and folder gave status 1 above, so the 2 comes from asking for zero workers.
    EXPECT_EQ(ztpconv("-t ztp -o " + (dir / "out1").string() + " -j 0" + files).status, 2);
}

// A model naming one texture the Windows way (a path the MQO reader cuts to its file name, other
// letter case) and one that is not there: info lists the first with its size and says the
// second was not found; the model converts to MX and back.
TEST_F(CliTest, InfoListsTexturesAndMxConverts) {
    {
        // The block closes the stream, so the text is completely on disk before the converter is
        // started.
        std::ofstream mqo(path("tex.mqo"), std::ios::binary);
        mqo << "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nMaterial 2 {\r\n"
               "\t\"a\" col(1 1 1 1) tex(\"sub\\\\tex.BMP\")\r\n"
               "\t\"b\" col(1 1 1 1) tex(\"gone.bmp\")\r\n}\r\n"
               "Object \"o\" {\r\n\tvertex 3 {\r\n\t\t0 0 0\r\n\t\t10 0 0\r\n\t\t0 10 0\r\n\t}\r\n"
               "\tface 1 {\r\n\t\t3 V(0 1 2) M(0) UV(0 0 1 0 0 1)\r\n\t}\r\n}\r\nEof\r\n";
    }
    // 4 x 2 pixels of three bytes each make the 24 bytes.
    const auto bmp = zt::fixture::bmp(4, 2, std::vector<uint8_t>(24, 200));
    // Saved as TEX.bmp while the model says tex.BMP, so on a file system that tells letter case
    // apart the image is found only by a search that ignores it.
    std::ofstream(path("TEX.bmp"), std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), long(bmp.size()));

    CliRun info = ztpconv("info " + path("tex.mqo"));
    EXPECT_EQ(info.status, 0) << info.out;
    // The name is shown as the model spells it, not as the file on disk does.
    EXPECT_NE(info.out.find("tex.BMP  4 x 2"), std::string::npos) << info.out;
    // The missing image appears twice, in the texture list and as a warning, and info still exits
    // 0.
    EXPECT_NE(info.out.find("gone.bmp  （画像が見つかりません）"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("警告: テクスチャ gone.bmp"), std::string::npos) << info.out;

    CliRun toMx = ztpconv(path("tex.mqo") + " " + path("tex.mx"));
    EXPECT_EQ(toMx.status, 0) << toMx.out;
    CliRun back = ztpconv("info " + path("tex.mx"));
    EXPECT_EQ(back.status, 0) << back.out;
    // Reading the MX file back must give the model's single face, which shows that the geometry
    // was written and not just a file.
    EXPECT_NE(back.out.find("面: 1"), std::string::npos) << back.out;
    CliRun toZtp = ztpconv(path("tex.mx") + " " + path("tex.ztp"));
    EXPECT_EQ(toZtp.status, 0) << toZtp.out;
}

}  // namespace
