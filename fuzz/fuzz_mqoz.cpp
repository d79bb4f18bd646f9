// Any bytes read as a .mqoz archive: the record holds its invariants through preparation,
// animation and drawing, every writer's output reads back, and every entry of the archive,
// taken as a texture would be, stays within its bound.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "formats/mqo_reader.h"
#include "formats/mqoz_archive.h"
#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::fuzz::readSceneAndExercise(zt::readMqoScene, data, size, "fuzz.mqoz");
    zt::ZipArchive zip(std::span<const uint8_t>(data, size));
    std::vector<uint8_t> entry;
    for (size_t i = 0; i < zip.entryCount() && i < 64; ++i) {
        if (zip.extract(i, zt::kMaxArchivedTexture, entry) == zt::ZipStatus::Ok && entry.size() > zt::kMaxArchivedTexture)
            std::abort();
    }
    return 0;
}
