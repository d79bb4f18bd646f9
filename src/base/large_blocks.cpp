#include "base/large_blocks.h"

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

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
    constexpr ProcessBlocks() : blocks(LargeBlocks::kDefaultReserve, LargeBlocks::kDefaultKeep,
                                       LargeBlocks::kSlowHugeFaultNs, true) {}
    ~ProcessBlocks() {}
};
constinit ProcessBlocks processBlocks;

}  // namespace

LargeBlocks& LargeBlocks::process() noexcept { return processBlocks.blocks; }

bool LargeBlocks::freePagesGoToHost() noexcept {
    // Runs inside operator new: plain calls only, nothing that allocates through it.
    if (::access("/sys/module/page_reporting/parameters/page_reporting_order", F_OK) != 0) return false;
    // A virtio balloon bound with its reporting feature (bit 5), or a Hyper-V balloon.
    constexpr const char* kVirtio = "/sys/bus/virtio/drivers/virtio_balloon";
    bool reporting = false;
    if (DIR* d = ::opendir(kVirtio)) {
        while (const dirent* e = ::readdir(d)) {
            if (std::strncmp(e->d_name, "virtio", 6) != 0) continue;
            char path[320], features[64] = {};
            std::snprintf(path, sizeof path, "%s/%s/features", kVirtio, e->d_name);
            const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
            if (fd < 0) continue;
            const ssize_t n = ::read(fd, features, sizeof features - 1);
            ::close(fd);
            if (n > 5 && features[5] == '1') reporting = true;
        }
        ::closedir(d);
    }
    if (DIR* d = ::opendir("/sys/bus/vmbus/drivers/hv_balloon")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.' && std::strchr(e->d_name, '-')) reporting = true;  // a bound device
        ::closedir(d);
    }
    return reporting;
}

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

void LargeBlocks::adviseLocked(uintptr_t start, size_t bytes, size_t wanted, bool fresh) noexcept {
    // Huge pages up to the granule nearest the request's end; a shorter tail stays on small
    // pages, so that at most half a huge page goes unused. (Without transparent huge pages
    // everything is on small pages, as malloc's.)
    size_t huge = hugePagesOff_ ? 0 : std::min(bytes, (wanted + kGranule / 2) / kGranule * kGranule);
    void* p = reinterpret_cast<void*>(start);
    if (huge && fresh) {
        // A fresh block's first huge page is timed as it faults in: where it costs more than the
        // small faults it saves (the kernel compacts memory for it, or a virtual machine's host
        // took the free page back and maps it again piece by piece), the rest of the block stays
        // on small pages, and once most probes were slow, later requests go to malloc, whose
        // heap reuses memory without a call to the kernel. The page probed is the block's first,
        // which its user writes first anyway.
        ::madvise(p, kGranule, MADV_HUGEPAGE);
        timespec from{}, to{};
        ::clock_gettime(CLOCK_MONOTONIC, &from);
        *static_cast<volatile char*>(p) = 0;  // fresh memory is zero already
        ::clock_gettime(CLOCK_MONOTONIC, &to);
        const int64_t ns = int64_t(to.tv_sec - from.tv_sec) * 1000000000 + (to.tv_nsec - from.tv_nsec);
        const bool slow = ns > slowHugeFaultNs_;
        slowProbes_ += slow;
        ++probes_;
        if (slowProbes_ >= kSlowProbesOff && 2 * slowProbes_ > probes_) hugePagesOff_ = true;
        if (slow) huge = kGranule;
        if (huge > kGranule) ::madvise(static_cast<char*>(p) + kGranule, huge - kGranule, MADV_HUGEPAGE);
    } else if (huge) {
        ::madvise(p, huge, MADV_HUGEPAGE);
    }
    if (huge < bytes) ::madvise(static_cast<char*>(p) + huge, bytes - huge, MADV_NOHUGEPAGE);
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
    if (!tried_) {
        if (askHost_ && freePagesGoToHost())
            tried_ = true;  // nothing reserved: every request goes to malloc
        else
            reserveLocked();
    }
    const size_t size = size_.load(std::memory_order_relaxed);
    if (size == 0 || usedCount_ == kMaxBlocks || hugePagesOff_) return nullptr;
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
    bool fresh = true;
    if (pick < freeCount_) {
        Range& r = free_[pick];
        start = r.start;
        fresh = !r.warm;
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
    adviseLocked(start, n, bytes, fresh);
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
    const size_t limit = hugePagesOff_ ? 0 : keepLimit_;
    const size_t keep = std::min(n, (limit - std::min(kept_, limit)) / kGranule * kGranule);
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
    return {size_.load(std::memory_order_relaxed), inUse_, kept_, usedCount_, !hugePagesOff_};
}

}  // namespace zt
