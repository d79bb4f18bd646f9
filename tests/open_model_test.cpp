#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "model/messages.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "recording_desktop.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct OpenModelTest : ::testing::Test {
    Library lib;
    RecordingDesktop desktop;
    int clockResets = 0;
    fs::path dir;

    void SetUp() override {
        lib.desktop = &desktop;
        lib.resetFrameClock = [this] { ++clockResets; };
        dir = fs::temp_directory_path() / ("zt_open_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

TEST_F(OpenModelTest, EmptyNameIsRefusedWithMessage) {
    Model3* m = resetSlot(lib.table, 0);
    EXPECT_FALSE(openModelFile(lib, m, ""));
    ASSERT_EQ(desktop.messages.size(), 1u);
    // ファイル名が指定されていません。
    EXPECT_EQ(desktop.messages[0],
              "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2"
              "\x82\xdc\x82\xb9\x82\xf1\x81" "B");
    EXPECT_EQ(desktop.captions[0], "ZTP\x83R\x83\x93\x83o\x81[\x83^ 2005");
    EXPECT_EQ(clockResets, 1);  // every message box resets the frame clock
    EXPECT_NE(lib.table.model(0), nullptr);
    EXPECT_EQ(lib.report.status, ReadStatus::NoFileName);
}

TEST_F(OpenModelTest, MissingFileEmptiesTheSlot) {
    Model3* m = resetSlot(lib.table, 2);
    std::string path = (dir / "nothing.ztp").string();
    EXPECT_FALSE(openModelFile(lib, m, path));
    ASSERT_EQ(desktop.messages.size(), 1u);
    // %s を開くことができませんでした。
    EXPECT_EQ(desktop.messages[0], path + " \x82\xf0\x8aJ\x82\xad\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab"
                                          "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B");
    EXPECT_EQ(lib.table.model(2), nullptr);
    EXPECT_EQ(lib.table.resources(2), nullptr);
    EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen);
}

TEST_F(OpenModelTest, NoRecordIsRefusedAfterTheFileOpens) {
    std::string path = write("a.ztp", "ZTP\x08\x98\x1e\x00");
    EXPECT_FALSE(openModelFile(lib, nullptr, path));
    ASSERT_EQ(desktop.messages.size(), 1u);
    // Model3 初期化されていません。
    EXPECT_EQ(desktop.messages[0],
              "Model3 \x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B");
}

TEST_F(OpenModelTest, UnknownExtensionKeepsTheRecord) {
    Model3* m = resetSlot(lib.table, 0);
    m->positionCount = 0;
    m->fileName.assign("previous.mqo");
    std::string path = write("model.txt", "hello");
    EXPECT_TRUE(openModelFile(lib, m, path));
    EXPECT_EQ(lib.table.model(0), m);
    EXPECT_STREQ(lib.table.model(0)->fileName.c_str(), "previous.mqo");
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(clockResets, 1);  // loading time is not caught up
}

TEST_F(OpenModelTest, JapanesePathsAreShiftJisInTheRecordAndMessages) {
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/samples/robot.mqo", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string path = write("新規.mqo", bytes);
    ASSERT_TRUE(openModelFile(lib, resetSlot(lib.table, 0), path));
    const std::string sjisName = "\x90V\x8bK.mqo";  // 新規.mqo
    std::string stored(lib.table.model(0)->fileName.view());
    EXPECT_EQ(stored.substr(stored.size() - sjisName.size()), sjisName);

    std::string refused = write("新規.ztp", std::string("ZTP\x01\x00\x00\x00", 7));
    EXPECT_FALSE(openModelFile(lib, lib.table.model(0), refused));
    ASSERT_EQ(desktop.messages.size(), 1u);
    EXPECT_NE(desktop.messages[0].find(sjisName.substr(0, 4)), std::string::npos);
}

TEST(Messages, FormatText) {
    EXPECT_EQ(formatText("%s ( Ver %2.3f )", "a.ztp", 2004000 * 0.001), "a.ztp ( Ver 2004.000 )");
    EXPECT_EQ(formatText("%d", 12345), "12345");
}

}  // namespace
}  // namespace zt
