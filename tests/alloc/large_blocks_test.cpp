// The large-block allocator and the operator new that routes to it, in a program linked with
// that operator new as the programs are.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/large_blocks.h"
#include "model/model_table.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZT_NEW_ON_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZT_NEW_ON_SANITIZER_HEAP 1
#endif
#endif

namespace zt {
namespace {

#ifdef ZT_NEW_ON_SANITIZER_HEAP
constexpr bool kNewTakesBlocks = false;
#else
constexpr bool kNewTakesBlocks = true;
#endif

constexpr size_t kMB = size_t(1) << 20;
constexpr size_t kFrom = LargeBlocks::kLargeFrom;
constexpr size_t kGranule = LargeBlocks::kGranule;
constexpr int64_t kNeverSlow = INT64_MAX;  // huge pages however long their faults take

size_t residentPages(const void* p, size_t bytes) {
    const size_t page = size_t(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((bytes + page - 1) / page);
    EXPECT_EQ(::mincore(const_cast<void*>(p), bytes, in.data()), 0);
    size_t n = 0;
    for (unsigned char c : in) n += c & 1;
    return n;
}

// The flags of the mapping that holds `p` (VmFlags of /proc/self/smaps).
std::string mappingFlags(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        uintptr_t from = 0, to = 0;
        char perms[5] = {};
        if (std::sscanf(line.c_str(), "%zx-%zx %4s", &from, &to, perms) == 3)
            inside = at >= from && at < to;
        else if (inside && line.rfind("VmFlags:", 0) == 0)
            return line;
    }
    return {};
}

// Every form of operator new at sizes around the threshold and at every alignment: the large
// ones are blocks (aligned to the huge page) where the process's allocator gives them, the rest
// malloc's, each freed by its own delete.
TEST(LargeBlocks, OperatorNewRoutesLargeRequests) {
    LargeBlocks& blocks = LargeBlocks::process();
    void* first = ::operator new(kFrom);
    const bool served = blocks.owns(first);
    ::operator delete(first);
    EXPECT_EQ(served, kNewTakesBlocks && !LargeBlocks::freePagesGoToHost());
    enum Form { plain, array, nothrow, arrayNothrow, aligned, alignedArray, alignedNothrow };
    struct Case {
        size_t bytes;
        Form form;
        size_t align;
        bool large;
    };
    const Case cases[] = {
        {kFrom - 1, plain, 0, false},        {kFrom, plain, 0, true},
        {kFrom + 1, array, 0, true},         {3 * kGranule + 5, nothrow, 0, true},
        {kFrom - 1, arrayNothrow, 0, false}, {kFrom, arrayNothrow, 0, true},
        {100, aligned, 64, false},           {kFrom, aligned, 4096, true},
        {kFrom + 7, alignedArray, kGranule, true}, {kFrom, alignedNothrow, 2 * kGranule, false},
        {0, plain, 0, false},                {0, aligned, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("bytes " + std::to_string(c.bytes) + " form " + std::to_string(c.form) + " align " +
                     std::to_string(c.align));
        const std::align_val_t a{c.align};
        const bool giving = served && blocks.usage().hugePages;  // (off once huge pages proved slow)
        void* p = nullptr;
        switch (c.form) {
        case plain: p = ::operator new(c.bytes); break;
        case array: p = ::operator new[](c.bytes); break;
        case nothrow: p = ::operator new(c.bytes, std::nothrow); break;
        case arrayNothrow: p = ::operator new[](c.bytes, std::nothrow); break;
        case aligned: p = ::operator new(c.bytes, a); break;
        case alignedArray: p = ::operator new[](c.bytes, a); break;
        case alignedNothrow: p = ::operator new(c.bytes, a, std::nothrow); break;
        }
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(blocks.owns(p), c.large && giving);
        const size_t align = c.large && giving ? kGranule : std::max(c.align, alignof(std::max_align_t));
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u);
        if (c.bytes) {
            static_cast<volatile char*>(p)[0] = 1;
            static_cast<volatile char*>(p)[c.bytes - 1] = 2;
        }
        switch (c.form) {
#if __cpp_sized_deallocation
        case plain: ::operator delete(p, c.bytes); break;
        case arrayNothrow: ::operator delete[](p, c.bytes); break;
        case aligned: ::operator delete(p, c.bytes, a); break;
#else
        case plain: ::operator delete(p); break;
        case arrayNothrow: ::operator delete[](p); break;
        case aligned: ::operator delete(p, a); break;
#endif
        case array: ::operator delete[](p); break;
        case nothrow: ::operator delete(p, std::nothrow); break;
        case alignedArray: ::operator delete[](p, a); break;
        case alignedNothrow: ::operator delete(p, a, std::nothrow); break;
        }
    }
    EXPECT_EQ(blocks.usage().blocks, 0u);
    if (served) {
        EXPECT_GE(blocks.usage().reserved, size_t(64) << 20);
    }
    // A vector's storage, as the readers' tables are.
    const bool giving = served && blocks.usage().hugePages;
    std::vector<uint32_t> v(kFrom);
    EXPECT_EQ(blocks.owns(v.data()), giving);
    if (kNewTakesBlocks) {  // (the sanitizer reports a request past its limit as an error of its own)
        EXPECT_THROW((void)::operator new(size_t(-1) / 2), std::bad_alloc);
        EXPECT_EQ(::operator new(size_t(-1) / 2, std::nothrow), nullptr);
    }
}

// A record reserves large tables and key space that it writes as a model needs them: none of
// it is on huge pages, where the first write would make a whole 2 MB resident.
TEST(LargeBlocks, RecordTablesTakeNoBlocks) {
    const size_t before = LargeBlocks::process().usage().inUse;
    std::unique_ptr<Model3> m = createModel(SlotCapacity::full);
    EXPECT_EQ(LargeBlocks::process().usage().inUse, before);
}

// A freed block is kept warm up to the bound and given again, pages and contents as they were;
// past the bound the pages go back to the kernel and come back as zeros.
TEST(LargeBlocks, FreedBlocksAreReusedWithinTheBound) {
    auto blocks = std::make_unique<LargeBlocks>(64 * kMB, 8 * kMB, kNeverSlow);
    char* a = static_cast<char*>(blocks->allocate(6 * kMB));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % kGranule, 0u);
    EXPECT_NE(mappingFlags(a).find(" hg"), std::string::npos) << mappingFlags(a);  // advised as huge pages
    std::memset(a, 7, 6 * kMB);
    blocks->release(a);
    EXPECT_EQ(blocks->usage().kept, 6 * kMB);
    char* b = static_cast<char*>(blocks->allocate(3 * kMB + 1));  // the same pages, warm
    EXPECT_EQ(b, a);
    EXPECT_EQ(b[3 * kMB], 7);
    EXPECT_EQ(blocks->usage().kept, 2 * kMB);
    char* c = static_cast<char*>(blocks->allocate(kGranule));  // the rest of the kept range
    EXPECT_EQ(c, a + 4 * kMB);
    EXPECT_EQ(blocks->usage().kept, 0u);
    blocks->release(b);
    blocks->release(c);
    // 16 MB more, freed: 8 MB stay, the other 8 MB (and the top) go back.
    char* d = static_cast<char*>(blocks->allocate(16 * kMB));
    ASSERT_NE(d, nullptr);
    std::memset(d, 9, 16 * kMB);
    blocks->release(d);
    const LargeBlocks::Usage u = blocks->usage();
    EXPECT_EQ(u.kept, 8 * kMB);
    EXPECT_EQ(u.inUse, 0u);
    EXPECT_EQ(u.blocks, 0u);
    char* e = static_cast<char*>(blocks->allocate(24 * kMB));  // takes fresh space past the kept
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(residentPages(e + kGranule, 22 * kMB), 0u);  // (the first was timed as it faulted in)
    EXPECT_EQ(e[0] + e[24 * kMB - 1], 0);
    blocks->release(e);
    EXPECT_EQ(blocks->usage().kept, 8 * kMB);
}

// Where huge pages fault in slowly (here: every fault counts as slow), a block keeps only its
// probed first huge page; after two such blocks, no more are given, and nothing freed is kept.
TEST(LargeBlocks, SlowHugePagesTurnBlocksOff) {
    auto blocks = std::make_unique<LargeBlocks>(64 * kMB, 8 * kMB, 0);
    char* a = static_cast<char*>(blocks->allocate(6 * kMB));
    ASSERT_NE(a, nullptr);
    EXPECT_NE(mappingFlags(a).find(" hg"), std::string::npos) << mappingFlags(a);
    EXPECT_NE(mappingFlags(a + kGranule).find(" nh"), std::string::npos) << mappingFlags(a + kGranule);
    EXPECT_TRUE(blocks->usage().hugePages);
    void* b = blocks->allocate(4 * kMB);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(blocks->usage().hugePages);
    EXPECT_EQ(blocks->allocate(kFrom), nullptr);
    blocks->release(a);
    blocks->release(b);
    EXPECT_EQ(blocks->usage().kept, 0u);
    EXPECT_EQ(blocks->allocate(kFrom), nullptr);
}

// When the range is full, or blocks are all out, or no range can be reserved, allocate says so
// and operator new takes malloc's memory; freeing makes room again.
TEST(LargeBlocks, ExhaustionFallsBackToMalloc) {
    auto blocks = std::make_unique<LargeBlocks>(8 * kMB, 0, kNeverSlow);
    void* a = blocks->allocate(4 * kMB);
    void* b = blocks->allocate(3 * kMB);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(blocks->allocate(1), nullptr);
    EXPECT_EQ(blocks->allocate(size_t(-1)), nullptr);
    blocks->release(a);
    EXPECT_EQ(blocks->usage().kept, 0u);
    EXPECT_EQ(blocks->allocate(6 * kMB), nullptr);  // 4 MB free below, not 6
    void* c = blocks->allocate(4 * kMB);
    EXPECT_EQ(c, a);
    blocks->release(b);
    blocks->release(c);
    EXPECT_NE(blocks->allocate(8 * kMB), nullptr);

    // Every block of the process's allocator given out: operator new still serves.
    LargeBlocks& process = LargeBlocks::process();
    if (kNewTakesBlocks && process.usage().reserved && process.usage().hugePages) {
        std::vector<void*> held;
        while (process.usage().blocks < LargeBlocks::kMaxBlocks) held.push_back(process.allocate(kFrom));
        EXPECT_EQ(process.allocate(kFrom), nullptr);
        void* p = ::operator new(kFrom);
        EXPECT_FALSE(process.owns(p));
        static_cast<volatile char*>(p)[kFrom - 1] = 1;
        ::operator delete(p);
        for (void* h : held) process.release(h);
    }

    // No address space to reserve: limited to what the process has mapped already.
    EXPECT_EXIT(
        {
            std::ifstream statm("/proc/self/statm");
            size_t pages = 0;
            statm >> pages;
            rlimit limit{};
            ::getrlimit(RLIMIT_AS, &limit);
            limit.rlim_cur = pages * size_t(::sysconf(_SC_PAGESIZE));
            ::setrlimit(RLIMIT_AS, &limit);
            LargeBlocks refused(size_t(1) << 30, 0);
            const bool none = refused.allocate(kFrom) == nullptr && refused.usage().reserved == 0;
            std::_Exit(none ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Threads allocating and freeing at once, straight and through operator new, never share a
// block and leave nothing behind.
TEST(LargeBlocks, ManyThreadsAtOnce) {
    auto blocks = std::make_unique<LargeBlocks>(size_t(1) << 30, 32 * kMB, kNeverSlow);
    for (const bool throughNew : {false, true}) {
        SCOPED_TRACE(throughNew ? "operator new" : "allocate");
        std::vector<std::thread> threads;
        std::vector<int> failures(8, 0);
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&, t] {
                uint32_t seed = 12345u * uint32_t(t + 1);
                std::vector<std::pair<char*, size_t>> mine;
                for (int i = 0; i < 300; ++i) {
                    seed = seed * 1664525u + 1013904223u;
                    const size_t bytes = kFrom + (seed >> 8) % (6 * kMB);
                    char* p = static_cast<char*>(throughNew ? ::operator new(bytes) : blocks->allocate(bytes));
                    if (!p) {
                        ++failures[t];
                        continue;
                    }
                    p[0] = p[bytes - 1] = char(t);
                    mine.emplace_back(p, bytes);
                    if (mine.size() > 3 || (seed & 1)) {
                        auto [q, n] = mine.front();
                        if (q[0] != char(t) || q[n - 1] != char(t)) ++failures[t];
                        if (throughNew)
                            ::operator delete(q);
                        else
                            blocks->release(q);
                        mine.erase(mine.begin());
                    }
                }
                for (auto [q, n] : mine) {
                    if (q[0] != char(t) || q[n - 1] != char(t)) ++failures[t];
                    if (throughNew)
                        ::operator delete(q);
                    else
                        blocks->release(q);
                }
            });
        for (std::thread& t : threads) t.join();
        for (int f : failures) EXPECT_EQ(f, 0);
        const LargeBlocks::Usage u = throughNew ? LargeBlocks::process().usage() : blocks->usage();
        EXPECT_EQ(u.blocks, 0u);
        EXPECT_EQ(u.inUse, 0u);
        EXPECT_LE(u.kept, throughNew ? LargeBlocks::kDefaultKeep : 32 * kMB);
    }
}

}  // namespace
}  // namespace zt
