#include "cli/cli_common.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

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

namespace {

// A large model allocates and frees tables of many megabytes, each by default fresh from the
// kernel (a fault every 4 KB) and handed back when freed. For one, the heap instead grows in
// large steps, keeps what is freed, and is backed by huge pages where the kernel has them.
// Small files keep the default, so their runs stay small.
void growHeapForLargeModel(const std::string& path) {
    constexpr off_t kLarge = off_t(1) << 20;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || st.st_size < kLarge) return;
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr size_t kStep = size_t(256) << 20, kHuge = size_t(2) << 20;
        mallopt(M_MMAP_THRESHOLD, int(32 << 20));
        mallopt(M_TRIM_THRESHOLD, int(2 * kStep));
        mallopt(M_TOP_PAD, int(kStep));
        // Larger than what is free at the top: the heap grows once, by the step.
        void* first = std::malloc(kHuge);
        const uintptr_t begin = (reinterpret_cast<uintptr_t>(first) + kHuge - 1) & ~uintptr_t(kHuge - 1);
        const uintptr_t end = reinterpret_cast<uintptr_t>(::sbrk(0));
        if (first && end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
        std::free(first);
    });
}

}  // namespace

bool loadModel(Library& lib, const std::string& path, std::FILE* err, std::FILE* warnings) {
    if (!warnings) warnings = err;
    growHeapForLargeModel(path);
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
