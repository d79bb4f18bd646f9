#include "model/geometry_table.h"

#include <cstdlib>

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#define ZT_TABLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_TABLE_ASAN 1
#endif
#endif

namespace zt {

namespace {

// From this size a zeroed block is mapped on its own: its pages are the kernel's zero pages
// until written, whatever the heap is set up to keep. (calloc would clear a block carved from
// a heap grown in large steps, touching every page of a table a model mostly leaves empty.)
// Under the address sanitizer every block stays with its allocator, which checks the bounds.
#ifdef ZT_TABLE_ASAN
constexpr size_t kMappedFrom = size_t(-1);
#else
constexpr size_t kMappedFrom = size_t(128) << 10;
#endif

}  // namespace

void* allocateZeroed(size_t bytes) {
    if (bytes >= kMappedFrom) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    void* p = std::calloc(1, bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeZeroed(void* p, size_t bytes) {
    if (!p) return;
    if (bytes >= kMappedFrom) ::munmap(p, bytes);
    else std::free(p);
}

void* allocateUncleared(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeUncleared(void* p) { std::free(p); }

}  // namespace zt
