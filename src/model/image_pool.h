// The library-wide pool of loaded images (the MX writer learns bitmap sizes from it) and the
// handles that name its entries: plain data held by the library state. Loading and
// registration live with the image readers (image/image_pool.h); the MX handles with the
// formats (formats/format_state.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/model3.h"
#include "model/model_table.h"

namespace zt {

inline constexpr int kImagePoolSize = 1024;

struct ImageHandle {
    int32_t valid = 0;
    int32_t index = -1;
};

struct PoolImage {
    uint8_t used = 0;
    std::string fileName;
    float width = 0, height = 0;
    DeviceHandle texture;
};

// Empty until the first image is loaded; then kImagePoolSize entries.
struct ImagePool {
    std::vector<PoolImage> entries;
};

}  // namespace zt
