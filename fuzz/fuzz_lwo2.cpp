// Any bytes read as LWO2 (the input's FORM header is made one of form type LWO2, so every
// input reaches that reader): the record holds its invariants through preparation, animation
// and drawing, and every writer's output reads back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_common.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    if (bytes.size() >= 12) {
        std::memcpy(bytes.data(), "FORM", 4);
        std::memcpy(bytes.data() + 8, "LWO2", 4);
    }
    zt::fuzz::readSceneAndExercise(zt::readLwoScene, bytes.data(), bytes.size(), "fuzz.lwo");
    return 0;
}
