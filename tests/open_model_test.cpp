/*
 * Tests opening model files into the slots of a library, and the report, messages and record each
 * open leaves behind. The fixture wires a recording desktop and a counting clock callback into a
 * fresh library, and writes small input files to a folder of its own. Each test prepares a slot
 * with resetSlot, calls openModelFile, then compares the return value with the slot, the report
 * and the recorded messages. A final test checks formatText alone.
 */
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
        // The process id and test name keep tests that run at the same time out of each other's
        // folders, which TearDown deletes whole.
        dir = fs::temp_directory_path() / ("zt_open_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string write(const std::string& name, const std::string& bytes) {
        fs::path p = dir / name;
        // The temporary stream closes at the end of this statement, so the bytes are on file
        // before the caller opens the path.
        std::ofstream(p, std::ios::binary) << bytes;
        return p.string();
    }
};

// A read that ends before any reader shows nothing itself: the report tells the status and the
// headline the caller shows.
TEST_F(OpenModelTest, FailuresBeforeTheReaderAreReportedNotShown) {
    const std::string missing = (dir / "nothing.ztp").string();
    const std::string ztp = write("a.ztp", "ZTP\x08\x98\x1e\x00");
    struct Case {
        int slot;  // reset before the open, or -1
        int openSlot;
        std::string path;
        ReadStatus status;
        bool slotKept;
        // Shift-JIS bytes; the literals below are split where a following B or C would be read as
        // one more hex digit of the escape.
        const char* headline;
    } cases[] = {
        // ファイル名が指定されていません。
        {0, 0, "", ReadStatus::NoFileName, true,
         "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2"
         "\x82\xdc\x82\xb9\x82\xf1\x81" "B"},
        // \x1a を開くことができませんでした。 (the file's name at the mark; the slot is emptied)
        {2, 2, missing, ReadStatus::CannotOpen, false,
         "\x1a \x82\xf0\x8aJ\x82\xad\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab"
         "\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B"},
        // Model3 初期化されていません。 (after the file opened; also for a slot outside the table)
        {-1, 3, ztp, ReadStatus::NoRecord, false,
         "Model3 \x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B"},
        {-1, kModelSlots, ztp, ReadStatus::NoRecord, false,
         "Model3 \x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B"},
    };
    for (const Case& c : cases) {
        // All cases share one library, so the -1 cases rely on no earlier case having filled slot
        // 3.
        if (c.slot >= 0) resetSlot(lib.table, c.slot, SlotCapacity::grown);
        EXPECT_FALSE(openModelFile(lib, c.openSlot, c.path)) << c.path;
        EXPECT_TRUE(desktop.messages.empty()) << c.path;
        EXPECT_EQ(lib.report.status, c.status) << c.path;
        EXPECT_EQ(lib.table.model(c.openSlot) != nullptr, c.slotKept) << c.path;
        if (c.slot >= 0 && !c.slotKept) {
            EXPECT_EQ(lib.table.resources(c.slot), nullptr);
        }
        EXPECT_EQ(lib.report.headline, c.headline) << c.path;
    }
    // A reader's own failure leaves the headline to the caller.
    resetSlot(lib.table, 0, SlotCapacity::grown);
    // The last case left a Model3 headline in this same report, so an empty one shows that this
    // open cleared it.
    EXPECT_FALSE(openModelFile(lib, 0, write("b.ztp", "ZTP\x01\x00\x00\x00")));
    EXPECT_EQ(lib.report.headline, "");
}

TEST_F(OpenModelTest, UnknownExtensionKeepsTheRecord) {
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::grown);
    m->positionCount = 0;
    m->fileName.assign("previous.mqo");
    std::string path = write("model.txt", "hello");
    // True does not mean that a model was loaded: the slot keeps the same record, file name
    // included.
    EXPECT_TRUE(openModelFile(lib, 0, path));
    EXPECT_EQ(lib.table.model(0), m);
    EXPECT_STREQ(lib.table.model(0)->fileName.c_str(), "previous.mqo");
    EXPECT_TRUE(desktop.messages.empty());
    EXPECT_EQ(clockResets, 1);  // loading time is not caught up
}

TEST_F(OpenModelTest, JapanesePathsAreShiftJisInTheRecordAndMessages) {
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/samples/robot.mqo", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::string path = write("新規.mqo", bytes);
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path));
    const std::string sjisName = "\x90V\x8bK.mqo";  // 新規.mqo
    std::string stored(lib.table.model(0)->fileName.view());
    // Only the last eight bytes are compared, because the folder before them differs from run to
    // run.
    EXPECT_EQ(stored.substr(stored.size() - sjisName.size()), sjisName);

    // The explicit length keeps the three zero bytes; a plain literal would end at the first one,
    // after four bytes.
    std::string refused = write("新規.ztp", std::string("ZTP\x01\x00\x00\x00", 7));
    EXPECT_FALSE(openModelFile(lib, 0, refused));
    ASSERT_EQ(desktop.messages.size(), 1u);
    // The first four bytes are the two kanji without the extension, so they match the .ztp name
    // too.
    EXPECT_NE(desktop.messages[0].find(sjisName.substr(0, 4)), std::string::npos);
}

TEST(Messages, FormatText) {
    EXPECT_EQ(formatText("%s ( Ver %2.3f )", "a.ztp", 2004000 * 0.001), "a.ztp ( Ver 2004.000 )");
    EXPECT_EQ(formatText("%d", 12345), "12345");
}

}  // namespace
}  // namespace zt
