// The PNG encoder of the program: exported textures and rendered pictures.
#pragma once

#include <cstdint>
#include <vector>

namespace zt {

// `out` becomes an 8-bit RGBA PNG of the `width` x `height` texels at `rgba` (rows top down,
// no padding). False, `out` unspecified, for a size out of range or when memory runs out.
bool encodePng(const uint8_t* rgba, int width, int height, std::vector<uint8_t>& out);

}  // namespace zt
