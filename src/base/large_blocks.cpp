#include "base/large_blocks.h"

#include <algorithm>

#include <sys/mman.h>

namespace zt {

namespace {

constexpr size_t roundToGranule(size_t bytes) {
    return (bytes + LargeBlocks::kGranule - 1) / LargeBlocks::kGranule * LargeBlocks::kGranule;
}

// The smallest range worth reserving when the kernel refuses a larger one.
constexpr size_t kSmallestReserve = size_t(64) << 20;

// The process's allocator: constant-initialised, so that it is there before any constructor
// runs, and never destroyed, since blocks are freed until the very end.
union ProcessBlocks {
    LargeBlocks blocks;
    constexpr ProcessBlocks() : blocks() {}
    ~ProcessBlocks() {}
};
constinit ProcessBlocks processBlocks;

}  // namespace

LargeBlocks& LargeBlocks::process() noexcept { return processBlocks.blocks; }

LargeBlocks::~LargeBlocks() {
    if (const size_t size = size_.load()) ::munmap(reinterpret_cast<void*>(base_.load()), size);
}

bool LargeBlocks::reserveLocked() noexcept {
    tried_ = true;
    // Address space only: no access and no commitment until a block is mapped in it.
    for (size_t size = roundToGranule(std::max(reserveWanted_, kGranule));; size = roundToGranule(size / 2)) {
        void* p = ::mmap(nullptr, size + kGranule, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p != MAP_FAILED) {
            const uintptr_t from = reinterpret_cast<uintptr_t>(p);
            const uintptr_t base = roundToGranule(from);
            if (base > from) ::munmap(p, base - from);
            if (const size_t tail = from + kGranule - base) ::munmap(reinterpret_cast<void*>(base + size), tail);
            base_.store(base, std::memory_order_release);
            size_.store(size, std::memory_order_release);
            return true;
        }
        if (size <= std::min(reserveWanted_, kSmallestReserve)) return false;
    }
}

bool LargeBlocks::mapLocked(uintptr_t start, size_t bytes) noexcept {
    return ::mprotect(reinterpret_cast<void*>(start), bytes, PROT_READ | PROT_WRITE) == 0;
}

void LargeBlocks::adviseLocked(uintptr_t start, size_t bytes, size_t wanted) noexcept {
    // Huge pages up to the granule nearest the request's end; a shorter tail stays on small
    // pages, so that at most half a huge page goes unused. (Without transparent huge pages
    // everything is on small pages, as malloc's.)
    const size_t huge = std::min(bytes, (wanted + kGranule / 2) / kGranule * kGranule);
    if (huge) ::madvise(reinterpret_cast<void*>(start), huge, MADV_HUGEPAGE);
    if (huge < bytes) ::madvise(reinterpret_cast<void*>(start + huge), bytes - huge, MADV_NOHUGEPAGE);
}

void LargeBlocks::unmapLocked(uintptr_t start, size_t bytes) noexcept {
    // A fresh reservation in its place gives the pages (and their commitment) back at once.
    void* p = reinterpret_cast<void*>(start);
    if (::mmap(p, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_FIXED, -1, 0) == MAP_FAILED)
        ::madvise(p, bytes, MADV_DONTNEED);
}

void* LargeBlocks::allocate(size_t bytes) noexcept {
    if (bytes == 0 || bytes > size_t(-1) / 2) return nullptr;
    const size_t n = roundToGranule(bytes);
    std::lock_guard lock(mutex_);
    if (!tried_) reserveLocked();
    const size_t size = size_.load(std::memory_order_relaxed);
    if (size == 0 || usedCount_ == kMaxBlocks) return nullptr;
    // The tightest warm range that fits (its pages are already there), else the tightest cold
    // one, else fresh space at the top.
    size_t pick = freeCount_;
    for (size_t i = 0; i < freeCount_; ++i) {
        const Range& r = free_[i];
        if (r.bytes < n) continue;
        if (pick == freeCount_ || (r.warm && !free_[pick].warm) ||
            (r.warm == free_[pick].warm && r.bytes < free_[pick].bytes))
            pick = i;
    }
    uintptr_t start = 0;
    if (pick < freeCount_) {
        Range& r = free_[pick];
        start = r.start;
        if (r.warm)
            kept_ -= n;
        else if (!mapLocked(start, n))
            return nullptr;
        if (r.bytes == n) {
            std::copy(free_.begin() + pick + 1, free_.begin() + freeCount_, free_.begin() + pick);
            --freeCount_;
        } else {
            r.start += n;
            r.bytes -= n;
        }
    } else {
        if (n > size - top_) return nullptr;
        start = base_.load(std::memory_order_relaxed) + top_;
        if (!mapLocked(start, n)) return nullptr;
        top_ += n;
    }
    adviseLocked(start, n, bytes);
    used_[usedCount_++] = {start, n, true};
    inUse_ += n;
    return reinterpret_cast<void*>(start);
}

void LargeBlocks::release(void* p) noexcept {
    const uintptr_t start = reinterpret_cast<uintptr_t>(p);
    std::lock_guard lock(mutex_);
    size_t i = 0;
    while (i < usedCount_ && used_[i].start != start) ++i;
    if (i == usedCount_) return;  // not a block given out
    const size_t n = used_[i].bytes;
    used_[i] = used_[--usedCount_];
    inUse_ -= n;
    // Kept warm up to the bound; what passes it goes back to the kernel.
    const size_t keep = std::min(n, (keepLimit_ - std::min(kept_, keepLimit_)) / kGranule * kGranule);
    if (keep) addFreeLocked({start, keep, true});
    if (keep < n) {
        unmapLocked(start + keep, n - keep);
        addFreeLocked({start + keep, n - keep, false});
    }
}

void LargeBlocks::addFreeLocked(Range r) noexcept {
    const uintptr_t base = base_.load(std::memory_order_relaxed);
    if (!r.warm && r.start + r.bytes == base + top_) {
        // Cold space at the top is the top's again, with the cold range below it.
        top_ -= r.bytes;
        if (freeCount_ && !free_[freeCount_ - 1].warm &&
            free_[freeCount_ - 1].start + free_[freeCount_ - 1].bytes == base + top_) {
            top_ -= free_[freeCount_ - 1].bytes;
            --freeCount_;
        }
        return;
    }
    size_t at = 0;
    while (at < freeCount_ && free_[at].start < r.start) ++at;
    const bool joinsBefore = at > 0 && free_[at - 1].warm == r.warm && free_[at - 1].start + free_[at - 1].bytes == r.start;
    const bool joinsAfter = at < freeCount_ && free_[at].warm == r.warm && r.start + r.bytes == free_[at].start;
    if (!joinsBefore && !joinsAfter && freeCount_ == kMaxFreeRanges) {
        // No room to note it: its pages go back, its address space stays unused.
        if (r.warm) unmapLocked(r.start, r.bytes);
        return;
    }
    if (r.warm) kept_ += r.bytes;
    if (joinsBefore && joinsAfter) {
        free_[at - 1].bytes += r.bytes + free_[at].bytes;
        std::copy(free_.begin() + at + 1, free_.begin() + freeCount_, free_.begin() + at);
        --freeCount_;
    } else if (joinsBefore) {
        free_[at - 1].bytes += r.bytes;
    } else if (joinsAfter) {
        free_[at].start = r.start;
        free_[at].bytes += r.bytes;
    } else {
        std::copy_backward(free_.begin() + at, free_.begin() + freeCount_, free_.begin() + freeCount_ + 1);
        free_[at] = r;
        ++freeCount_;
    }
}

LargeBlocks::Usage LargeBlocks::usage() const noexcept {
    std::lock_guard lock(mutex_);
    return {size_.load(std::memory_order_relaxed), inUse_, kept_, usedCount_};
}

}  // namespace zt
