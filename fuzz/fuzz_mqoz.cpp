// Feeds arbitrary bytes to the .mqoz reader and takes every entry of the archive as a texture
// would be taken; the record's invariants must hold and nothing may grow past the bounds.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/mqo_reader.h"
#include "formats/mqoz_archive.h"
#include "model/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zt::Library lib;  // each read resets its slot
    const std::span<const uint8_t> bytes(data, size);
    zt::readMqoBytes(lib, 0, bytes, "fuzz.mqoz");
    const zt::Model3* m = lib.table.model(0);
    if (!m || !zt::checkModel(*m).empty()) std::abort();

    zt::ZipArchive zip(bytes);
    std::vector<uint8_t> entry;
    for (size_t i = 0; i < zip.entryCount() && i < 64; ++i) {
        if (zip.extract(i, zt::kMaxStagedTexture, entry) == zt::ZipStatus::Ok && entry.size() > zt::kMaxStagedTexture)
            std::abort();
    }
    return 0;
}
