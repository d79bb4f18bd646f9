// Any bytes read as a model's WAV sound: the stored sound never holds more samples than the
// file, and its size field matches what it holds.
#include <cstdint>
#include <span>

#include "fuzz_common.h"
#include "model/model_sounds.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zt::WaveSound sound;
    zt::parseWave(std::span<const uint8_t>(data, size), sound);
    if (sound.data.size() > size) zt::fuzz::fail("wav", "more samples than the file holds");
    if (sound.dataSize != sound.data.size()) zt::fuzz::fail("wav", "data size differs from the samples held");
    return 0;
}
