#include "cli/cli_common.h"

#include <cstdio>

#include "app/file_errors.h"
#include "model/messages.h"
#include "base/paths.h"
#include "base/encoding.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "model/texts.h"

namespace zt {

MessageResult TerminalDesktop::messageBox(const std::string& text, const std::string&,
                                          MessageButtons) {
    std::fprintf(stderr, "%s\n", sjisToUtf8(text).c_str());
    return MessageResult::Ok;
}

bool knownReadExtension(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (equalsIgnoreCase(ext, "ztp")) return true;
    for (const ReaderEntry& e : foreignReaders())
        if (e.read && equalsIgnoreCase(ext, e.extension)) return true;
    return false;
}

std::string readableExtensions() {
    std::string out;
    for (const ReaderEntry& e : foreignReaders())
        if (e.read) out += std::string(e.extension) + " ";
    return out + "ztp";
}

bool loadModel(Library& lib, const std::string& path) {
    resetSlot(lib.table, 0);
    const bool ok = openModelFile(lib, lib.table.model(0), path);
    if (!ok) {
        const ReadStatus s = lib.report.status;
        // Opening by extension has shown its own headline for files it could not open.
        if (s == ReadStatus::NotThisFormat || s == ReadStatus::Damaged || s == ReadStatus::TooLarge ||
            s == ReadStatus::NoMemory)
            showMessage(lib, formatText(text::kCouldNotRead, pathToSjis(path).c_str()));
        if (lib.report.error != 0)
            std::fprintf(stderr, "  理由: %s\n", sjisToUtf8(fileErrorText(lib.report.error)).c_str());
        else if (!lib.report.detail.empty())
            std::fprintf(stderr, "  理由: %s (%s)\n", lib.report.detail.c_str(), readStatusName(s));
        return false;
    }
    return lib.table.model(0) != nullptr;
}

}  // namespace zt
