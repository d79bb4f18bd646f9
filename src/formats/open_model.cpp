/*
 * Chooses a reader by the file's extension, runs it into a slot and completes the model.
 * openModelFile resets the report, then checks the name, the file and the slot's record in that
 * order, and each failed check fills the report before returning. A scene reader is preferred to a
 * direct one, and ZTP files go to readZtp with the version taken from their header. The rest
 * matrices and bones are then set up, even after a reader that failed.
 */
#include "formats/open_model.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <new>
#include <vector>

#include "base/paths.h"
#include "base/file_io.h"
#include "formats/format_table.h"
#include "formats/ztp/ztp.h"
#include "base/encoding.h"
#include "model/messages.h"
#include "model/library.h"
#include "model/prepare.h"
#include "base/text_catalogue.h"

namespace zt {

namespace {

// One entry per extension of the table's readers, in the order of the extensions.
const std::vector<ReaderEntry>& readerEntries() {
    static const std::vector<ReaderEntry> entries = [] {
        std::vector<std::pair<std::string, const FormatRow*>> named;
        for (const FormatRow& row : formatTable())
            if (row.read || row.scene)
                for (const std::string& e : formatWords(row.extensions)) named.emplace_back(e, &row);
        std::sort(named.begin(), named.end(),
                  [](const auto& a, const auto& b) { return a.first < b.first; });
        static std::vector<std::string> names;  // the entries' extensions point into these
        // Without this, a growing vector would move its strings, and the c_str() pointers already
        // handed out could dangle. The vector is static because the entries outlive this lambda.
        names.reserve(named.size());
        std::vector<ReaderEntry> out;
        for (const auto& [e, row] : named) {
            names.push_back(e);
            out.push_back({names.back().c_str(), row->read, row->scene});
        }
        return out;
    }();
    return entries;
}

}  // namespace

std::span<const ReaderEntry> foreignReaders() { return readerEntries(); }

bool readableByExtension(const std::string& path) {
    const FormatRow* row = formatOfExtension(extensionOf(path));
    return row && (row->read || row->scene || equalsIgnoreCase(row->type, "ztp"));
}

bool openModelFile(Library& lib, int slot, const std::string& path) {
    return openModelFile(lib, slot, path, ImportOptions{.simplify = lib.simplifyLargeModels});
}

bool openModelFile(Library& lib, int slot, const std::string& path, const ImportOptions& options) {
    lib.report.reset();
    lib.report.language = messageLanguage(lib);
    if (path.empty()) {
        lib.report.fail(ReadStatus::NoFileName, text::kNoFileName);
        lib.report.headline = lib.report.text(text::kNoFileNameGiven);
        return false;
    }
    // Only a regular file counts as opened: a FIFO, a device or a folder fails here at once.
    int error = 0;
    const int fd = openRegularFile(path, &error);
    if (fd < 0) {
        // A file that cannot be opened also empties the slot, whereas an empty name leaves it as
        // it was.
        if (lib.table.model(slot)) freeSlot(lib.table, slot);
        lib.report.failFile(error);
        lib.report.headline = formatText(lib.report.text(text::kCouldNotOpen), kFileNameMark);
        return false;
    }
    // Bytes 0..2 are the signature; 3..6 the ZTP version word (0 for a shorter file).
    unsigned char head[7] = {};
    size_t got = 0;
    // read may deliver fewer bytes than asked for, so it is repeated until the buffer is full. An
    // interrupted call is tried again; the end of the file or another error ends the loop.
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    int32_t version = 0;
    // The lowest byte comes first: 02 01 00 00 gives 258. Widening to uint32_t before the shift
    // keeps a high top byte from overflowing int.
    if (got == sizeof head)
        version = int32_t(uint32_t(head[3]) | uint32_t(head[4]) << 8 | uint32_t(head[5]) << 16 |
                          uint32_t(head[6]) << 24);
    if (!lib.table.model(slot)) {
        lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
        lib.report.headline = lib.report.text(text::kNotInitialised);
        return false;
    }
    const std::string ext = extensionOf(path);
    // Stays true when the extension has no reader: nothing is read and the steps below run on the
    // record already there.
    bool ok = true;
    if (const FormatRow* row = formatOfExtension(ext)) {
        if (row->scene) ok = readSceneFile(lib, slot, path, row->scene, options);
        else if (row->read) ok = row->read(lib, slot, path);
        else if (equalsIgnoreCase(ext, "ztp")) ok = readZtp(lib, slot, version, path);
    }

    try {
        buildRestMatrices(lib);
        // Fetched from the table again because a reader replaces the slot's record.
        if (Model3* now = lib.table.model(slot)) {
            bindBones(lib, *now);
            now->slotShort = int16_t(slot);
        }
    } catch (const std::bad_alloc&) {
        // A half-prepared model is not kept: the slot is freed and the report restarted, so that
        // it names only the lack of memory.
        freeSlot(lib.table, slot);
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        ok = false;
    }
    if (lib.resetFrameClock) lib.resetFrameClock();
    // Gives a general reason when a reader failed without naming one, so false is not returned
    // with status Ok.
    if (!ok && lib.report.status == ReadStatus::Ok)
        lib.report.fail(ReadStatus::Damaged, text::kReaderFailed);
    return ok;
}

}  // namespace zt
