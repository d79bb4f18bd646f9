// The programs' operator new and delete, every form: requests of LargeBlocks::kLargeFrom bytes
// and more take a block of the process's LargeBlocks (huge pages, reused warm), the rest and
// whatever it cannot give come from malloc. Linked into the executables only; a module that
// brings its own C++ runtime keeps that runtime's operators, and blocks of more than a few
// megabytes are never freed across that boundary. Under the sanitizers their allocator stays.
#include <cstdlib>
#include <new>

#include "base/large_blocks.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZT_KEEP_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZT_KEEP_SANITIZER_HEAP 1
#endif
#endif

#ifndef ZT_KEEP_SANITIZER_HEAP

namespace {

constexpr size_t kMallocAlign = alignof(std::max_align_t);

// malloc's (or posix_memalign's) memory, with the new-handler's turns before giving up.
void* fromHeap(size_t bytes, size_t align) noexcept {
    if (bytes == 0) bytes = 1;
    for (;;) {
        void* p = nullptr;
        if (align <= kMallocAlign)
            p = std::malloc(bytes);
        else if (::posix_memalign(&p, align, bytes) != 0)
            p = nullptr;
        if (p) return p;
        std::new_handler handler = std::get_new_handler();
        if (!handler) return nullptr;
        try {
            handler();
        } catch (...) {
            return nullptr;
        }
    }
}

void* take(size_t bytes, size_t align) noexcept {
    if (bytes >= zt::LargeBlocks::kLargeFrom && align <= zt::LargeBlocks::kGranule)
        if (void* p = zt::LargeBlocks::process().allocate(bytes)) return p;
    return fromHeap(bytes, align);
}

void* takeOrThrow(size_t bytes, size_t align) {
    if (void* p = take(bytes, align)) return p;
    throw std::bad_alloc();
}

void give(void* p) noexcept {
    if (!p) return;
    zt::LargeBlocks& blocks = zt::LargeBlocks::process();
    if (blocks.owns(p))
        blocks.release(p);
    else
        std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return takeOrThrow(n, kMallocAlign); }
void* operator new[](std::size_t n) { return takeOrThrow(n, kMallocAlign); }
void* operator new(std::size_t n, std::align_val_t a) { return takeOrThrow(n, size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a) { return takeOrThrow(n, size_t(a)); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return take(n, kMallocAlign); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return take(n, kMallocAlign); }
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, size_t(a)); }
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept { return take(n, size_t(a)); }

void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }
void operator delete(void* p, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { give(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { give(p); }

#endif
