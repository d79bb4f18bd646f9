// What several benchmarks share: the sample files (path and bytes), the bare number scan that
// bounds a text reader, and a reader's parse alone into a record reset once.
#pragma once

#include <benchmark/benchmark.h>

#include <charconv>
#include <cstdlib>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "formats/scene.h"
#include "model/library.h"
#include "model/model_table.h"

namespace zt::bench {

// A file of the sample corpus: ZT_CORPUS_DIR from the environment, else the configured folder.
inline std::string corpusPath(const std::string& rel) {
    const char* e = std::getenv("ZT_CORPUS_DIR");
    return std::string(e && *e ? e : ZT_CORPUS_DIR) + "/" + rel;
}

// A file's bytes, read once per run (empty when it cannot be read).
inline const std::vector<uint8_t>& fileBytes(const std::string& path) {
    static std::vector<std::pair<std::string, std::vector<uint8_t>>> cache;
    for (auto& [p, b] : cache)
        if (p == path) return b;
    std::vector<uint8_t> b;
    readWholeFile(path, b);
    cache.emplace_back(path, std::move(b));
    return cache.back().second;
}

// The limit of a text reader: find every number and convert it.
inline void scanNumbers(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    const char* begin = reinterpret_cast<const char*>(bytes.data());
    const char* end = begin + bytes.size();
    for (auto _ : state) {
        double sum = 0;
        size_t count = 0;
        for (const char* p = begin; p < end;) {
            const char c = *p;
            const bool starts = (c >= '0' && c <= '9') ||
                                ((c == '-' || c == '.') && p + 1 < end && p[1] >= '0' && p[1] <= '9');
            if (!starts) { ++p; continue; }
            float v = 0;
            auto [next, ec] = std::from_chars(p, end, v);
            if (ec == std::errc()) { sum += double(v); ++count; }
            p = next > p ? next : p + 1;
        }
        benchmark::DoNotOptimize(sum);
        benchmark::DoNotOptimize(count);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

using Parser = bool (*)(Library&, Model3&, std::span<const uint8_t>, const std::string&);

// The reader's parse alone, into a record reset once (every read also resets the slot).
inline void parseOnly(benchmark::State& state, Parser parse, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    Library lib;
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    for (auto _ : state) {
        m.faceCount = 0;
        m.positionCount = m.colourCount = m.uvCount = 0;
        parse(lib, m, bytes, "bench");
        benchmark::DoNotOptimize(m.faceCount);
    }
    state.counters["faces"] = double(m.faceCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// A scene reader's parse alone, into a scene made afresh each run as the open path makes it.
inline void parseOnly(benchmark::State& state, SceneReader parse, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    size_t faces = 0;
    for (auto _ : state) {
        Scene scene;
        ReadReport report;
        parse(bytes, "bench", scene, report);
        faces = scene.faces.size();
        benchmark::DoNotOptimize(scene.faces.data());
    }
    state.counters["faces"] = double(faces);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

}  // namespace zt::bench
