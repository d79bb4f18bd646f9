/*
 * Checks how the converter's settings survive being written, read back and damaged, and how the
 * saved window rectangle is restored. The helpers build or read the file as a list of 32-bit
 * words. Some tests then call the settings functions directly, while others start a TestWorld on a
 * temporary folder, send it a close or Escape event and look at the file left in its Data folder.
 * Tests that need a prepared file must write it before the application starts.
 */
#include <gtest/gtest.h>

#include "app/settings.h"
#include "app_scripted_desktop.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

// The 22 words at the file's start (the later settings follow them).
std::vector<int32_t> wordsOf(const std::string& path) {
    std::vector<uint8_t> bytes;
    // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so can't
    // be used in a function returning a vector.
    EXPECT_TRUE(readWholeFile(path, bytes));
    // Reading stops at 22 words or when fewer than four bytes are left, so a short file gives a
    // short vector; check the size before indexing when that is possible.
    ByteCursor c{std::span<const uint8_t>(bytes)};
    std::vector<int32_t> w;
    while (c.remaining() >= 4 && w.size() < kSettingsWords) w.push_back(c.i32());
    return w;
}

// A failed ASSERT here leaves this helper but not the calling test, which carries on with whatever
// file is there.
void writeWords(const std::string& path, const std::vector<int32_t>& words) {
    ByteWriter w;
    for (int32_t v : words) w.i32(v);
    ASSERT_TRUE(writeFileAtomic(path, w.copy()));
}

// From word 6 on, each value is 1000 plus its 1-based word number, so a field read from the wrong
// place shows at once: word 20, at index 19, holds 1020.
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
    // Moved after start-up, so the saved words show that the rectangle is taken during the run:
    // 706 - 50 gives width 656 and 607 - 60 gives height 547.
    w.desktop.rect = {50, 60, 706, 607};
    onWindowEvent(w.app, simpleEvent(EventType::Close));
    std::string path = folder.sub("Data/ZTP_Cnv_2005.dat");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile(path, bytes));
    // The 22 fixed words take 22 * 4 = 88 bytes; anything beyond that is the later settings.
    EXPECT_GT(bytes.size(), 88u);
    EXPECT_LE(bytes.size(), kSettingsMaxBytes);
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
    // Each row changes one word of a valid file. The width rows sit on both sides of the limit:
    // 1600 is accepted and 1601 refused.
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
        // This desktop lists no screens, so the file's position of 10, 20 is not applied and the
        // window keeps the desktop's default rectangle, whose left edge of 100 is what gets saved.
        TestWorld w(folder);
        EXPECT_EQ(w.app.settings.gridVisible, 0);
        // Reserved words start at word 6, so entry 7 is word 13, index 12 in the file.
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
    // Set to a value that is not the default, to tell a field left alone from one reset: the
    // six-word file ends at the first reserved word.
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
    // Windows parks minimised windows at -32000; recording that would lose the real position, so
    // the left edge stays at its initial 0.
    d.rect = {-32000, -32000, -31840, -31970};
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, 0);
    // A far negative left edge alone is no reason to refuse: -3199 is recorded, with width 0 -
    // (-3199) = 3199.
    d.rect = {-3199, 5, 0, 500};
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, -3199);
    EXPECT_EQ(s.windowWidth, 3199);
    d.rect = {1, 2, 3, 4};
    // The desktop still fills in the rectangle but reports failure, so the values recorded before
    // must stay.
    d.rectReadable = false;
    recordWindowRectangle(s, d);
    EXPECT_EQ(s.windowLeft, -3199);
}

TEST(Settings, UnwritableFolderLosesThemSilently) {
    Settings s;
    EXPECT_FALSE(writeSettings(s, "/nonexistent-folder-for-settings"));
}

TEST(Settings, LaterSettingsRoundTripAndOlderFilesStillLoad) {
    Settings s;
    s.lastOpenFolder = "/home/u/models";
    s.openFilter = "*.MQO *.MQOZ";
    s.frameNewModels = 0;
    s.recentFiles = {"/home/u/models/a.mqo", "/home/u/\xe3\x83\xa2\xe3\x83\x87\xe3\x83\xab.x"};
    s.gridVisible = 0;
    Settings back;
    EXPECT_EQ(decodeSettings(back, encodeSettings(s)), kSettingsVersion);
    EXPECT_EQ(back.lastOpenFolder, s.lastOpenFolder);
    EXPECT_EQ(back.openFilter, s.openFilter);
    EXPECT_EQ(back.frameNewModels, 0);
    EXPECT_EQ(back.recentFiles, s.recentFiles);
    EXPECT_EQ(back.gridVisible, 0);

    // An 88-byte file of an older version: the later settings keep their defaults.
    TempFolder folder;
    folder.mkdir("Data");
    writeWords(folder.sub("Data/ZTP_Cnv_2005.dat"), validFile());
    Settings old;
    readSettings(old, folder.sub("Data"));
    EXPECT_EQ(old.windowWidth, 656);
    EXPECT_EQ(old.frameNewModels, 1);
    EXPECT_TRUE(old.lastOpenFolder.empty());
    EXPECT_TRUE(old.recentFiles.empty());

    // Damaged later settings: what can be read is kept, nothing else.
    std::vector<uint8_t> bytes = encodeSettings(Settings{});
    // Cut back to the fixed words, so that the mark and entries below are the only later settings.
    bytes.resize(kSettingsWords * 4);
    // An entry is a kind byte, a 16-bit length with the low byte first, then the text. The length
    // is passed separately so that it can lie: 400 is written as 0x90, 0x01 before a text of four
    // bytes.
    auto entry = [&](uint8_t kind, std::string_view text, size_t claimed) {
        bytes.push_back(kind);
        bytes.push_back(uint8_t(claimed));
        bytes.push_back(uint8_t(claimed >> 8));
        bytes.insert(bytes.end(), text.begin(), text.end());
    };
    bytes.insert(bytes.end(), {'Z', 'T', 'X', '1'});
    entry(4, "relative/a.mqo", 14);                    // not a full path
    // The explicit length is needed because a view made from the bare literal would end at the
    // NUL.
    entry(4, std::string_view("/a\0b.mqo", 8), 8);     // a NUL inside
    entry(9, "a kind of a later version", 25);         // passed over
    entry(4, "/kept.mqo", 9);
    entry(1, "/cut", 400);                             // runs past the end
    Settings damaged;
    decodeSettings(damaged, bytes);
    EXPECT_EQ(damaged.recentFiles, std::vector<std::string>{"/kept.mqo"});
    EXPECT_TRUE(damaged.lastOpenFolder.empty());
    bytes[kSettingsWords * 4] = 'Q';  // no mark: no later settings at all
    Settings unmarked;
    decodeSettings(unmarked, bytes);
    EXPECT_TRUE(unmarked.recentFiles.empty());

    // Long paths: the file stays readable by a program that reads 4096 bytes, newest kept.
    Settings many;
    // Each path is 901 bytes, so five of them would already pass 4096. The differing letters show
    // which one was kept.
    for (int i = 0; i < kRecentFiles; ++i)
        many.recentFiles.push_back("/" + std::string(900, char('a' + i)));
    many.recentFiles.push_back("/" + std::string(kSettingsMaxPath + 1, 'x'));
    const std::vector<uint8_t> big = encodeSettings(many);
    EXPECT_LE(big.size(), kSettingsMaxBytes);
    Settings read;
    decodeSettings(read, big);
    ASSERT_FALSE(read.recentFiles.empty());
    EXPECT_EQ(read.recentFiles.front(), many.recentFiles.front());
}

TEST(Settings, TheWindowOpensWhereItWasLeft) {
    const std::vector<WindowRect> one = {{0, 0, 1280, 1000}};
    const std::vector<WindowRect> two = {{0, 0, 1280, 1000}, {1280, 0, 3200, 1080}};
    struct Case {
        const char* name;
        WindowRect saved;  // left, top, right, bottom
        std::vector<WindowRect> screens;
        bool placed;
        WindowRect expected;
    };
    // A window that can't be reached is centred on the primary screen, shrunk to fit if needed.
    // With its screen gone, a 1000 x 760 window goes to left (1280 - 1000) / 2 = 140 and top (1000
    // - 760) / 2 = 120. In the last row, (1000 - 547) / 2 = 226.5 is cut to 226.
    const Case cases[] = {
        {"none recorded", {0, 0, 0, 0}, one, false, {}},
        {"no screens known", {10, 20, 666, 567}, {}, false, {}},
        {"on the primary", {10, 20, 666, 567}, one, true, {10, 20, 666, 567}},
        {"on the second", {1500, 100, 2500, 860}, two, true, {1500, 100, 2500, 860}},
        {"partly off the left", {-300, 40, 356, 587}, one, true, {-300, 40, 356, 587}},
        {"its screen gone", {1500, 100, 2500, 860}, one, true, {140, 120, 1140, 880}},
        {"larger than what is left", {1400, 0, 3000, 1200}, one, true, {0, 0, 1280, 1000}},
        {"title bar above the screen", {100, -200, 756, 347}, one, true, {312, 226, 968, 773}},
    };
    for (const Case& c : cases) {
        Settings s;
        s.windowLeft = c.saved.left;
        s.windowTop = c.saved.top;
        // The table gives edges, but the settings hold a size, so right and bottom are converted
        // here.
        s.windowWidth = c.saved.right - c.saved.left;
        s.windowHeight = c.saved.bottom - c.saved.top;
        WindowRect out;
        ASSERT_EQ(restoredWindowPlace(s, c.screens, out), c.placed) << c.name;
        if (!c.placed) continue;
        EXPECT_EQ(out.left, c.expected.left) << c.name;
        EXPECT_EQ(out.top, c.expected.top) << c.name;
        EXPECT_EQ(out.right, c.expected.right) << c.name;
        EXPECT_EQ(out.bottom, c.expected.bottom) << c.name;
    }

    // Start-up places the window from the file; a first run leaves it where it was made.
    TempFolder folder;
    {
        // Start-up is held back so that the screens are known before the application looks for a
        // place for its window.
        TestWorld w(folder, false);
        w.desktop.screens = one;
        startConverter(w.app, 0, folder.sub("peruser"));
        EXPECT_TRUE(w.desktop.placed.empty());
        w.desktop.rect = {30, 40, 686, 587};
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
    }
    // A second run in the same folder reads the file the first one left on Escape.
    TestWorld w(folder, false);
    w.desktop.screens = one;
    startConverter(w.app, 0, folder.sub("peruser"));
    ASSERT_EQ(w.desktop.placed.size(), 1u);
    EXPECT_EQ(w.desktop.placed[0].left, 30);
    EXPECT_EQ(w.desktop.placed[0].bottom, 587);
}

}  // namespace
}  // namespace zt
