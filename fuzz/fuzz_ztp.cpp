// Fuzz target: any bytes read as a ZTP file give a record that holds its invariants, and
// what the writer makes of that record reads back complete and valid.
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <span>
#include <string>

#include "formats/ztp/ztp.h"
#include "model/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::Library lib;
    zt::readZtpFromBytes(lib, 0, std::span<const uint8_t>(data, size), "fuzz.ztp");
    zt::Model3* m = lib.table.model(0);
    if (!m) std::abort();
    std::string fault = zt::checkModel(*m);
    if (!fault.empty()) {
        std::fprintf(stderr, "after reading: %s\n", fault.c_str());
        std::abort();
    }
    const std::vector<uint8_t> bytes = zt::encodeZtp(*m);
    zt::Library back;
    if (!zt::readZtpFromBytes(back, 0, bytes, "again.ztp") || back.report.truncated) {
        std::fprintf(stderr, "the written file does not read back\n");
        std::abort();
    }
    fault = zt::checkModel(*back.table.model(0));
    if (!fault.empty()) {
        std::fprintf(stderr, "after writing: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
