#include "formats/foreign_file.h"

#include <sys/stat.h>

#include "formats/file_io.h"
#include "model/library.h"

namespace zt {

bool readForeignFile(Library& lib, int slot, const std::string& path, std::vector<uint8_t>& bytes) {
    if (readWholeFile(path, bytes)) return true;
    lib.report.reset();
    lib.table.preallocateNextModel = 1;
    resetSlot(lib.table, slot);
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) > kMaxModelFileBytes)
        lib.report.fail(ReadStatus::TooLarge, "the file is larger than " + std::to_string(kMaxModelFileBytes >> 20) + " MB");
    else
        lib.report.fail(ReadStatus::CannotOpen, "cannot read the file");
    return false;
}

}  // namespace zt
