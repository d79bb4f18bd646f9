// Sounds named by models, loaded from WAV files and only stored (nothing plays them).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/model3.h"
#include "model/model_table.h"

namespace zt {

struct WaveSound {
    uint16_t formatTag = 1;
    uint16_t channels = 0;
    uint32_t samplesPerSecond = 0;
    uint32_t averageBytesPerSecond = 0;
    uint16_t blockAlign = 0;
    uint16_t bitsPerSample = 0;
    uint16_t extraSize = 0;
    uint32_t dataSize = 0;
    std::vector<uint8_t> data;
};

// 64 slots x 100 sound indices; an entry is absent or a WaveSound.
struct ModelSounds {
    std::array<std::array<std::unique_ptr<WaveSound>, kMaxSounds>, kModelSlots> entries;
    WaveSound* at(int slot, int index) {
        if (slot < 0 || slot >= kModelSlots || index < 0 || index >= kMaxSounds) return nullptr;
        return entries[slot][index].get();
    }
};

}  // namespace zt
