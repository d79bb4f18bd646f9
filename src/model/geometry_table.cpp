#include "model/geometry_table.h"

#include <sys/mman.h>

#include <cstdlib>

namespace zt {

namespace {
#if defined(__SANITIZE_ADDRESS__)
#define ZT_TABLE_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_TABLE_ASAN 1
#endif
#endif
// Zeroed blocks this large are mapped from the system: their pages are zero and cost nothing
// until written, and they go back as a whole when freed. (A heap block that the allocator
// reuses would have to be cleared in full, however little of it is used.) Under
// AddressSanitizer every block comes from its allocator, which watches the bounds.
#ifdef ZT_TABLE_ASAN
constexpr size_t kMappedBytes = size_t(-1);
#else
constexpr size_t kMappedBytes = size_t(256) << 10;
#endif
}  // namespace

void* allocateZeroed(size_t bytes) {
    if (bytes == 0) bytes = 1;
    if (bytes >= kMappedBytes) {
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) throw std::bad_alloc();
        return p;
    }
    void* p = std::calloc(1, bytes);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeZeroed(void* p, size_t bytes) {
    if (!p) return;
    if (bytes == 0) bytes = 1;
    if (bytes >= kMappedBytes) ::munmap(p, bytes);
    else std::free(p);
}

void* allocateUncleared(size_t bytes) {
    void* p = std::malloc(bytes ? bytes : 1);
    if (!p) throw std::bad_alloc();
    return p;
}

void freeUncleared(void* p) { std::free(p); }

}  // namespace zt
