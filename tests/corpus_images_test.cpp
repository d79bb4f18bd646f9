// The public sample images: every PSD of the corpus decodes with the size its file states, or
// is refused where the reader does not read its kind; every texture a corpus MQO model names
// and the corpus holds is loaded into its slot with the image's size.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "base/encoding.h"
#include "formats/open_model.h"
#include "image/image_pool.h"
#include "image/psd_reader.h"
#include "image/texture_file.h"
#include "model/library.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

TEST(CorpusImages, PsdFilesDecodeOrAreRefused) {
    const fs::path dir = fs::path(corpusDir()) / "psd";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus folder " << dir << " not found";
    const std::map<std::string, std::array<int, 3>> decoded = {
        {"4x4_8bit_rgb_raw.psd", {4, 4, 3}},    {"4x4_8bit_rgba_raw.psd", {4, 4, 4}},
        {"invert_rgb_raw.psd", {200, 200, 3}},  {"1layer_rle.psd", {101, 55, 3}},
        {"0layers_rle.psd", {1600, 1200, 3}},   {"stroke_5ch_rle.psd", {65, 39, 5}},
    };
    int seen = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        const std::string name = e.path().filename().string();
        const bool refuse = e.path().parent_path().filename() == "refuse";
        PsdImage img;
        std::string why;
        const bool ok = readPsdImage(e.path().string(), img, &why);
        ++seen;
        if (refuse) {
            EXPECT_FALSE(ok) << name;
            // As a texture it is refused too, and the report says why.
            Library lib;
            Model3& m = *resetSlot(lib.table, 0, SlotCapacity::grown);
            m.fileName.assign(pathToSjis(e.path().parent_path().string() + "/model.mqo"));
            EXPECT_FALSE(registerModelTexture(lib, 0, 1, name)) << name;
            ASSERT_EQ(lib.report.missingTextureReasons.size(), 1u) << name;
            EXPECT_EQ(lib.report.missingTextureReasons[0], why) << name;
            EXPECT_NE(sjisToUtf8(why).find("には対応していません"), std::string::npos) << name << ": " << sjisToUtf8(why);
            continue;
        }
        ASSERT_TRUE(ok) << name;
        ASSERT_TRUE(decoded.count(name)) << name << " is not in the table";
        const auto& want = decoded.at(name);
        EXPECT_EQ(img.width, want[0]) << name;
        EXPECT_EQ(img.height, want[1]) << name;
        EXPECT_EQ(img.channels, want[2]) << name;
        // A merged image is not all zero: some sample of the colour planes is set.
        bool anySet = false;
        for (int p = 0; p < 3 && !anySet; ++p)
            for (uint32_t s : img.samples[size_t(p)]) anySet = anySet || s != 0;
        EXPECT_TRUE(anySet) << name;

        // As a texture: the rounded size, the image's own size reported.
        Library lib;
        DeviceHandle texture;
        ImageSize size;
        ASSERT_TRUE(loadTextureImage(lib, texture, name, size, e.path().parent_path().string()));
        const auto* t = dynamic_cast<const MemoryTexture*>(texture.get());
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->width, roundedTextureSide(want[0])) << name;
        EXPECT_EQ(size.width, float(want[0])) << name;
    }
    EXPECT_GE(seen, 10);
}

TEST(CorpusImages, TexturedMqoModelsLoadTheirTextures) {
    const fs::path dir = fs::path(corpusDir()) / "mqo";
    if (!fs::is_directory(dir)) GTEST_SKIP() << "corpus folder " << dir << " not found";
    int loaded = 0;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file() || e.path().extension() != ".mqo") continue;
        if (e.path().string().find("/refuse/") != std::string::npos) continue;
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(lib, 0, e.path().string())) << e.path();
        const Model3& m = *lib.table.model(0);
        const ModelResources& res = *lib.table.resources(0);
        for (int t = 0; t < m.textureCount && t < kMaxTextures; ++t) {
            const TextureEntry& entry = m.textures[size_t(t)];
            if (entry.kind != 1) continue;
            const std::string file = findImageFile(entry.name.view(), e.path().parent_path().string());
            if (file.empty()) {
                EXPECT_EQ(res.textureHandles[size_t(t)], nullptr) << e.path() << " " << t;
                EXPECT_FALSE(lib.report.missingTextures.empty()) << e.path();
                continue;
            }
            ASSERT_NE(res.textureHandles[size_t(t)], nullptr) << e.path() << " " << file;
            EXPECT_GT(entry.width, 0) << file;
            EXPECT_GT(entry.height, 0) << file;
            ++loaded;
        }
    }
    EXPECT_GE(loaded, 10);
}

}  // namespace
}  // namespace zt
