#include "model/geometry_table.h"

#include <cstdlib>

namespace zt {

// calloc: a large block comes straight from the system's zero pages (no pages are written
// until used); a block reused from the heap is cleared by the allocator.
void* allocateZeroed(size_t bytes) {
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void* allocateUncleared(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeZeroed(void* p, size_t) { std::free(p); }

}  // namespace zt
