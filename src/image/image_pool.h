// Registration of a model's textures in the library's image pool.
#pragma once

#include <string>

#include "model/image_pool.h"

namespace zt {

struct Library;

// Loads the image named by texture slot `index` of the model in `slot`. Image loading is not
// available yet: nothing is loaded and the result is false.
bool registerModelTexture(Library& lib, int slot, int index, const std::string& name);

}  // namespace zt
