// Saving a model in every writable format into another folder: what the format holds comes
// back when the file is opened again (faces, groups, colours, the textures found), and what it
// cannot hold is named in the write report.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "formats/open_model.h"
#include "formats/writers.h"
#include "formats/ztp/ztp.h"
#include "image_fixtures.h"
#include "model/library.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using fixture::Bytes;

// Two textured quads (a.bmp, b.bmp; group 1 mirrored), vertex colours that differ by corner,
// and two bones, saved as ZTP in `src` and opened from there as a user would.
struct SourceModel {
    fixture::ScratchFolder folder{"writers"};
    Library lib;

    SourceModel() {
        folder.write("src/a.bmp", fixture::bmp(8, 8, Bytes(8 * 8 * 3, 200)));
        folder.write("src/b.bmp", fixture::bmp(16, 8, Bytes(16 * 8 * 3, 90)));
        Library maker;
        Model3* m = resetSlot(maker.table, 0, SlotCapacity::full);
        m->positionCount = m->normalCount = m->colourCount = m->uvCount = 8;
        for (int i = 0; i < 8; ++i) {
            const float x = float(i / 4) * 10 + 2 + float((i & 2) >> 1) * 5;
            m->positions[size_t(i)] = {x, float(i & 1) * 5, 0};
            m->normals[size_t(i)] = {0, 0, -1};
            m->colours[size_t(i)] = {float(30 * i), 255 - float(20 * i), 128, 255};
            m->uvs[size_t(i)] = {float((i & 2) >> 1), float(i & 1)};
        }
        m->faceCount = 2;
        for (int f = 0; f < 2; ++f) {
            Face& face = m->faces[size_t(f)];
            face.kind = 1;
            face.cornerCount = 4;
            face.group = f;
            const uint16_t order[4] = {0, 1, 3, 2};
            for (int k = 0; k < 4; ++k) {
                const uint16_t v = uint16_t(4 * f + order[k]);
                face.corners[size_t(k)] = {v, v, v, v};
            }
        }
        m->groupCount = 2;
        m->groups[0].name.assign("body");
        m->groups[1].name.assign("wing");
        m->groups[0].texture = 1;
        m->groups[1].texture = 2;
        m->groups[1].mirrorX = 1;
        m->textureCount = 3;
        m->textures[1] = {1, {}, 8, 8};
        m->textures[1].name.assign("a.bmp");
        m->textures[2] = {1, {}, 16, 8};
        m->textures[2].name.assign("b.bmp");
        m->useVertexColours = 1;
        m->boneCount = 2;
        m->boneRest[1].position = {0, 5, 0};
        const std::string source = folder.str() + "/src/m.ztp";
        EXPECT_TRUE(writeZtp(m, source));
        resetSlot(lib.table, 0, SlotCapacity::grown);
        EXPECT_TRUE(openModelFile(lib, 0, source));
        EXPECT_TRUE(lib.report.missingTextures.empty());
    }

    std::string warnings() const {
        std::string all;
        for (const std::string& w : lib.saveReport.warnings) all += sjisToUtf8(w) + "\n";
        return all;
    }
};

TEST(Writers, EachFormatKeepsWhatItHoldsAndNamesWhatItCannot) {
    struct Row {
        const char* type;
        int faces;     // read back; 0: no reader here
        int textured;  // groups whose texture is found on reload
        bool cornerColours;
        std::vector<const char*> warned;  // every warning the save gives, by a word of it
    } rows[] = {
        {"ZTP", 2, 2, true, {}},
        {"x", 3, 2, false, {"ミラー"}},
        {"mx", 3, 2, false, {"ボーン", "頂点ごとの色", "ミラー"}},
        {"lwo", 3, 0, false, {"テクスチャ座標", "ボーン", "頂点ごとの色", "ミラー"}},
        {"lwo2", 3, 2, true, {"ボーン", "ミラー"}},
        {"obj", 0, 0, false, {"ボーン", "ミラー"}},
        {"glb", 0, 0, false, {"ミラー"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.type);
        SourceModel source;
        fs::create_directories(source.folder.path / "out");
        const std::string saved = source.folder.str() + "/out/m." + fileExtensionOfType(row.type);
        ASSERT_TRUE(saveModelFile(source.lib, 0, saved, row.type));
        const std::string warnings = source.warnings();
        EXPECT_EQ(source.lib.saveReport.warnings.size(), row.warned.size()) << warnings;
        for (const char* word : row.warned) EXPECT_NE(warnings.find(word), std::string::npos) << word << "\n" << warnings;
        if (row.faces == 0) continue;

        Library back;
        resetSlot(back.table, 0, SlotCapacity::grown);
        ASSERT_TRUE(openModelFile(back, 0, saved));
        const Model3& m = *back.table.model(0);
        EXPECT_EQ(m.faceCount, row.faces);
        EXPECT_TRUE(back.report.missingTextures.empty());
        int textured = 0;
        const ModelResources* res = back.table.resources(0);
        for (int g = 0; g < m.groupCount; ++g) {
            const int t = m.groups[size_t(g)].texture;
            textured += t > 0 && t < kMaxTextures && res && res->textureHandles[size_t(t)] != nullptr;
        }
        EXPECT_EQ(textured, row.textured);
        if (row.cornerColours) {
            EXPECT_EQ(m.useVertexColours, 1);
            EXPECT_FLOAT_EQ(m.colours[m.faces[0].corners[1].colour].r, 30);
        }
        // Two faces: the mirror stayed a setting; three: its image is geometry.
        if (row.faces == 2) {
            EXPECT_EQ(m.groups[1].mirrorX, 1);
        }
    }
}

// A file of the texture's name already in the target folder is never replaced: the save says so.
TEST(Writers, ATextureInTheWayIsKeptAndReported) {
    SourceModel source;
    const Bytes other = fixture::bmp(2, 2, Bytes(12, 7));
    const std::string inTheWay = source.folder.write("out/a.bmp", other);
    ASSERT_TRUE(saveModelFile(source.lib, 0, source.folder.str() + "/out/m.ZTP"));
    EXPECT_NE(source.warnings().find("別のファイル"), std::string::npos) << source.warnings();
    EXPECT_EQ(fs::file_size(inTheWay), other.size());
    EXPECT_TRUE(fs::exists(source.folder.path / "out/b.bmp"));
    // MX names its bitmaps itself: the same rule.
    ASSERT_TRUE(saveModelFile(source.lib, 0, source.folder.str() + "/out/m.mx"));
    EXPECT_NE(source.warnings().find("別のファイル"), std::string::npos) << source.warnings();
    EXPECT_EQ(fs::file_size(inTheWay), other.size());
}

// Where a copied texture goes: under the name the saved file stores (its folders made), beside
// an LWO2 file by its file name alone; a name that leads out of the folder is not followed.
TEST(Writers, TexturesGoWhereTheSavedFileLooks) {
    struct Row {
        const char* name;  // the texture's name in the model (Windows separators)
        const char* type;
        const char* saveIn;
        const char* copy;  // where the copy is found under saveIn; "" for none, with a warning
    } rows[] = {
        {"img\\b.bmp", "ztp", "out", "img/b.bmp"},
        {"img\\b.bmp", "lwo2", "out", "b.bmp"},
        {"..\\src\\img\\b.bmp", "ztp", "out", "-"},  // reached from there as it stands
        {"..\\src\\img\\b.bmp", "ztp", "out/deep", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name) + " " + row.type);
        SourceModel source;
        source.folder.write("src/img/b.bmp", fixture::bmp(16, 8, Bytes(16 * 8 * 3, 90)));
        Model3& m = *source.lib.table.model(0);
        m.textures[2].name.assign(row.name);
        const fs::path out = source.folder.path / row.saveIn;
        fs::create_directories(out);
        ASSERT_TRUE(saveModelFile(source.lib, 0, (out / "m.").string() + fileExtensionOfType(row.type), row.type));
        if (std::string(row.copy) == "-") {
            EXPECT_TRUE(source.lib.saveReport.warnings.empty()) << source.warnings();
            EXPECT_TRUE(source.lib.saveReport.notes.size() == 1);  // a.bmp only
        } else if (*row.copy) {
            EXPECT_TRUE(fs::exists(out / row.copy)) << source.warnings();
        } else {
            EXPECT_NE(source.warnings().find("フォルダの外"), std::string::npos) << source.warnings();
        }
    }
}

}  // namespace
}  // namespace zt
