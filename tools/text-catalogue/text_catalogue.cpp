// Writes the header of the program's texts from its UTF-8 catalogues: each Japanese text as
// Shift-JIS (CP932) bytes under its id, the English text of the same id beside it, and the
// tables that pair them. Fails on a line it cannot read, an id only one catalogue has, a text
// CP932 cannot spell, texts whose placeholders differ, or one Japanese text under two ids
// (localText finds a text's English by its Japanese bytes, so each must be one id's).
//
// usage: text_catalogue JAPANESE.txt ENGLISH.txt OUT.h
// A catalogue line is an id, one tab and the text (\n, \t and \\ escaped); lines that are
// empty or begin with '#' are comments.
#include <iconv.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Entry {
    std::string id, text;
};

bool fail(const std::string& what) {
    std::fprintf(stderr, "text_catalogue: %s\n", what.c_str());
    return false;
}

bool unescape(const std::string& in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] != '\\') {
            out += in[i];
            continue;
        }
        if (++i == in.size()) return false;
        switch (in[i]) {
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case '\\': out += '\\'; break;
            default: return false;
        }
    }
    return true;
}

bool readCatalogue(const char* path, std::vector<Entry>& entries) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(std::string("cannot read ") + path);
    std::map<std::string, int> seen;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (line.empty() || line[0] == '#') continue;
        const size_t tab = line.find('\t');
        Entry e;
        if (tab == std::string::npos || tab == 0 || !unescape(line.substr(tab + 1), e.text))
            return fail(std::string(path) + ":" + std::to_string(number) + ": not ID<tab>TEXT");
        e.id = line.substr(0, tab);
        if (seen[e.id]++) return fail(std::string(path) + ": " + e.id + " twice");
        entries.push_back(e);
    }
    return true;
}

bool toCp932(const std::string& utf8, std::string& out) {
    iconv_t cd = iconv_open("CP932", "UTF-8");
    if (cd == iconv_t(-1)) return false;
    out.assign(utf8.size() * 2 + 4, '\0');
    char* src = const_cast<char*>(utf8.data());
    size_t srcLeft = utf8.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const bool ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != size_t(-1) && srcLeft == 0;
    iconv_close(cd);
    out.resize(out.size() - dstLeft);
    return ok;
}

// The conversions of a printf format, in order ("%s", "%2.3f", ...).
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

std::string literal(const std::string& bytes) {
    std::string out = "\"";
    bool afterHex = false;
    for (unsigned char c : bytes) {
        const bool hexDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (afterHex && hexDigit) out += "\" \"";
        afterHex = false;
        if (c == '\n') out += "\\n";
        else if (c == '\t') out += "\\t";
        else if (c == '"' || c == '\\') out += std::string("\\") + char(c);
        else if (c >= 0x20 && c < 0x7f) out += char(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
            afterHex = true;
        }
    }
    return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: text_catalogue JAPANESE.txt ENGLISH.txt OUT.h\n");
        return 2;
    }
    std::vector<Entry> japanese, english;
    if (!readCatalogue(argv[1], japanese) || !readCatalogue(argv[2], english)) return 1;
    std::map<std::string, std::string> englishById;
    for (const Entry& e : english) englishById[e.id] = e.text;
    std::map<std::string, int> japaneseIds;
    for (const Entry& e : japanese) japaneseIds[e.id] = 1;
    bool ok = true;
    for (const Entry& e : english)
        if (!japaneseIds.count(e.id)) ok = fail(e.id + " is only in the English catalogue");

    std::map<std::string, std::string> idByText;
    std::ostringstream texts, tables;
    for (const Entry& e : japanese) {
        auto [same, fresh] = idByText.emplace(e.text, e.id);
        if (!fresh) ok = fail(e.id + " has the same Japanese text as " + same->second);
        auto en = englishById.find(e.id);
        if (en == englishById.end()) {
            ok = fail(e.id + " is missing from the English catalogue");
            continue;
        }
        if (placeholders(e.text) != placeholders(en->second))
            ok = fail(e.id + ": the English text's placeholders differ");
        std::string sjis;
        if (!toCp932(e.text, sjis)) ok = fail(e.id + ": not spelt in CP932");
        texts << "inline constexpr char " << e.id << "[] = " << literal(sjis) << ";\n";
    }
    if (!ok) return 1;

    std::ostringstream out;
    out << "// Generated from the text catalogues (base/texts/): edit those, not this.\n"
           "#pragma once\n\nnamespace zt::text {\n\n"
        << texts.str() << "\nnamespace en {\n\n";
    for (const Entry& e : japanese)
        out << "inline constexpr char " << e.id << "[] = " << literal(englishById[e.id]) << ";\n";
    out << "\n}  // namespace en\n\ninline constexpr int kCatalogueSize = " << japanese.size()
        << ";\ninline constexpr const char* kCatalogueIds[kCatalogueSize] = {\n";
    for (const Entry& e : japanese) out << "    \"" << e.id << "\",\n";
    out << "};\ninline constexpr const char* kJapaneseCatalogue[kCatalogueSize] = {\n";
    for (const Entry& e : japanese) out << "    " << e.id << ",\n";
    out << "};\ninline constexpr const char* kEnglishCatalogue[kCatalogueSize] = {\n";
    for (const Entry& e : japanese) out << "    en::" << e.id << ",\n";
    out << "};\n\n}  // namespace zt::text\n";

    std::ofstream file(argv[3], std::ios::binary | std::ios::trunc);
    file << out.str();
    return file ? 0 : 1;
}
