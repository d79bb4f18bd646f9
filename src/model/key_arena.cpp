/*
 * Hands out key memory by bumping a pointer through chunks, and lets a set of key lists read as
 * one shared list until written. An allocation moves next_ towards end_ in the newest chunk, and a
 * chunk is added when the rest is too small. Freed blocks are not reused until rewind, which
 * starts again behind the header of the largest chunk. assignShared stores just a pointer and a
 * count; own copies the shared list into one slot, and ownAll does so for the slots still pending.
 */
#include <algorithm>
#include <cstdint>
#include <new>

#include "model/model3.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZT_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_ARENA_ASAN 1
#endif
#endif

#ifdef ZT_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace zt {

namespace {

constexpr size_t kChunkAlign = alignof(std::max_align_t);
constexpr size_t kLargestGrowth = size_t(16) << 20;  // chunks double up to this size
#ifdef ZT_ARENA_ASAN
// Poisoned gap after every block, so that overruns between key lists are still caught.
constexpr size_t kRedZone = 16;
void poison(void* p, size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(void* p, size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
constexpr size_t kRedZone = 0;
void poison(void*, size_t) {}
void unpoison(void*, size_t) {}
#endif

}  // namespace

struct KeyArena::Chunk {
    Chunk* next;
    size_t size;  // bytes including this header
};

namespace {
// Rounded up so that the first block behind the header is aligned to kChunkAlign: 8 + 8 bytes at
// an alignment of 16 give 16.
constexpr size_t kHeader = (sizeof(void*) + sizeof(size_t) + kChunkAlign - 1) / kChunkAlign * kChunkAlign;
}

KeyArena::~KeyArena() {
    while (chunks_) {
        Chunk* c = chunks_;
        chunks_ = c->next;
        unpoison(c, c->size);
        ::operator delete(static_cast<void*>(c), c->size, std::align_val_t(kChunkAlign));
    }
}

void KeyArena::rewind() {
    Chunk* keep = nullptr;
    for (Chunk* c = chunks_; c;) {
        Chunk* next = c->next;
        Chunk* drop = c;
        // The first chunk is kept and drop becomes null; a later, larger chunk takes its place and
        // the former one is freed. Sizes 64, 256, 128 free 64, then 128.
        if (!keep || c->size > keep->size) std::swap(keep, drop);
        if (drop) {
            unpoison(drop, drop->size);
            ::operator delete(static_cast<void*>(drop), drop->size, std::align_val_t(kChunkAlign));
        }
        c = next;
    }
    chunks_ = keep;
    nextChunkSize_ = size_t(64) << 10;
    if (!keep) {
        next_ = end_ = nullptr;
        reserved_ = 0;
        return;
    }
    keep->next = nullptr;
    reserved_ = keep->size;
    next_ = reinterpret_cast<char*>(keep) + kHeader;
    end_ = reinterpret_cast<char*>(keep) + keep->size;
    poison(next_, size_t(end_ - next_));
}

void KeyArena::addChunk(size_t bytes) {
    if (bytes > SIZE_MAX / 4) throw std::bad_alloc();
    const size_t size = kHeader + bytes;
    // Not written here: a large reservation costs only the pages the key lists use.
    void* raw = ::operator new(size, std::align_val_t(kChunkAlign));
    Chunk* c = static_cast<Chunk*>(raw);
    c->next = chunks_;
    c->size = size;
    chunks_ = c;
    reserved_ += size;
    // The unused tail of the former chunk is given up here.
    next_ = static_cast<char*>(raw) + kHeader;
    end_ = static_cast<char*>(raw) + size;
    poison(next_, bytes);
}

void KeyArena::reserve(size_t bytes, size_t blocks) {
    if (blocks > SIZE_MAX / 64 || bytes > SIZE_MAX / 4) throw std::bad_alloc();
    // Allows for the worst padding and the gap of each block: two blocks at an alignment of 16
    // without gaps need 30 bytes more.
    const size_t need = bytes + blocks * (kChunkAlign - 1 + kRedZone);
    if (size_t(end_ - next_) >= need) return;
    addChunk(need);
}

void* KeyArena::do_allocate(size_t bytes, size_t alignment) {
    if (alignment > kChunkAlign || bytes > SIZE_MAX / 4) throw std::bad_alloc();
    const auto fits = [&]() -> char* {
        if (!next_) return nullptr;
        const uintptr_t at = (reinterpret_cast<uintptr_t>(next_) + alignment - 1) & ~uintptr_t(alignment - 1);
        const size_t pad = size_t(at - reinterpret_cast<uintptr_t>(next_));
        const size_t left = size_t(end_ - next_);
        // The pad is compared first, since left - pad would wrap if it were larger.
        return pad <= left && left - pad >= bytes + kRedZone ? next_ + pad : nullptr;
    };
    char* p = fits();
    if (!p) {
        // Adding the alignment leaves room for the padding, so the second fits() succeeds.
        addChunk(std::max(bytes + kRedZone + alignment, nextChunkSize_));
        nextChunkSize_ = std::min(nextChunkSize_ * 2, kLargestGrowth);
        p = fits();
    }
    next_ = p + bytes + kRedZone;
    unpoison(p, bytes);
    return p;
}

void KeyArena::do_deallocate(void* p, size_t bytes, size_t) {
    // The bytes stay in their chunk until the arena goes; poisoned so late use is caught.
    poison(p, bytes);
}

}  // namespace zt

namespace zt {

void KeyLists::assignShared(size_t n, const KeyList& shared) {
    dropShared();
    lists_.clear();
    // pendingLists_ has kMaxMotions bits, so further lists could not be marked.
    n = std::min(n, size_t(kMaxMotions));
    if (n == 0) return;
    shared_ = &shared;
    sharedCount_ = n;
}

// List `i` (still reading as the shared list) gets its own copy; the table of lists is made
// on the first such write.
void KeyLists::own(size_t i) {
    if (!tableMade_) {
        lists_.clear();
        lists_.resize(sharedCount_);
        pendingLists_.reset();
        for (size_t j = 0; j < sharedCount_; ++j) pendingLists_.set(j);
        tableMade_ = true;
    }
    KeyList& list = lists_[i];
    list.count = shared_->count;
    list.capacity = shared_->capacity;
    list.keys.assign(shared_->keys.begin(), shared_->keys.end());
    pendingLists_.reset(i);
    // Until the last copy is made shared_ must stay set, as the other pending lists read through
    // it.
    if (pendingLists_.none()) dropShared();
}

void KeyLists::ownAll() {
    if (!shared_) return;
    const size_t n = size();
    for (size_t i = 0; i < n && shared_; ++i)
        if (pending(i)) own(i);
}

}  // namespace zt
