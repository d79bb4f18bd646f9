// A large table written whole, as a reader fills one: from malloc (fresh pages every 4 KB,
// given back when freed), from fresh large blocks (huge pages) and from a freed block kept warm.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "base/large_blocks.h"

namespace {

constexpr size_t kTable = size_t(64) << 20;

void fill(void* p, size_t bytes) {
    std::memset(p, 1, bytes);
    benchmark::DoNotOptimize(p);
    benchmark::ClobberMemory();
}

void BM_TableFromMalloc(benchmark::State& state) {
    for (auto _ : state) {
        void* p = std::malloc(kTable);  // at this size its own mapping, unmapped by free
        fill(p, kTable);
        std::free(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTable));
}
BENCHMARK(BM_TableFromMalloc)->Unit(benchmark::kMillisecond);

void BM_TableFromFreshBlocks(benchmark::State& state) {
    zt::LargeBlocks blocks(size_t(1) << 30, 0);  // nothing kept: every block is fresh
    for (auto _ : state) {
        void* p = blocks.allocate(kTable);
        fill(p, kTable);
        blocks.release(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTable));
}
BENCHMARK(BM_TableFromFreshBlocks)->Unit(benchmark::kMillisecond);

void BM_TableFromWarmBlocks(benchmark::State& state) {
    zt::LargeBlocks blocks(size_t(1) << 30, kTable);
    blocks.release(blocks.allocate(kTable));
    for (auto _ : state) {
        void* p = blocks.allocate(kTable);
        fill(p, kTable);
        blocks.release(p);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kTable));
}
BENCHMARK(BM_TableFromWarmBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
