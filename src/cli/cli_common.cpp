/*
 * Connects the core library to a terminal. Core texts are Shift-JIS in Japanese, so they pass
 * through terminalText or sjisToUtf8 before they are printed. loadModel is the main path: it tunes
 * the heap, empties slot 0, reads the file and then turns the library's read report into printed
 * lines, either the cause of a failure or the warnings of a successful read.
 */
#include "cli/cli_common.h"

#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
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
    // Nobody can press a button here, so the caption and buttons are ignored and the answer is Ok
    // at once.
    std::fprintf(err_, "%s\n", sjisToUtf8(text).c_str());
    return MessageResult::Ok;
}

MessageResult TerminalDesktop::utf8MessageBox(const std::string& text, const std::string&,
                                              MessageButtons) {
    std::fprintf(err_, "%s\n", text.c_str());
    return MessageResult::Ok;
}

std::string terminalText(const char* text, TextLanguage language) {
    // Only the Japanese catalogue texts are Shift-JIS; the English ones are returned without
    // conversion.
    if (language == TextLanguage::Japanese) return sjisToUtf8(text);
    return localText(text, language);
}

void say(std::FILE* out, TextLanguage language, const char* text, ...) {
    const std::string pattern = terminalText(text, language);
    va_list args;
    va_start(args, text);
    // The chosen text is itself the printf format, so the Japanese and English versions of a text
    // must take the same arguments in the same order.
    std::vfprintf(out, pattern.c_str(), args);
    va_end(args);
}

void printFailure(std::FILE* out, TextLanguage language, const char* headline, const std::string& name,
                  int error) {
    say(out, language, headline, name.c_str());
    // The headline has no newline of its own; the reason follows on an indented second line.
    std::fprintf(out, "\n  %s%s\n", terminalText(text::kReasonPrefix, language).c_str(),
                 sjisToUtf8(fileErrorText(error, language)).c_str());
}

void printStdoutFailure(TextLanguage language, int error) {
    std::fprintf(stderr, "%s\n  %s%s\n", terminalText(text::kCliStdoutFailed, language).c_str(),
                 terminalText(text::kReasonPrefix, language).c_str(), sjisToUtf8(fileErrorText(error, language)).c_str());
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
// large steps and keeps what is freed.
// Small files keep the default, so their runs stay small.
void growHeapForLargeModel(const std::string& path) {
    constexpr off_t kLarge = off_t(1) << 20;
    struct stat st;
    // A file that cannot be examined is passed over quietly here; opening it later reports the
    // error.
    if (::stat(path.c_str(), &st) != 0 || st.st_size < kLarge) return;
    static std::once_flag once;
    // mallopt acts on the whole process, so the settings are made once, at the first file of 1 MiB
    // or more.
    std::call_once(once, [] {
        // No huge-page advice: where the kernel defragments on advice, the faults of a large
        // heap then wait for compaction, several times the work they save.
        constexpr size_t kStep = size_t(256) << 20;
        // Blocks below 32 MiB now come from the heap instead of separate mappings; glibc accepts
        // no higher threshold on 64-bit systems. The heap grows with 256 MiB to spare and is
        // trimmed only when more than 512 MiB lie free at its top. All three values fit in an int.
        mallopt(M_MMAP_THRESHOLD, int(32 << 20));
        mallopt(M_TRIM_THRESHOLD, int(2 * kStep));
        mallopt(M_TOP_PAD, int(kStep));
    });
}

}  // namespace

bool loadModel(Library& lib, const std::string& path, std::FILE* err, std::FILE* warnings) {
    if (!warnings) warnings = err;
    // This has to precede the read, whose allocations it is meant for.
    growHeapForLargeModel(path);
    resetSlot(lib.table, 0, SlotCapacity::grown);
    const bool ok = openModelFile(lib, 0, path);
    const TextLanguage language = messageLanguage(lib);
    if (!ok) {
        const ReadStatus s = lib.report.status;
        // A headline from the reader wins over the general "cannot read" text. Any status not
        // listed here prints no headline at this point, but its detail is still printed below.
        if (!lib.report.headline.empty())
            showFileMessage(lib, lib.report.headline, path);
        else if (s == ReadStatus::NotThisFormat || s == ReadStatus::Damaged || s == ReadStatus::TooLarge ||
                 s == ReadStatus::NoMemory)
            showFileMessage(lib, formatText(localText(text::kCannotRead, language), kFileNameMark), path);
        if (!lib.report.detail.empty()) {
            std::fputs("  ", err);
            say(err, language, text::kReasonLine, sjisToUtf8(readStatusText(s, language)).c_str(),
                sjisToUtf8(lib.report.detail).c_str());
            std::fputs("\n", err);
        }
        return false;
    }
    const std::string warning = terminalText(text::kWarningPrefix, language);
    for (const std::string& line : leftOutTexts(lib.report))
        std::fprintf(warnings, "%s%s\n", warning.c_str(), sjisToUtf8(line).c_str());
    for (const std::string& line : lib.report.notes)
        std::fprintf(warnings, "%s%s\n", terminalText(text::kNotePrefix, language).c_str(), sjisToUtf8(line).c_str());
    const ReadReport& r = lib.report;
    for (size_t i = 0; i < r.missingTextures.size(); ++i) {
        // Reasons are matched to textures by index, and the list of reasons may be the shorter
        // one; a texture without a reason gets the plain missing-texture warning.
        const std::string why = i < r.missingTextureReasons.size() ? r.missingTextureReasons[i] : std::string();
        std::fputs(warning.c_str(), warnings);
        if (why.empty())
            say(warnings, language, text::kWarnMissingTexture, sjisToUtf8(r.missingTextures[i]).c_str());
        else
            say(warnings, language, text::kTextureRefused, sjisToUtf8(r.missingTextures[i]).c_str(),
                sjisToUtf8(why).c_str());
        std::fputs("\n", warnings);
    }
    for (const std::string& line : r.textureWarnings)
        std::fprintf(warnings, "%s%s\n", warning.c_str(), sjisToUtf8(line).c_str());
    // A read that reported success still counts as failed when it left no model in slot 0.
    return lib.table.model(0) != nullptr;
}

}  // namespace zt
