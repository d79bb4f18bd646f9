// Feeds arbitrary bytes to the LWO reader; the record's invariants must hold afterwards.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "model/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zt::Library lib;  // each read resets its slot
    zt::readLwoBytes(lib, 0, std::span<const uint8_t>(data, size), "fuzz.lwo");
    const zt::Model3* m = lib.table.model(0);
    if (!m || !zt::checkModel(*m).empty()) std::abort();
    std::vector<uint8_t> out;
    if (!zt::buildLwo(*m, out)) std::abort();
    return 0;
}
