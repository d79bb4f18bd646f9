// The format table against what the desktop is told: the desktop entry and the thumbnailer
// name exactly the table's MIME types, and each type the program's own MIME file defines
// globs exactly the extensions the table gives it.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "formats/format_table.h"
#include "formats/open_model.h"

namespace zt {
namespace {

std::string fileText(const std::string& name) {
    std::ifstream in(std::string(ZT_SOURCE_DIR) + "/data/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The table's MIME type of every extension.
std::map<std::string, std::string> tableTypes() {
    std::map<std::string, std::string> out;
    for (const FormatRow& row : formatTable()) {
        const std::vector<std::string> extensions = formatWords(row.extensions);
        const std::vector<std::string> types = formatWords(row.mimeTypes);
        EXPECT_TRUE(types.size() == 1 || types.size() == extensions.size()) << row.type;
        for (size_t i = 0; i < extensions.size() && !types.empty(); ++i)
            out[extensions[i]] = types[types.size() == 1 ? 0 : i];
    }
    return out;
}

TEST(FormatTable, DesktopFilesNameEveryTypeOfTheTable) {
    std::set<std::string> wanted;
    for (const auto& [extension, type] : tableTypes()) wanted.insert(type);
    for (const char* file : {"ztpconverter.desktop", "ztpconverter.thumbnailer"}) {
        SCOPED_TRACE(file);
        std::smatch m;
        const std::string text = fileText(file);
        ASSERT_TRUE(std::regex_search(text, m, std::regex("\nMimeType=([^\n]*)")));
        std::set<std::string> named;
        std::stringstream list(m[1].str());
        for (std::string type; std::getline(list, type, ';');)
            if (!type.empty()) named.insert(type);
        EXPECT_EQ(named, wanted);
    }
}

TEST(FormatTable, OwnMimeTypesGlobTheTablesExtensions) {
    const std::map<std::string, std::string> types = tableTypes();
    const std::string xml = fileText("ztpconverter-mime.xml");
    const std::regex block("<mime-type type=\"([^\"]+)\">([\\s\\S]*?)</mime-type>");
    const std::regex glob("<glob pattern=\"\\*\\.([^\"]+)\"/>");
    int defined = 0;
    for (auto b = std::sregex_iterator(xml.begin(), xml.end(), block); b != std::sregex_iterator(); ++b) {
        const std::string type = (*b)[1], body = (*b)[2];
        std::set<std::string> globs, wanted;
        for (auto g = std::sregex_iterator(body.begin(), body.end(), glob); g != std::sregex_iterator(); ++g)
            globs.insert((*g)[1]);
        if (globs.empty()) continue;  // signatures added to a type of freedesktop.org's database
        ++defined;
        for (const auto& [extension, t] : types)
            if (t == type) wanted.insert(extension);
        EXPECT_EQ(globs, wanted) << type;
    }
    EXPECT_GT(defined, 0);
}

TEST(FormatTable, OpeningByExtensionFollowsTheTable) {
    for (const FormatRow& row : formatTable())
        for (const std::string& e : formatWords(row.extensions)) {
            EXPECT_EQ(formatOfExtension(e), &row) << e;
            EXPECT_TRUE(readableByExtension("model." + e)) << e;
        }
    EXPECT_EQ(formatOfExtension("MQOZ"), formatOfExtension("mqo"));
    EXPECT_EQ(formatOfExtension("txt"), nullptr);
    EXPECT_FALSE(readableByExtension("model.txt"));
}

// A row's command is found by its id, so two rows of one id would leave one unreachable; a
// command without its texts would show an empty item.
TEST(FormatTable, CommandsOfTheRowsAreDistinctAndComplete) {
    std::set<int> ids;
    for (const FormatRow& row : formatTable()) {
        if (!row.load.id) continue;
        EXPECT_TRUE(ids.insert(row.load.id).second) << row.type;
        EXPECT_TRUE(row.load.menuText && row.load.title && row.load.filter) << row.type;
    }
    for (const WriterRow& row : writerTable()) {
        EXPECT_EQ(writerOfType(row.type), &row) << row.type;
        if (!row.save.id) continue;
        EXPECT_TRUE(ids.insert(row.save.id).second) << row.type;
        EXPECT_TRUE(row.save.menuText && row.save.newName) << row.type;
        if (row.save.alternative) {
            EXPECT_NE(writerOfType(row.save.alternative), nullptr) << row.type;
        }
    }
}

}  // namespace
}  // namespace zt
