// Placeholder until the ZTP reader and writer land: nothing is read or written.
#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace zt {

bool readZtp(Library& lib, int slot, int32_t, const std::string&) {
    resetSlot(lib.table, slot);
    lib.report.fail(ReadStatus::Damaged, "ZTP reading not available");
    return false;
}
bool readZtp2005000(Library&, Model3&, const std::string&) { return false; }
bool writeZtp(Model3*, const std::string&) { return false; }
bool loadModelSound(Library&, Model3*, int, const std::string&) { return false; }

}  // namespace zt
