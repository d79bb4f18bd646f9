#include "cli/cli_common.h"

#include <cstdio>

#include "base/file_errors.h"
#include "model/messages.h"
#include "base/paths.h"
#include "base/encoding.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "base/text_catalogue.h"

namespace zt {

MessageResult TerminalDesktop::messageBox(const std::string& text, const std::string&,
                                          MessageButtons) {
    std::fprintf(err_, "%s\n", sjisToUtf8(text).c_str());
    return MessageResult::Ok;
}

MessageResult TerminalDesktop::utf8MessageBox(const std::string& text, const std::string&,
                                              MessageButtons) {
    std::fprintf(err_, "%s\n", text.c_str());
    return MessageResult::Ok;
}

bool knownReadExtension(const std::string& path) { return readableByExtension(path); }

std::string readableExtensions() {
    std::string out;
    for (const ReaderEntry& e : foreignReaders())
        if (e.read) out += std::string(e.extension) + " ";
    return out + "ztp";
}

bool loadModel(Library& lib, const std::string& path, std::FILE* err, std::FILE* warnings) {
    if (!warnings) warnings = err;
    resetSlot(lib.table, 0);
    const bool ok = openModelFile(lib, lib.table.model(0), path);
    if (!ok) {
        const ReadStatus s = lib.report.status;
        // Opening by extension has shown its own headline for files it could not open.
        if (s == ReadStatus::NotThisFormat || s == ReadStatus::Damaged || s == ReadStatus::TooLarge ||
            s == ReadStatus::NoMemory)
            showFileMessage(lib, formatText(text::kCannotRead, kFileNameMark), path);
        if (!lib.report.detail.empty())
            std::fprintf(err, "  理由: %s（%s）\n", sjisToUtf8(readStatusText(s)).c_str(),
                         sjisToUtf8(lib.report.detail).c_str());
        return false;
    }
    for (const std::string& line : leftOutTexts(lib.report))
        std::fprintf(warnings, "警告: %s\n", sjisToUtf8(line).c_str());
    for (const std::string& line : lib.report.notes) std::fprintf(warnings, "注意: %s\n", sjisToUtf8(line).c_str());
    const ReadReport& r = lib.report;
    for (size_t i = 0; i < r.missingTextures.size(); ++i) {
        const std::string why = i < r.missingTextureReasons.size() ? r.missingTextureReasons[i] : std::string();
        if (why.empty())
            std::fprintf(warnings, "警告: テクスチャ %s の画像が見つからないか読めません。テクスチャなしで表示します。\n",
                         sjisToUtf8(r.missingTextures[i]).c_str());
        else
            std::fprintf(warnings, "警告: テクスチャ %s の画像を読めません（%s）。テクスチャなしで表示します。\n",
                         sjisToUtf8(r.missingTextures[i]).c_str(), sjisToUtf8(why).c_str());
    }
    for (const std::string& line : r.textureWarnings)
        std::fprintf(warnings, "警告: %s\n", sjisToUtf8(line).c_str());
    return lib.table.model(0) != nullptr;
}

}  // namespace zt
