// Textures a model names that must not take the process with them: many large ones (a budget
// for one model's texels), files refused for a reason the user is told, `info` reading only
// image headers, and models from elsewhere that name files outside their folder.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "formats/open_model.h"
#include "formats/ztp/ztp.h"
#include "image_fixtures.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "model/texture_device.h"
#include "test_support.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

namespace zt {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using Outcome = fixture::CommandRun;
using fixture::shell;

const std::string kZtpconv = ZTPCONV_PATH;

void appendTo(void* context, void* data, int size) {
    auto* out = static_cast<Bytes*>(context);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

Bytes png(int w, int h, uint8_t grey) {
    Bytes rgba(size_t(w) * size_t(h) * 4, grey), out;
    for (size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_write_png_to_func(appendTo, &out, w, h, 4, rgba.data(), w * 4);
    return out;
}

// A BMP header stating w x h, without its pixels.
Bytes bmpHeader(int32_t w, int32_t h) {
    Bytes b = fixture::bmp(1, 1, {1, 2, 3});
    std::memcpy(&b[18], &w, 4);
    const int32_t down = -h;
    std::memcpy(&b[22], &down, 4);
    return b;
}

struct Textures : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zt_tex_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void put(const std::string& name, const Bytes& b) const {
        fs::create_directories((dir / name).parent_path());
        std::ofstream(path(name), std::ios::binary).write(reinterpret_cast<const char*>(b.data()), long(b.size()));
    }
    // An MQO of one triangle per texture name, in material order (the reader keeps only each
    // name's last component).
    void mqo(const std::string& name, const std::vector<std::string>& textures) const {
        std::ofstream f(path(name), std::ios::binary);
        f << "Metasequoia Document\r\nFormat Text Ver 1.0\r\n\r\nMaterial " << textures.size() << " {\r\n";
        for (size_t i = 0; i < textures.size(); ++i)
            f << "\t\"m" << i << "\" col(1 1 1 1) tex(\"" << textures[i] << "\")\r\n";
        f << "}\r\nObject \"o\" {\r\n\tvertex 3 {\r\n\t\t0 0 0\r\n\t\t10 0 0\r\n\t\t0 10 0\r\n\t}\r\n"
             "\tface 1 {\r\n\t\t3 V(0 1 2) M(0) UV(0 0 1 0 0 1)\r\n\t}\r\n}\r\nEof\r\n";
    }
    // The reason the read gave for texture `name` (UTF-8); "-" when it loaded.
    static std::string reasonOf(const Library& lib, const std::string& name) {
        const ReadReport& r = lib.report;
        for (size_t i = 0; i < r.missingTextures.size(); ++i)
            if (r.missingTextures[i] == name)
                return i < r.missingTextureReasons.size() ? sjisToUtf8(r.missingTextureReasons[i]) : "";
        return "-";
    }
};

const MemoryTexture* memoryTexture(Library& lib, int index) {
    return dynamic_cast<const MemoryTexture*>(lib.table.resources(0)->textureHandles[size_t(index)].get());
}

// Eight 256 x 256 textures under a budget of about three and a half: the first three whole,
// the next ones halved until they fit, the last left out; each told, and the texels made
// never pass the budget. The entries keep the images' own sizes.
TEST_F(Textures, ManyLargeTexturesKeepWithinTheBudget) {
    std::vector<std::string> names;
    for (int i = 0; i < 8; ++i) {
        names.push_back("t" + std::to_string(i) + ".png");
        put(names.back(), png(256, 256, uint8_t(20 + i)));
    }
    mqo("many.mqo", names);
    Library lib;
    lib.textureBudget = 1200000;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path("many.mqo")));
    const Model3& m = *lib.table.model(0);
    const int sides[8] = {256, 256, 256, 128, 64, 64, 0, 0};  // 0: left out
    int64_t bytes = 0;
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(names[size_t(i)]);
        const MemoryTexture* t = memoryTexture(lib, i + 1);
        if (sides[i] == 0) {
            EXPECT_EQ(t, nullptr);
            EXPECT_NE(reasonOf(lib, names[size_t(i)]).find("テクスチャ用メモリの上限（1 MB）に達したため読み込みませんでした"),
                      std::string::npos) << reasonOf(lib, names[size_t(i)]);
            continue;
        }
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, sides[i]);
        EXPECT_EQ(t->height, sides[i]);
        EXPECT_EQ(t->rgba[0], 20 + i);  // its own image, smaller
        EXPECT_EQ(m.textures[size_t(i + 1)].width, 256);
        bytes += int64_t(t->width) * t->height * 4 * 4 / 3;
    }
    EXPECT_LE(bytes, lib.textureBudget);
    ASSERT_EQ(lib.report.textureWarnings.size(), 3u);
    EXPECT_EQ(sjisToUtf8(lib.report.textureWarnings[0]),
              "テクスチャ t3.png は、テクスチャ用メモリの上限（1 MB）を超えるため 128 × 128 に縮小して読み込みました。");

    // A texture loaded again in its place counts once: the budget is per model, not per load.
    EXPECT_TRUE(registerModelTexture(lib, 0, 1, names[0]));
    EXPECT_EQ(memoryTexture(lib, 1)->width, 256);
}

// Sizes only (ztpconv info): the header gives the size, no texels are made; info prints it.
TEST_F(Textures, InfoReadsOnlyTheHeaders) {
    put("big.png", png(2048, 1024, 90));
    put("huge.bmp", bmpHeader(16000, 1000));  // no pixels at all: only a header
    mqo("m.mqo", {"big.png", "huge.bmp"});
    Library lib;
    lib.textureSizesOnly = true;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path("m.mqo")));
    const MemoryTexture* t = memoryTexture(lib, 1);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->width * t->height, 1);
    EXPECT_EQ(lib.table.model(0)->textures[1].width, 2048);
    EXPECT_EQ(lib.table.model(0)->textures[1].height, 1024);
    EXPECT_EQ(lib.table.model(0)->textures[2].width, 16000);
    const Outcome info = shell(kZtpconv + " info " + path("m.mqo"));
    EXPECT_EQ(info.status, 0) << info.out;
    EXPECT_NE(info.out.find("big.png  2048 x 1024"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("huge.bmp  16000 x 1000"), std::string::npos) << info.out;
}

// A texture that exists but is refused says why.
TEST_F(Textures, RefusedTexturesSayWhy) {
    Bytes cut = png(64, 64, 7);
    cut.resize(cut.size() / 2);
    Bytes wide = png(8, 8, 7);
    wide[16] = 0, wide[17] = 0, wide[18] = 0x4E, wide[19] = 0x20;  // IHDR: 20000 wide
    Bytes noise(300);
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 37 + 11);
    fixture::PsdHeader cmyk;
    cmyk.channels = 4;
    cmyk.mode = 4;
    struct Case {
        std::string name;
        Bytes bytes;
        const char* reason;
    };
    const std::vector<Case> cases = {
        {"wide.bmp", bmpHeader(20000, 20), "画像 20000 × 20 は大きすぎます"},
        {"wide.png", wide, "画像 20000 × 8 は大きすぎます"},
        {"many.bmp", bmpHeader(8192, 4096), "画像 8192 × 4096 は大きすぎます（一辺 16384 画素、全体 16777216 画素まで）"},
        {"cut.png", cut, "ファイルが途中で切れています"},
        {"empty.png", {}, "ファイルが途中で切れています"},
        {"cmyk.psd", fixture::psd(cmyk, Bytes(16, 0)), "CMYK"},
        {"noise.png", noise, "画像が壊れているか、対応していない種類です"},
        {"short.zti", Bytes(10, 1), "ファイルが途中で切れています"},
    };
    std::vector<std::string> names;
    for (const Case& c : cases) {
        put(c.name, c.bytes);
        names.push_back(c.name);
    }
    // Larger than any image file is read (sparse: it costs no disk).
    put("vast.png", {});
    ASSERT_EQ(::truncate(path("vast.png").c_str(), (256l << 20) + 1), 0);
    names.push_back("vast.png");
    names.push_back("gone.png");
    mqo("m.mqo", names);
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path("m.mqo")));
    for (const Case& c : cases) EXPECT_NE(reasonOf(lib, c.name).find(c.reason), std::string::npos) << c.name << ": " << reasonOf(lib, c.name);
    EXPECT_EQ(reasonOf(lib, "vast.png"), "ファイルが大きすぎます（256 MB まで）");
    EXPECT_EQ(reasonOf(lib, "gone.png"), "");  // not there: the plain "not found or unreadable"
    const Outcome r = shell(kZtpconv + " " + path("m.mqo") + " " + path("m.ZTP"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("警告: テクスチャ cut.png の画像を読めません（ファイルが途中で切れています）。"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("警告: テクスチャ gone.png の画像が見つからないか読めません。"), std::string::npos) << r.out;
}

// A model from elsewhere (the thumbnailer, --confined) reads textures only in its folder and
// below: a rooted or ".." name falls back to its last component there, a link out is not
// followed. Without --confined the same model reads them as before.
TEST_F(Textures, ConfinedModelsReadOnlyTheirOwnFolder) {
    put("outside/secret.png", png(8, 8, 200));
    put("outside/other.png", png(8, 8, 201));
    put("model/sub/inner.png", png(4, 4, 50));
    put("model/fallback.png", png(2, 2, 60));
    fs::create_symlink("../outside/secret.png", dir / "model" / "link.png");
    const std::string names[] = {path("outside/secret.png"), "..\\outside\\other.png", "sub\\inner.png",
                                 "C:\\elsewhere\\fallback.png", "link.png"};
    {
        mqo("model/m.mqo", {"a.png", "b.png", "c.png", "d.png", "e.png"});
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, path("model/m.mqo")));
        Model3* m = lib.table.model(0);
        for (int i = 0; i < 5; ++i) m->textures[size_t(i + 1)].name.assign(names[i]);
        ASSERT_TRUE(writeZtp(m, path("model/m.ZTP")));
    }
    struct Case {
        const char* name;  // as info prints it
        const char* confined;
        const char* plain;
    };
    const Case cases[] = {
        {"secret.png", "（画像が見つかりません）", "8 x 8"},
        {"other.png", "（画像が見つかりません）", "8 x 8"},
        {"inner.png", "4 x 4", "4 x 4"},
        {"fallback.png", "2 x 2", "2 x 2"},
        {"link.png", "（画像が見つかりません）", "8 x 8"},
    };
    const Outcome confined = shell(kZtpconv + " --confined info " + path("model/m.ZTP"));
    const Outcome plain = shell(kZtpconv + " info " + path("model/m.ZTP"));
    ASSERT_EQ(confined.status, 0) << confined.out;
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (const Case& c : cases) {
        auto shown = [&](const std::string& out) {
            const size_t at = out.find(std::string(c.name) + "  ");
            return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
        };
        EXPECT_NE(shown(confined.out).find(c.confined), std::string::npos) << shown(confined.out);
        EXPECT_NE(shown(plain.out).find(c.plain), std::string::npos) << shown(plain.out);
    }
    EXPECT_NE(confined.out.find("other.png の画像を読めません（モデルのフォルダの外を指しているため読みません）"),
              std::string::npos) << confined.out;

    // The export of a confined conversion does not carry the outside file the face shows.
    auto images = [&](const std::string& flags) {
        const Outcome r = shell(kZtpconv + flags + " " + path("model/m.ZTP") + " " + path("m.glb"));
        EXPECT_EQ(r.status, 0) << r.out;
        std::ifstream in(path("m.glb"), std::ios::binary);
        const std::string glb((std::istreambuf_iterator<char>(in)), {});
        size_t count = 0;
        for (size_t at = glb.find("\"mimeType\""); at != std::string::npos; at = glb.find("\"mimeType\"", at + 1)) ++count;
        return count;
    };
    EXPECT_EQ(images(" --confined"), 0u);
    EXPECT_EQ(images(""), 1u);
}

}  // namespace
}  // namespace zt
