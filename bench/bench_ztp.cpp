// Reading and writing a large ZTP file (10000 quads, 40000 entries in each geometry table,
// 128 bones, 100 motion slots), against the speed of copying the file's bytes in memory.
// Goal: reading takes at most 4 times as long as the copy.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace {

using namespace zt;

std::vector<uint8_t> buildLargeFile() {
    ModelTable table;
    std::unique_ptr<Model3> m = createModel(SlotCapacity::full);
    m->positionCount = m->normalCount = m->colourCount = m->uvCount = uint16_t(kMaxVertices);
    for (int i = 0; i < kMaxVertices; ++i) {
        const float f = float(i);
        m->positions[size_t(i)] = {f, f * 0.5f, -f};
        m->normals[size_t(i)] = {0, 1, 0};
        m->colours[size_t(i)] = {f, 255 - f, 128, 255};
        m->uvs[size_t(i)] = {f / kMaxVertices, 1 - f / kMaxVertices};
        m->skinWeights[size_t(i)] = {int16_t(i % 128), int16_t((i + 1) % 128), 0.5f, 0};
    }
    m->faceCount = kMaxFaces;
    for (int q = 0; q < kMaxFaces; ++q) {
        Face& f = m->faces[size_t(q)];
        f.kind = 1;
        f.cornerCount = 4;
        for (int c = 0; c < 4; ++c) {
            const uint16_t v = uint16_t(4 * q + c);
            f.corners[size_t(c)] = {v, v, v, v};
        }
        f.group = 0;
    }
    m->motionCount = kMaxMotions;
    for (int i = 0; i < kMaxMotions; ++i) {
        m->motions[size_t(i)].used = 1;
        m->motions[size_t(i)].name.assign("motion " + std::to_string(i));
    }
    m->boneCount = kMaxBones;
    for (int b = 1; b < kMaxBones; ++b) m->bones[size_t(b)].parent = b - 1;
    return encodeZtp(*m);
}

const std::vector<uint8_t>& largeFile() {
    static const std::vector<uint8_t> bytes = buildLargeFile();
    return bytes;
}

// Seconds per copy of the file's bytes, the best of several rounds.
double copySeconds() {
    const std::vector<uint8_t>& src = largeFile();
    std::vector<uint8_t> dst(src.size());
    double best = 1e9;
    for (int round = 0; round < 50; ++round) {
        const auto t0 = std::chrono::steady_clock::now();
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

std::string tempFile() {
    char name[] = "/tmp/zt-bench-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0) ::close(fd);
    return name;
}

// Figures of a read or write loop against the copy: MB/s of both and time per pass / copy.
void reportAgainstCopy(benchmark::State& state, double copy, double seconds) {
    const double bytes = double(largeFile().size());
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.counters["file_MB"] = bytes / 1e6;
    state.counters["copy_MB/s"] = bytes / copy / 1e6;
    state.counters["x_copy"] = seconds / double(state.iterations()) / copy;
}

using Clock = std::chrono::steady_clock;
double since(Clock::time_point t0) {
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_CopyFileBytes(benchmark::State& state) {
    const std::vector<uint8_t>& src = largeFile();
    std::vector<uint8_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_CopyFileBytes);

// The whole dispatch on bytes in memory: fresh record, parsing, post-read steps.
void BM_ReadZtpFromMemory(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = largeFile();
    const double copy = copySeconds();
    Library lib;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        readZtpFromBytes(lib, 0, bytes, "bench.ztp");
        benchmark::DoNotOptimize(lib.table.model(0));
    }
    reportAgainstCopy(state, copy, since(t0));
}
BENCHMARK(BM_ReadZtpFromMemory)->Unit(benchmark::kMicrosecond);

// The parsing alone, into a record created beforehand (creating and freeing it untimed).
void BM_ParseZtp(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = largeFile();
    const double copy = copySeconds();
    Library lib;
    double seconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        std::unique_ptr<Model3> m = createModel(SlotCapacity::grown);
        state.ResumeTiming();
        const auto t0 = Clock::now();
        parseZtp(lib, *m, kZtpVersion, bytes, "bench.ztp");
        seconds += since(t0);
        state.PauseTiming();
        m.reset();
        state.ResumeTiming();
    }
    reportAgainstCopy(state, copy, seconds);
}
BENCHMARK(BM_ParseZtp)->Unit(benchmark::kMicrosecond);

// Reading the file from the page cache through the version dispatch.
void BM_ReadZtpFile(benchmark::State& state) {
    const std::string path = tempFile();
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(largeFile().data()), std::streamsize(largeFile().size()));
    }
    const double copy = copySeconds();
    Library lib;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        readZtp(lib, 0, kZtpVersion, path);
        benchmark::DoNotOptimize(lib.table.model(0));
    }
    reportAgainstCopy(state, copy, since(t0));
    ::unlink(path.c_str());
}
BENCHMARK(BM_ReadZtpFile)->Unit(benchmark::kMicrosecond);

// Building the file's bytes from the record.
void BM_EncodeZtp(benchmark::State& state) {
    Library lib;
    readZtpFromBytes(lib, 0, largeFile(), "bench.ztp");
    Model3* m = lib.table.model(0);
    const double copy = copySeconds();
    const auto t0 = Clock::now();
    for (auto _ : state) {
        std::vector<uint8_t> bytes = encodeZtp(*m);
        benchmark::DoNotOptimize(bytes.data());
    }
    reportAgainstCopy(state, copy, since(t0));
}
BENCHMARK(BM_EncodeZtp)->Unit(benchmark::kMicrosecond);

// Saving: bytes, temporary file, flush to disk, rename.
void BM_WriteZtpFile(benchmark::State& state) {
    Library lib;
    readZtpFromBytes(lib, 0, largeFile(), "bench.ztp");
    Model3* m = lib.table.model(0);
    const std::string path = tempFile();
    const double copy = copySeconds();
    const auto t0 = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(writeZtp(m, path));
    reportAgainstCopy(state, copy, since(t0));
    ::unlink(path.c_str());
}
BENCHMARK(BM_WriteZtpFile)->Unit(benchmark::kMillisecond);

}  // namespace
