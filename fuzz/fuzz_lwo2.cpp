// Feeds arbitrary bytes to the LWO2 reader (the input's FORM header is made one of form type
// LWO2, so every input reaches it); the record's invariants must hold afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "model/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zt::Library lib;  // each read resets its slot
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 12) {
        std::memcpy(bytes.data(), "FORM", 4);
        std::memcpy(bytes.data() + 8, "LWO2", 4);
    }
    zt::readLwoBytes(lib, 0, bytes, "fuzz.lwo");
    const zt::Model3* m = lib.table.model(0);
    if (!m || !zt::checkModel(*m).empty()) std::abort();
    std::vector<uint8_t> out;
    if (!zt::buildLwo(*m, out)) std::abort();
    return 0;
}
