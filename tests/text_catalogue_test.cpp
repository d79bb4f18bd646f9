#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

// id -> text of a catalogue file (escapes left as written).
std::map<std::string, std::string> readCatalogue(const std::string& name) {
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/src/base/texts/" + name);
    std::map<std::string, std::string> texts;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        if (tab != std::string::npos) texts[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return texts;
}

std::vector<std::string> placeholders(const std::string& text) {
    std::vector<std::string> found;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') continue;
        size_t j = i + 1;
        while (j < text.size() && std::string("-+ #0123456789.lhz").find(text[j]) != std::string::npos) ++j;
        if (j < text.size()) found.push_back(text.substr(i, j - i + 1));
        i = j;
    }
    return found;
}

TEST(TextCatalogue, BothLanguagesHaveEveryIdWithTheSamePlaceholders) {
    const auto japanese = readCatalogue("ja.txt");
    const auto english = readCatalogue("en.txt");
    ASSERT_FALSE(japanese.empty());
    for (const auto& [id, text] : japanese) {
        auto en = english.find(id);
        ASSERT_NE(en, english.end()) << id << " has no English text";
        EXPECT_EQ(placeholders(text), placeholders(en->second)) << id;
    }
    for (const auto& [id, text] : english) EXPECT_TRUE(japanese.count(id)) << id << " is only English";
    EXPECT_EQ(int(japanese.size()), text::kCatalogueSize);
}

TEST(TextCatalogue, JapaneseTextsAreShiftJisOfTheirSource) {
    EXPECT_EQ(sjisToUtf8(text::kMenuFile), "ファイル");
    EXPECT_EQ(sjisToUtf8(text::kMenuLoadZtp), "読み込み ( ZTP -> 2003.08 ～ 2005 )");
    EXPECT_EQ(sjisToUtf8(text::kMenuFrameModel), "モデル全体を表示\tF");
    EXPECT_EQ(std::string(text::kWarningPrefix), utf8ToSjis("警告: "));
}

TEST(TextCatalogue, LanguageFollowsTheLocale) {
    struct Case {
        const char *all, *messages, *lang;
        TextLanguage want;
    };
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
    EXPECT_EQ(localText(text::kMenuFile, TextLanguage::Japanese), text::kMenuFile);
    const std::string copy = text::kExitQuestion;  // found by its text, not its address
    EXPECT_STREQ(localText(copy.c_str(), TextLanguage::English), text::en::kExitQuestion);
    EXPECT_STREQ(localText("not a catalogue text", TextLanguage::English), "not a catalogue text");
}

}  // namespace
}  // namespace zt
