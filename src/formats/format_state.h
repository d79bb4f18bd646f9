// What the readers and writers keep in the library between calls: the library holds it
// without knowing its layout, so this floor's tables stay on this floor.
#pragma once

#include <array>
#include <memory>

#include "model/image_pool.h"
#include "model/library.h"
#include "model/model3.h"

namespace zt {

struct FormatState {
    // The MX writer's image-pool handles, one per texture number: each save loads its
    // bitmaps again into the entries these name, so repeated saves do not use up the pool.
    std::array<ImageHandle, kMaxTextures> mxHandles{};
};

// The library's format state, made on first use.
inline FormatState& formatState(Library& lib) {
    if (!lib.formats) lib.formats = std::make_shared<FormatState>();
    return *lib.formats;
}

}  // namespace zt
