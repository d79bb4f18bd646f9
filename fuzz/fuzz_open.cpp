// Feeds arbitrary bytes to every reader through open-by-extension and checks the record's
// invariants afterwards. The first byte picks the extension.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "model/library.h"
#include "formats/open_model.h"

namespace {

const char* const kExtensions[] = {"ztp", "dxf", "lwo", "mqo", "mx", "rok", "x"};

std::string tempPath(const char* ext) {
    return "/tmp/zt_fuzz_open_" + std::to_string(::getpid()) + "." + ext;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* ext = kExtensions[data[0] % (sizeof kExtensions / sizeof kExtensions[0])];
    std::string path = tempPath(ext);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);

    zt::Library lib;
    zt::Model3* m = zt::resetSlot(lib.table, 0);
    zt::openModelFile(lib, m, path);
    if (const zt::Model3* now = lib.table.model(0)) {
        std::string fault = zt::checkModel(*now);
        if (!fault.empty()) {
            std::fprintf(stderr, "invariant broken after .%s: %s\n", ext, fault.c_str());
            std::abort();
        }
    }
    std::remove(path.c_str());
    return 0;
}
