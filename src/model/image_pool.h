// The library-wide pool of loaded images: plain data held by the library state. Loading and
// registration live with the image readers.
#pragma once

namespace zt {

struct ImagePool {
};

}  // namespace zt
