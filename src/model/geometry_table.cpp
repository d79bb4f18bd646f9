#include "model/geometry_table.h"

#include <cstdlib>

namespace zt {

// calloc: a large block fresh from the system is made of its zero pages (nothing is written
// until used); a block the heap reuses is cleared by the allocator, which for a record read
// after another costs less than taking fresh pages again.
void* allocateZeroed(size_t bytes) {
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeZeroed(void* p, size_t) { std::free(p); }

void* allocateUncleared(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeUncleared(void* p) { std::free(p); }

}  // namespace zt
