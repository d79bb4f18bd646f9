#include <gtest/gtest.h>

#include "app/settings.h"
#include "app_scripted_desktop.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

std::vector<int32_t> wordsOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(readWholeFile(path, bytes));
    ByteCursor c{std::span<const uint8_t>(bytes)};
    std::vector<int32_t> w;
    while (c.remaining() >= 4) w.push_back(c.i32());
    return w;
}

void writeWords(const std::string& path, const std::vector<int32_t>& words) {
    ByteWriter w;
    for (int32_t v : words) w.i32(v);
    ASSERT_TRUE(writeFileAtomic(path, w.copy()));
}

std::vector<int32_t> validFile() {
    std::vector<int32_t> w = {2003041, 10, 20, 656, 547};
    for (int i = 6; i <= 22; ++i) w.push_back(1000 + i);
    return w;
}

TEST(Settings, FirstRunWritesTheDefaults) {
    TempFolder folder;
    TestWorld w(folder);
    EXPECT_EQ(w.app.settings.gridVisible, 1);
    EXPECT_EQ(w.app.settings.globalLighting, 1);
    w.desktop.rect = {50, 60, 706, 607};
    onWindowEvent(w.app, simpleEvent(EventType::Close));
    std::string path = folder.sub("Data/ZTP_Cnv_2005.dat");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    EXPECT_EQ(bytes.size(), 88u);
    std::vector<int32_t> words = wordsOf(path);
    const std::vector<int32_t> expected = {2003041, 50, 60, 656, 547, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                           0,       1,  0,  0,   1,   1, 0, 10000};
    EXPECT_EQ(words, expected);
}

TEST(Settings, ValidationTable) {
    struct Case {
        const char* name;
        int index;  // word number (1-based) to change, 0 for none
        int32_t value;
        bool valid;
    };
    const Case cases[] = {
        {"valid", 0, 0, true},
        {"width 1601", 4, 1601, false},
        {"width 1600", 4, 1600, true},
        {"left -33", 2, -33, false},
        {"top 1200", 3, 1200, true},
        {"height 1201", 5, 1201, false},
        {"other version", 1, 2003040, false},
    };
    for (const Case& c : cases) {
        TempFolder folder;
        folder.mkdir("Data");
        std::vector<int32_t> file = validFile();
        if (c.index) file[size_t(c.index - 1)] = c.value;
        writeWords(folder.sub("Data/ZTP_Cnv_2005.dat"), file);
        Settings s;
        readSettings(s, folder.sub("Data"));
        // Words 15-18 always keep the file's values; 19-22 are the file's only when valid.
        EXPECT_EQ(s.antiAliasing, 1015) << c.name;
        EXPECT_EQ(s.globalLighting, 1016) << c.name;
        EXPECT_EQ(s.spareWord3, 1018) << c.name;
        EXPECT_EQ(s.reservedWords[0], 1006) << c.name;
        if (c.valid) {
            EXPECT_EQ(s.spareWord4, 1019) << c.name;
            EXPECT_EQ(s.gridVisible, 1020) << c.name;
            EXPECT_EQ(s.spareWord6, 1022) << c.name;
        } else {
            EXPECT_EQ(s.spareWord4, 1) << c.name;
            EXPECT_EQ(s.gridVisible, 1) << c.name;
            EXPECT_EQ(s.spareWord5, 0) << c.name;
            EXPECT_EQ(s.spareWord6, 10000) << c.name;
        }
    }
}

TEST(Settings, HiddenGridRoundTripsAndShortFiles) {
    TempFolder folder;
    folder.mkdir("Data");
    std::vector<int32_t> file = validFile();
    file[19] = 0;  // gridVisible
    writeWords(folder.sub("Data/ZTP_Cnv_2005.dat"), file);
    {
        TestWorld w(folder);
        EXPECT_EQ(w.app.settings.gridVisible, 0);
        EXPECT_EQ(w.app.settings.reservedWords[7], 1013);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
    }
    std::vector<int32_t> words = wordsOf(folder.sub("Data/ZTP_Cnv_2005.dat"));
    ASSERT_EQ(words.size(), 22u);
    EXPECT_EQ(words[19], 0);
    EXPECT_EQ(words[12], 1013);
    EXPECT_EQ(words[1], 100);  // the rectangle recorded during the run
    EXPECT_EQ(words[3], 656);

    // A short file keeps the fields it does not reach.
    writeWords(folder.sub("Data/ZTP_Cnv_2005.dat"), {2003041, 1, 2, 300, 200, 9});
    Settings s;
    s.spareWord2 = 77;
    readSettings(s, folder.sub("Data"));
    EXPECT_EQ(s.windowWidth, 300);
    EXPECT_EQ(s.reservedWords[0], 9);
    EXPECT_EQ(s.reservedWords[1], 0);
    EXPECT_EQ(s.spareWord2, 77);
}

TEST(Settings, MinimisedOrUnreadableRectangleIsNotRecorded) {
    Settings s;
    testing::ScriptedDesktop d;
    d.rect = {-32000, -32000, -31840, -31970};
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, 0);
    d.rect = {-3199, 5, 0, 500};
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, -3199);
    EXPECT_EQ(s.windowWidth, 3199);
    d.rect = {1, 2, 3, 4};
    d.rectReadable = false;
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, -3199);
}

TEST(Settings, UnwritableFolderLosesThemSilently) {
    Settings s;
    EXPECT_FALSE(writeSettings(s, "/nonexistent-folder-for-settings"));
}

}  // namespace
}  // namespace zt
