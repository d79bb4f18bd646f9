/*
 * Checks the program's texts from two sides: the catalogue files in the source tree are read at
 * run time and compared with each other, and the constants compiled from text:: are compared with
 * UTF-8 literals and fixed Shift-JIS bytes. Further tests cover how locale values choose a
 * language, how a Japanese constant leads to its English text, and how error numbers become
 * phrases and sentences. The tests share no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/file_errors.h"
#include "base/file_io.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

// id -> text of a catalogue file (escapes left as written).
std::map<std::string, std::string> readCatalogue(const std::string& name) {
    // A file that cannot be opened raises no error here: getline fails at once and the map comes
    // back empty, which the caller has to check.
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/src/base/texts/" + name);
    std::map<std::string, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        // Only the first tab separates id from text, so later tabs stay in the text. A line
        // without a tab is ignored, and an id given twice keeps its last text.
        if (tab != std::string::npos) texts[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return texts;
}

// Collects the printf conversions of a text in order, with flags, width and length included. Order
// and exact spelling matter because printf takes its arguments by position and type: "%s %d" and
// "%d %s" must not count as equal.
std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        // Moves j over flags, width, precision and length letters to the conversion character. For
        // "%lld" at i = 0, j stops at 3 and the piece taken is 4 characters long.
        size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.lhz").find(text[j]) != std::string::npos) ++j;
        // A text that ends before a conversion character adds nothing.
        if (j < text.size()) found.push_back(text.substr(i, j - i + 1));
        // Going on after the conversion character keeps the second sign of "%%" from starting a
        // placeholder: "%.1f %%" gives "%.1f" and "%%", and "%%d" gives only "%%".
        i = j;
    }
    return found;
}

TEST(TextCatalogue, BothLanguagesHaveEveryIdWithTheSamePlaceholders) {
    const auto japanese = readCatalogue("ja.txt");
    const auto english = readCatalogue("en.txt");
    // With an empty map the loop below would compare nothing, so the test stops here.
    ASSERT_FALSE(japanese.empty());
    for (const auto& [id, text] : japanese) {
        auto en = english.find(id);
        // This must be an ASSERT, because the next line dereferences the iterator.
        ASSERT_NE(en, english.end()) << id << " has no English text";
        EXPECT_EQ(placeholders(text), placeholders(en->second)) << id;
    }
    // The loop above finds ids missing in English; this one finds ids missing in Japanese.
    for (const auto& [id, text] : english) EXPECT_TRUE(japanese.count(id)) << id << " is only English";
    // Ties the files read now to the count compiled into the program.
    EXPECT_EQ(int(japanese.size()), text::kCatalogueSize);
}

TEST(TextCatalogue, JapaneseTextsAreShiftJisOfTheirSource) {
    EXPECT_EQ(sjisToUtf8(text::kMenuFile), "ファイル");
    EXPECT_EQ(sjisToUtf8(text::kMenuLoadZtp), "読み込み ( ZTP -> 2003.08 ～ 2005 )");
    EXPECT_EQ(sjisToUtf8(text::kMenuFrameModel), "モデル全体を表示\tF");
    EXPECT_EQ(std::string(text::kWarningPrefix), utf8ToSjis("警告: "));
}

// The bytes the texts had as hand-written Shift-JIS constants: what the program showed and what
// files keep must not change with the catalogue. Chosen for the bytes a generator could get
// wrong: 0x5C trail bytes (表, 構), "%%", newlines, full-width and wave-dash characters.
TEST(TextCatalogue, JapaneseTextsKeepTheirFormerBytes) {
    struct Case {
        const char* text;
        const char* former;
    };
    // Some literals are split, as in "\x81" "B", because a hex escape takes in every hex digit
    // that follows: "\x81B" would be one escape too large for a char. Keep the splits when
    // editing, wherever the next byte is written as a digit or a letter from A to F.
    const Case cases[] = {
        {text::kReasonPrefix, "\x97\x9d\x97R: "},
        {text::kCouldNotOpen,
         "%s \x82\xf0\x8aJ\x82\xad\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
         "\x82\xb5\x82\xbd\x81" "B"},
        {text::kGroupPattern, "\x83O\x83\x8b\x81[\x83v %d"},
        {text::kSimplified,
         "\x83|\x83\x8a\x83S\x83\x93 %lld \x96\x87\x82\xf0 %lld \x96\x87\x82\xc9\x8c\xb8\x82\xe7\x82\xb5\x82\xdc"
         "\x82\xb5\x82\xbd\x81i\x8c`\x82\xcc\x8c\xeb\x8d\xb7 %.1f %%\x81j"},
        {text::kStatusDamaged,
         "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x82\xa9\x81"
         "A\x93\xc7\x82\xdd\x8e\xe6\x82\xea\x82\xc8\x82\xa2\x8d\x5c\x91\xa2\x82\xc5\x82\xb7"},
        {text::kLeftOutSurfaces,
         "\x83T\x81[\x83t\x83" "F\x83X %lld \x8c\xc2\x82\xcc\x82\xa4\x82\xbf %lld \x8c\xc2\x82\xcd\x83O\x83\x8b"
         "\x81[\x83v\x82\xf0\x8e\x9d\x82\xc4\x82\xb8\x81" "A\x82\xd9\x82\xa9\x82\xcc\x83O\x83\x8b\x81[\x83v\x82"
         "\xcc\x90" "F\x82\xc5\x95\x5c\x8e\xa6\x82\xb3\x82\xea\x82\xdc\x82\xb7\x81i\x83\x82\x83" "f\x83\x8b\x82"
         "\xc9\x93\xfc\x82\xe9\x83O\x83\x8b\x81[\x83v\x82\xcd %d \x8c\xc2\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81j\x81" "B"},
        {text::kZtpTooNew,
         "\x82y\x82s\x82o\x8c`\x8e\xae\x82\xcc\x83o\x81[\x83W\x83\x87\x83\x93\x82\xaa\x90V\x82\xb5\x82"
         "\xa2\x82\xcc\x82\xc5\n\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab"
         "\x82\xdc\x82\xb9\x82\xf1\x81" "B\n\x8d\xc5\x90V\x94\xc5\x82\xd6\x83o\x81[\x83W\x83\x87\x83\x93"
         "\x83" "A\x83" "b\x83v\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2\x81" "B\n\n%s"},
        {text::kDdsFormat,
         "DDS \x82\xcc\x89\xe6\x91" "f\x82\xcc\x8c`\x8e\xae\x81u%s\x81v\x82\xc9\x82\xcd\x91\xce\x89\x9e\x82\xb5"
         "\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81iDXT1\x81" "ADXT3\x81" "ADXT5 \x82\xc6 24\x81" "E32 \x83r"
         "\x83" "b\x83g\x82\xcc RGB \x82\xcc\x82\xdd\x81j"},
        {text::kFormatLwo2, "LWO2 "},  // the space before "には" of the save warnings
        {text::kMqoVersions,
         "\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xe9\x82\xcc\x82\xcd \"Format Text Ver 1.0\"\x81`\"Ver 1.2\" \x82\xcc"
         "\x95\xb6\x8f\x91\x82\xbe\x82\xaf\x82\xc5\x82\xb7\x81i\x82\xb1\x82\xcc\x95\xb6\x8f\x91\x82\xcd \"%s\"\x81j"},
        {text::kNoteHiddenObjects,
         "\x94\xf1\x95\\\x8e\xa6\x82\xcc\x83I\x83u\x83W\x83" "F\x83N\x83g %lld \x8c\xc2\x81i\x92\xb8\x93_ %lld \x8c\xc2"
         "\x81j\x82\xcd\x95\\\x8e\xa6\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81" "B"},
        {text::kPsdTooLarge,
         "PSD \x82\xcc\x89\xe6\x91\x9c %u \x81~ %u \x82\xaa\x91\xe5\x82\xab\x82\xb7\x82\xac\x82\xdc\x82\xb7"},
    };
    // Both sides become std::string because comparing the char pointers would compare addresses. A
    // failure prints the text in UTF-8 so that it can be read.
    for (const Case& c : cases) EXPECT_EQ(std::string(c.text), std::string(c.former)) << sjisToUtf8(c.text);
    // The file errors' lines, the one with a number too.
    EXPECT_EQ(fileErrorText(EIO),
              "\x93\xfc\x8fo\x97\xcd\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B");
    // A number without a text of its own gets the general message, with the number in full-width
    // brackets.
    EXPECT_EQ(fileErrorText(12345),
              "\x97\x5c\x8a\xfa\x82\xb5\x82\xc8\x82\xa2\x83G\x83\x89\x81[\x82\xaa\x94\xad\x90\xb6\x82\xb5\x82\xdc"
              "\x82\xb5\x82\xbd\x81i12345\x81j\x81" "B");
}

TEST(TextCatalogue, LanguageFollowsTheLocale) {
    struct Case {
        const char *all, *messages, *lang;
        TextLanguage want;
    };
    // The first value that is neither null nor empty decides: in the third case messages, "en_US",
    // wins over a Japanese lang, and in the fourth all wins over both others. Only English is
    // looked for, so "C.UTF-8" and "de_DE" give Japanese, as does having no value.
    for (const Case& c : {Case{nullptr, nullptr, nullptr, TextLanguage::Japanese},
                          Case{nullptr, nullptr, "en_GB.UTF-8", TextLanguage::English},
                          Case{nullptr, "en_US", "ja_JP.UTF-8", TextLanguage::English},
                          Case{"ja_JP.UTF-8", "en_US", "en_US", TextLanguage::Japanese},
                          Case{"", "", "en", TextLanguage::English},
                          Case{nullptr, nullptr, "C.UTF-8", TextLanguage::Japanese},
                          Case{nullptr, nullptr, "de_DE", TextLanguage::Japanese}})
        EXPECT_EQ(textLanguageOf(c.all, c.messages, c.lang), c.want)
            << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(TextCatalogue, LocalTextPicksTheLanguage) {
    EXPECT_STREQ(localText(text::kMenuFile, TextLanguage::English), "File");
    // This compares pointers, not characters: for Japanese the argument itself comes back.
    EXPECT_EQ(localText(text::kMenuFile, TextLanguage::Japanese), text::kMenuFile);
    const std::string copy = text::kExitQuestion;  // found by its text, not its address
    EXPECT_STREQ(localText(copy.c_str(), TextLanguage::English), text::en::kExitQuestion);
    // A text the catalogue does not hold comes back with its wording unchanged, even when English
    // is asked for.
    EXPECT_STREQ(localText("not a catalogue text", TextLanguage::English), "not a catalogue text");
}

// A file error is a sentence under a headline and a phrase inside a texture's reason: the same
// words, the sentence with its full stop.
TEST(TextCatalogue, FileErrorsAreOnePhraseAndItsSentence) {
    for (TextLanguage language : {TextLanguage::Japanese, TextLanguage::English}) {
        // The bytes 0x81 0x42 are the Japanese full stop in Shift-JIS.
        const std::string stop = language == TextLanguage::Japanese ? "\x81\x42" : ".";
        // The cast gives the list a single element type, which the range-based loop needs to
        // deduce it.
        for (int error : {ENOSPC, EROFS, EACCES, ENAMETOOLONG, ENOENT, EIO, EISDIR, int(kNotRegularFile), ENOMEM,
                          EFBIG, EMFILE, ELOOP, 12345}) {
            const std::string phrase = fileErrorReason(error, language);
            EXPECT_EQ(fileErrorText(error, language), phrase + stop) << error;
            // The equality above would also hold for a phrase that already ended in a stop, with
            // its sentence then ending in two. A stop inside the phrase is allowed, as the EISDIR
            // text below shows.
            EXPECT_FALSE(phrase.ends_with(stop)) << error;
        }
    }
    EXPECT_EQ(sjisToUtf8(fileErrorReason(EISDIR)), "フォルダです。ファイルを指定してください");
    EXPECT_EQ(fileErrorReason(12345, TextLanguage::English), "An unexpected error occurred (12345)");
}

}  // namespace
}  // namespace zt
