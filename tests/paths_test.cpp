/*
 * Runs tables of names through the path helpers, and compares conversions between Shift-JIS
 * (CP932) and UTF-8 with fixed texts and with iconv. The path tests check where a name is cut and
 * what comes back when there is no dot or separator. In CP932 the second byte of a character may
 * be 0x5C, the backslash, so a plain byte search would cut inside it. iconvSjisToUtf8 is the
 * reference for the test that goes through the byte pairs.
 */
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <tuple>

#include "base/paths.h"
#include "base/encoding.h"

namespace zt {
namespace {

// Both helpers cut at the last dot. With no dot both results are empty, the base name too, and a
// folder stays part of the base name, as in "dir/file".
TEST(Paths, ExtensionAndBaseName) {
    struct Case { const char* name; const char* ext; const char* base; };
    const Case cases[] = {
        {"robot.mqo", "mqo", "robot"},
        {"robot.x.mqo", "mqo", "robot.x"},
        {"a.b.lwo", "lwo", "a.b"},
        {"MODEL.ZTP", "ZTP", "MODEL"},
        {"noext", "", ""},
        {".hidden", "hidden", ""},
        {"dir/file.", "", "dir/file"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(extensionOf(c.name), c.ext) << c.name;
        EXPECT_EQ(baseNameOf(c.name), c.base) << c.name;
    }
}

// stemOf does not take a leading dot for an extension: ".hidden" stays whole, where baseNameOf
// gives an empty name.
TEST(Paths, FolderFileNameAndStem) {
    struct Case {
        const char* path;
        const char* folder;
        const char* fileName;
        const char* stem;
    };
    for (const Case& c : {Case{"/a/b/model.x", "/a/b", "model.x", "model"},
                          Case{"/model.x", "/", "model.x", "model"},
                          Case{"model.tar.gz", "", "model.tar.gz", "model.tar"},
                          Case{"dir.d/.hidden", "dir.d", ".hidden", ".hidden"},
                          Case{"a/noext", "a", "noext", "noext"},
                          Case{"a/", "a", "", ""}}) {
        EXPECT_EQ(folderOf(c.path), c.folder) << c.path;
        EXPECT_EQ(fileNameOf(c.path), c.fileName) << c.path;
        EXPECT_EQ(stemOf(c.path), c.stem) << c.path;
    }
}

TEST(Paths, LastSeparatorStepsOverDoubleByteCharacters) {
    // 表 is 0x95 0x5C in CP932: its second byte is a backslash and must not split the name.
    const std::string table = "\x95\x5c";
    struct Case { std::string name; std::string tail; };
    const Case cases[] = {
        {"C:\\tex\\wood.bmp", "wood.bmp"},
        {"wood.bmp", "wood.bmp"},
        {"C:\\" + table + ".bmp", table + ".bmp"},
        {table + "\\" + table + ".bmp", table + ".bmp"},
        {"tex/a.png", "a.png"},
    };
    // The result is an index for substr, 0 when there is no separator. The fourth name starts with
    // the bytes 95 5C 5C 95 5C: the 5C at 1 belongs to the character, the one at 2 separates, so
    // the tail starts at 3.
    for (const Case& c : cases) EXPECT_EQ(c.name.substr(afterLastSeparator(c.name)), c.tail) << c.name;
}

TEST(Paths, JoinAndRecordFileName) {
    for (const auto& [folder, name, joined] : {std::tuple{"", "a.png", "a.png"}, std::tuple{"/", "a.png", "/a.png"},
                                               std::tuple{"m", "a.png", "m/a.png"}, std::tuple{"m/", "t/a.png", "m/t/a.png"}})
        EXPECT_EQ(joinPath(folder, name), joined) << folder << " " << name;
    // A record's name splits at '\\', '/' and ':', never inside a double-byte character.
    const std::string table = "\x95\x5c";
    for (const auto& [name, tail] : {std::pair<std::string, std::string>{"C:\\tex\\wood.bmp", "wood.bmp"},
                                     {"Work:Images/wood.iff", "wood.iff"},
                                     {"tex\\" + table + ".bmp", table + ".bmp"},
                                     {table + table, table + table},
                                     {"wood.bmp", "wood.bmp"},
                                     {"tex/", ""}})
        EXPECT_EQ(sjisFileNameOf(name), tail) << name;
}

TEST(Paths, CaseInsensitiveCompare) {
    EXPECT_TRUE(equalsIgnoreCase("ZTP", "ztp"));
    EXPECT_TRUE(equalsIgnoreCase("Lwo", "lWO"));
    EXPECT_FALSE(equalsIgnoreCase("ztp", "ztpx"));
}

TEST(Encoding, RoundTripsJapanese) {
    const std::string sjis = "\x90V\x8bK.ZTP";
    EXPECT_EQ(sjisToUtf8(sjis), "新規.ZTP");
    EXPECT_EQ(utf8ToSjis("新規.ZTP"), sjis);
    EXPECT_EQ(sjisToUtf8("abc\x81"), "abc?");  // a cut double-byte character
    EXPECT_EQ(pathToSjis("/home/u/新規.ZTP"), "/home/u/" + sjis);
    EXPECT_EQ(pathToSjis("/data/\x90V\x8bK.ZTP"), "/data/" + sjis);  // not UTF-8: kept
}

// The system's converter, a byte that does not convert becoming '?' (`strict`: the text kept).
std::string iconvSjisToUtf8(const std::string& in, bool strict = false) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    // Four output bytes for each input byte are enough for UTF-8, so the loop below can take a
    // failure to mean bad input, not a full buffer.
    std::string out(in.size() * 4 + 16, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    // iconv stops with src at the byte it cannot convert. That one byte becomes '?' and conversion
    // resumes at the next, so the second byte of a bad pair is tried again on its own.
    while (srcLeft > 0 && iconv(cd, &src, &srcLeft, &dst, &dstLeft) == size_t(-1)) {
        if (strict) {
            iconv_close(cd);
            return in;
        }
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(size_t(dst - out.data()));
    return out;
}

// Shift-JIS is shown exactly as the system's converter shows it: every byte and pair of bytes,
// alone, cut at the end, and between other characters; as a path too (no '\\' in these).
TEST(Encoding, ShiftJisBecomesUtf8AsTheSystemConvertsIt) {
    for (int a = 0x80; a < 0x100; ++a) {
        const std::string one(1, char(a));
        ASSERT_EQ(sjisToUtf8(one), iconvSjisToUtf8(one)) << std::hex << a;
        ASSERT_EQ(sjisToUtf8("x" + one), iconvSjisToUtf8("x" + one)) << std::hex << a;
        for (int b = 0; b < 0x100; ++b) {
            // The valid pair 82 A0 after the tested bytes shows whether one byte or two were
            // consumed before it.
            const std::string text = "a" + one + char(b) + "\x82\xa0" + one;
            ASSERT_EQ(sjisToUtf8(text), iconvSjisToUtf8(text)) << std::hex << a << " " << b;
            const std::string name = "a" + one + char(b) + "\x82\xa0";
            // A lone backslash becomes '/' in sjisNameToPath but not in iconv, so 0x5C is skipped,
            // even where it is the second half of a character.
            if (b != '\\') {
                ASSERT_EQ(sjisNameToPath(name), iconvSjisToUtf8(name, true)) << std::hex << a << " " << b;
            }
        }
    }
    EXPECT_EQ(sjisToUtf8("\x83\x82\x81[\x83V\x83\x87\x83\x93\xb1 \x5c~"), "モーションｱ \\~");
}

// Conversion is all or nothing here: one cut byte keeps the whole name as bytes, where sjisToUtf8
// would give "bad?".
TEST(Encoding, RecordNamesBecomePaths) {
    EXPECT_EQ(sjisNameToPath("sound\\walk.wav"), "sound/walk.wav");
    EXPECT_EQ(sjisNameToPath("\x95\x5c\\\x90V\x8bK.wav"), "表/新規.wav");  // 表 ends in 0x5C
    EXPECT_EQ(sjisNameToPath("bad\x81"), "bad\x81");  // not Shift-JIS: bytes kept
}

}  // namespace
}  // namespace zt
