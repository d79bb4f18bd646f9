/*
 * Brings a model file's bytes into memory and runs a format's parser on them, leaving the outcome
 * in lib.report. readForeign chains the two steps: readForeignFile touches the slot only when
 * reading fails, while readForeignBytes resets it before parsing. Both turn std::bad_alloc into an
 * ENOMEM failure with the slot freed.
 */
#include "formats/foreign_file.h"

#include <cerrno>
#include <new>

#include "base/file_io.h"
#include "base/text_catalogue.h"
#include "model/library.h"
#include "model/messages.h"

namespace zt {

bool readForeignFile(Library& lib, int slot, const std::string& path, std::vector<uint8_t>& bytes) {
    int error = 0;
    if (readWholeFile(path, bytes, kMaxModelFileBytes, &error)) return true;
    lib.report.reset();
    try {
        // The reset allocates too, so it can fail in turn; ENOMEM then replaces the read error and
        // is what failFile reports.
        resetSlot(lib.table, slot, SlotCapacity::full);
    } catch (const std::bad_alloc&) {
        freeSlot(lib.table, slot);
        error = ENOMEM;
    }
    lib.report.failFile(error);
    // The shift turns bytes into whole mebibytes for the message: 1048576 >> 20 is 1.
    if (error == EFBIG) lib.report.detail = formatText(lib.report.text(text::kFileTooLarge), int(kMaxModelFileBytes >> 20));
    return false;
}

}  // namespace zt

namespace zt {

bool readForeignBytes(Library& lib, int slot, std::span<const uint8_t> bytes,
                      const std::string& path, ForeignParser parse) {
    lib.report.reset();
    // Memory running out fails this one file: its slot is emptied and the caller goes on.
    try {
        Model3* model = resetSlot(lib.table, slot, SlotCapacity::full);
        if (!model) {
            lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
            return false;
        }
        return parse(lib, *model, bytes, path);
    } catch (const std::bad_alloc&) {
        freeSlot(lib.table, slot);
        // Drops whatever the parser had reported before memory ran out.
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        return false;
    }
}

bool readForeign(Library& lib, int slot, const std::string& path, ForeignParser parse) {
    std::vector<uint8_t> bytes;
    if (!readForeignFile(lib, slot, path, bytes)) return false;
    return readForeignBytes(lib, slot, bytes, path, parse);
}

}  // namespace zt
