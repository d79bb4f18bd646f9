// tinyobjloader, compiled from its header rather than linked as a shared library, so that
// ztpconv needs no shared C++ runtime at its start. Built as the library is, without the
// sanitizers' instrumentation.
#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>
