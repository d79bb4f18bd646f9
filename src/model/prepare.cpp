// Placeholder until post-load preparation lands.
#include "model/prepare.h"
#include "model/library.h"

namespace zt {

void prepareNormals(Library&, Model3&) {}
void buildRestMatrices(Library&) {}
void bindBones(Library&, Model3&) {}

}  // namespace zt
