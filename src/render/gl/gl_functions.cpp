/*
 * Fills the function table by asking the host's loader for each name in turn, going on past a
 * missing one so that a single run reports them all.
 */
#include "render/gl/gl_functions.h"

#include <cstdio>

namespace zt {

bool GlFunctions::load(const GlProcLoader& loader) {
    bool ok = true;
#define ZT_GL_LOAD(type, name)                                                  \
    name = reinterpret_cast<type>(loader("gl" #name));                          \
    if (!name) {                                                                \
        std::fprintf(stderr, "OpenGL function gl%s is not available\n", #name); \
        ok = false;                                                             \
    }
    ZT_GL_FUNCTIONS(ZT_GL_LOAD)
#undef ZT_GL_LOAD
    return ok;
}

}  // namespace zt
