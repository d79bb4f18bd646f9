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

// 64 slots x 100 sound indices; an entry is absent or a WaveSound. A slot's list is empty
// until a sound is loaded into it.
struct ModelSounds {
    std::array<std::vector<std::unique_ptr<WaveSound>>, kModelSlots> entries;
    WaveSound* at(int slot, int index) {
        if (slot < 0 || slot >= kModelSlots || index < 0 || size_t(index) >= entries[size_t(slot)].size())
            return nullptr;
        return entries[size_t(slot)][size_t(index)].get();
    }
    // The entry to load into (slot and index within their counts).
    std::unique_ptr<WaveSound>& place(int slot, int index) {
        auto& list = entries[size_t(slot)];
        if (list.size() < size_t(kMaxSounds)) list.resize(size_t(kMaxSounds));
        return list[size_t(index)];
    }
};

}  // namespace zt
