// Large blocks on transparent huge pages. A model of a million faces builds tables of tens of
// megabytes; taken from the kernel page by page, every 4 KB of them costs a fault. Blocks from
// here are 2 MB-aligned pieces of one address range reserved at the first large allocation,
// advised as huge pages (one fault per 2 MB; a tail of less than half a huge page stays on small
// pages), and a freed block is kept, within a bound, for the next large allocation to reuse its
// pages warm. Only memory that is written whole belongs here: a reservation written in part
// would make every huge page it touches resident.
//
// The programs' operator new (base/global_new.cpp) serves requests of kLargeFrom bytes and more
// from the process's LargeBlocks and the rest from malloc; operator delete tells the two apart by
// the range (owns). Under the address sanitizer everything stays with the sanitizer's allocator.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace zt {

class LargeBlocks {
public:
    // Block alignment and granule: one huge page.
    static constexpr size_t kGranule = size_t(2) << 20;
    // Requests from this size are worth a block of their own (smaller ones would waste most of
    // the huge page they touch).
    static constexpr size_t kLargeFrom = size_t(2) << 20;
    static constexpr size_t kDefaultReserve = size_t(64) << 30;  // address space only
    static constexpr size_t kDefaultKeep = size_t(256) << 20;    // freed blocks kept warm
    static constexpr size_t kMaxBlocks = 1024;                    // blocks in use at once
    static constexpr size_t kMaxFreeRanges = 256;

    // A huge page that takes longer than this to fault in costs more than the 512 small faults
    // it replaces. The first of every fresh block is timed; once kSlowProbesOff and most of them
    // were slower, no more blocks are given (allocate returns null: malloc serves).
    static constexpr int64_t kSlowHugeFaultNs = 1000000;
    static constexpr int kSlowProbesOff = 2;

    // reserveBytes: the address range to take (rounded to the granule; a smaller range is tried
    // when the kernel refuses it); keepBytes: how much freed memory stays mapped for reuse;
    // askHost: whether to give nothing where freePagesGoToHost (the process's allocator does).
    constexpr LargeBlocks(size_t reserveBytes = kDefaultReserve, size_t keepBytes = kDefaultKeep,
                          int64_t slowHugeFaultNs = kSlowHugeFaultNs, bool askHost = false)
        : reserveWanted_(reserveBytes), keepLimit_(keepBytes), slowHugeFaultNs_(slowHugeFaultNs),
          askHost_(askHost) {}
    LargeBlocks(const LargeBlocks&) = delete;
    LargeBlocks& operator=(const LargeBlocks&) = delete;
    ~LargeBlocks();  // gives the range back; every block must have been released

    // A block of at least `bytes` bytes, aligned to kGranule, or null when the range is full,
    // the kernel refuses memory or no range could be reserved (the caller then uses malloc).
    void* allocate(size_t bytes) noexcept;
    // Whether `p` lies in this allocator's range (any address, also one it never gave).
    bool owns(const void* p) const noexcept {
        return reinterpret_cast<uintptr_t>(p) - base_.load(std::memory_order_acquire) <
               size_.load(std::memory_order_acquire);
    }
    // Releases a block from allocate (p must be one, as owns tells).
    void release(void* p) noexcept;

    struct Usage {
        size_t reserved = 0;  // the range's size, 0 before the first allocation or when refused
        size_t inUse = 0;     // bytes of the blocks given out
        size_t kept = 0;      // bytes freed and kept mapped for reuse
        size_t blocks = 0;
        bool hugePages = true;  // still given (false once huge pages proved slow here)
    };
    Usage usage() const noexcept;

    // The process's allocator, for operator new and the libraries given an allocator: never
    // destroyed, its range reserved at its first allocation.
    static LargeBlocks& process() noexcept;

    // Whether this system hands free memory back to a hypervisor (a balloon device's free page
    // reporting): every free 2 MB block is then given back, and a fresh huge page is mapped
    // again by the host piece by piece at its first touch, several times the cost of the small
    // faults it saves. The process's allocator then gives no blocks.
    static bool freePagesGoToHost() noexcept;

private:
    struct Range {
        uintptr_t start = 0;
        size_t bytes = 0;
        bool warm = false;  // pages still mapped (freed within the keep bound)
    };
    bool reserveLocked() noexcept;
    bool mapLocked(uintptr_t start, size_t bytes) noexcept;
    void adviseLocked(uintptr_t start, size_t bytes, size_t wanted, bool fresh) noexcept;
    void unmapLocked(uintptr_t start, size_t bytes) noexcept;
    void addFreeLocked(Range r) noexcept;

    size_t reserveWanted_;
    size_t keepLimit_;
    int64_t slowHugeFaultNs_;
    bool askHost_;
    int probes_ = 0;
    int slowProbes_ = 0;
    bool hugePagesOff_ = false;
    mutable std::mutex mutex_;
    std::atomic<uintptr_t> base_{0};
    std::atomic<size_t> size_{0};
    bool tried_ = false;
    size_t top_ = 0;   // offset of the first granule never given out
    size_t kept_ = 0;  // bytes of the warm free ranges
    size_t inUse_ = 0;
    size_t usedCount_ = 0;
    size_t freeCount_ = 0;
    std::array<Range, kMaxBlocks> used_{};
    std::array<Range, kMaxFreeRanges> free_{};  // sorted by start, neighbours of one kind merged
};

}  // namespace zt
