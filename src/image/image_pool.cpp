#include "image/image_pool.h"

namespace zt {

bool registerModelTexture(Library&, int, int, const std::string&) { return false; }

}  // namespace zt
