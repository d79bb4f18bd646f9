// The library-wide pool of loaded images and the registration of a model's textures.
#pragma once

#include <string>

namespace zt {

struct Library;

struct ImagePool {
};

// Loads the image named by texture slot `index` of the model in `slot`. Image loading is not
// available yet: nothing is loaded and the result is false.
bool registerModelTexture(Library& lib, int slot, int index, const std::string& name);

}  // namespace zt
