// Feeds arbitrary bytes to the MX reader; the record's invariants must hold afterwards.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/mx_reader.h"

#include "model/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zt::Library lib;  // each read resets its slot
    zt::readMxBytes(lib, 0, std::span<const uint8_t>(data, size), "fuzz.mx");
    const zt::Model3* m = lib.table.model(0);
    if (!m || !zt::checkModel(*m).empty()) std::abort();

    return 0;
}
