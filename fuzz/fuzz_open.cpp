// Any bytes given to open-by-extension as a file, the way both programs open one: the first
// byte picks the extension among every reader's, the rest is the file. The record then goes
// through the same checks as every reader's target.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/open_model.h"
#include "fuzz_common.h"

namespace {

std::vector<std::string> extensions() {
    std::vector<std::string> out{"ztp"};
    for (const zt::ReaderEntry& e : zt::foreignReaders())
        if (e.read) out.push_back(e.extension);
    return out;
}

// A folder of this process's own, removed at exit: the readers look for textures beside the
// model, and in a shared folder such as /tmp that is a listing of everything in it per run.
struct PrivateDir {
    std::string path;
    PrivateDir() {
        char tmpl[] = "/tmp/zt_fuzz_open_XXXXXX";
        if (const char* p = ::mkdtemp(tmpl)) path = p;
    }
    ~PrivateDir() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<std::string> kExtensions = extensions();
    if (size == 0) return 0;
    static const PrivateDir kDir;
    if (kDir.path.empty()) return 0;
    const std::string& ext = kExtensions[data[0] % kExtensions.size()];
    const std::string path = kDir.path + "/model." + ext;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    const bool written = std::fwrite(data + 1, 1, size - 1, f) == size - 1;
    if (std::fclose(f) != 0 || !written) {
        std::remove(path.c_str());
        return 0;
    }
    zt::Library& lib = zt::fuzz::world().lib;
    zt::resetSlot(lib.table, 0, zt::SlotCapacity::grown);
    zt::openModelFile(lib, 0, path);
    std::remove(path.c_str());
    // A reader that failed may leave the slot empty; anything it left must be valid.
    if (lib.table.model(0)) zt::fuzz::exercise(lib, 0);
    return 0;
}
