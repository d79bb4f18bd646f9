#include "formats/foreign_file.h"

#include <sys/stat.h>

#include "base/file_io.h"
#include "formats/format_texts.h"
#include "model/library.h"
#include "model/messages.h"

namespace zt {

bool readForeignFile(Library& lib, int slot, const std::string& path, std::vector<uint8_t>& bytes) {
    if (readWholeFile(path, bytes)) return true;
    lib.report.reset();
    lib.table.preallocateNextModel = 1;
    resetSlot(lib.table, slot);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > kMaxModelFileBytes)
        lib.report.fail(ReadStatus::TooLarge, formatText(text::kFileTooLarge, int(kMaxModelFileBytes >> 20)));
    else
        lib.report.fail(ReadStatus::CannotOpen, text::kCannotReadFile);
    return false;
}

}  // namespace zt

namespace zt {

bool readForeignBytes(Library& lib, int slot, std::span<const uint8_t> bytes,
                      const std::string& path, ForeignParser parse) {
    lib.report.reset();
    lib.table.preallocateNextModel = 1;
    Model3* model = resetSlot(lib.table, slot);
    if (!model) {
        lib.report.fail(ReadStatus::NoRecord, text::kNoSuchSlot);
        return false;
    }
    return parse(lib, *model, bytes, path);
}

bool readForeign(Library& lib, int slot, const std::string& path, ForeignParser parse) {
    std::vector<uint8_t> bytes;
    if (!readForeignFile(lib, slot, path, bytes)) return false;
    return readForeignBytes(lib, slot, bytes, path, parse);
}

}  // namespace zt
