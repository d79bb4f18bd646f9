// Reading the largest sample X files (text, binary, MSZIP-compressed binary) against the
// limits a reader cannot beat: reading the file's bytes into memory, for text also finding
// and converting every number, for the compressed file also inflating it; and the whole
// import against `assimp info` on the same file (a separate process, as a user runs it).
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "formats/x/x_file.h"
#include "formats/x/x_mesh.h"
#include "formats/x/x_scene.h"
#include "model/library.h"

namespace zt {
namespace {

using bench::fileBytes;

std::string corpus(const char* rel) { return bench::corpusPath(std::string("x/") + rel); }

// Reads the file anew in each iteration. The buffer lives outside the loop, so its memory can be
// reused, and after the loop it still holds the last read, whose size gives the byte rate.
void readBytes(benchmark::State& state, const char* rel) {
    const std::string path = corpus(rel);
    std::vector<uint8_t> bytes;
    for (auto _ : state) {
        // SkipWithError does not leave a range-based loop by itself, so the function has to return
        // here; the other benchmarks do the same.
        if (!readWholeFile(path, bytes)) { state.SkipWithError("sample file not found"); return; }
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The limit of a text reader: find every number and convert it.
void scanNumbers(benchmark::State& state, const char* rel) { bench::scanNumbers(state, fileBytes(corpus(rel))); }

// The limit for a compressed file: only the decompression is timed, over bytes fetched before the
// loop.
void inflateOnly(benchmark::State& state, const char* rel) {
    const std::vector<uint8_t>& bytes = fileBytes(corpus(rel));
    // The 16-byte file header and the 4-byte size after it must be present before bytes 16 to 19
    // are read; a file that was not found comes back empty and stops here too.
    if (bytes.size() < 20) { state.SkipWithError("sample file not found"); return; }
    // The size is little-endian: bytes 00 10 00 00 give 0x1000 = 4096. Each byte is widened to
    // unsigned before its shift, as a top byte of 128 or more shifted by 24 would not fit a signed
    // int.
    const uint32_t total = uint32_t(bytes[16]) | uint32_t(bytes[17]) << 8 | uint32_t(bytes[18]) << 16 | uint32_t(bytes[19]) << 24;
    std::vector<uint8_t> body;
    for (auto _ : state) {
        inflateMszip(std::span<const uint8_t>(bytes).subspan(20), total, body);
        benchmark::DoNotOptimize(body.data());
    }
}

// The loader over bytes already in memory.
void loadMesh(benchmark::State& state, const char* rel) {
    const std::vector<uint8_t>& bytes = fileBytes(corpus(rel));
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    XMesh mesh;
    for (auto _ : state) {
        if (!loadXMesh(bytes, mesh).ok()) { state.SkipWithError("the file did not load"); return; }
        benchmark::DoNotOptimize(mesh.meshes.data());
    }
    // Counted once after the timing, from the mesh the last iteration left, summed over its parts.
    size_t faces = 0;
    for (const XMeshPart& p : mesh.meshes) faces += p.faceCount();
    state.counters["faces"] = double(faces);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The scene made from a file's objects already loaded: frames, materials, skins, motions.
void sceneOnly(benchmark::State& state, const char* rel) {
    const std::vector<uint8_t>& bytes = fileBytes(corpus(rel));
    XMesh mesh;
    // Loaded once before the loop, so the timing holds neither parsing nor inflating.
    if (bytes.empty() || !loadXMesh(bytes, mesh).ok()) { state.SkipWithError("the file did not load"); return; }
    for (auto _ : state) {
        // A fresh scene and report for each iteration, so that nothing adds up from one to the
        // next.
        Scene scene;
        ReadReport report;
        sceneFromX(mesh, scene, report);
        benchmark::DoNotOptimize(scene.faces.data());
    }
}

// importX from the file: reading, loading, the scene and the import step.
void importFile(benchmark::State& state, const char* rel) {
    const std::string path = corpus(rel);
    // One library serves all iterations, each of which imports into slot 0 again. Any result but 1
    // counts as a failure.
    Library lib;
    for (auto _ : state) {
        if (importX(lib, 0, path) != 1) { state.SkipWithError("the file did not load"); return; }
        benchmark::DoNotOptimize(lib.table.model(0));
    }
}

// Times a whole process run through the shell, start-up included. The work is done in a child
// process, so it shows in the wall time and not in this process's CPU time.
void assimpInfo(benchmark::State& state, const char* rel) {
    if (std::system("command -v assimp >/dev/null 2>&1") != 0) { state.SkipWithError("assimp is not installed"); return; }
    // The single quotes keep a path with spaces in one piece, and the redirection keeps assimp's
    // output out of the benchmark's table.
    const std::string cmd = "assimp info '" + corpus(rel) + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) { state.SkipWithError("assimp failed"); return; }
}

// A generated text file of a wavy 708 x 708 grid (1 002 528 triangles, about 39 MB),
// written once into TMPDIR: the whole import against `assimp info` (goal: at most 0.1 of it).
const std::string& millionFaceFile() {
    // Generated once per process, on the first call from either benchmark that uses it. An empty
    // string means that the write failed, which the callers test for.
    static const std::string path = [] {
        const char* tmp = std::getenv("TMPDIR");
        const std::string p = std::string(tmp ? tmp : "/tmp") + "/bench_x_million.x";
        const int n = 708;
        // 708 cells a side need 709 points a side, so the count written is 709 * 709 = 502681.
        std::string t = "xof 0303txt 0032\nMesh {\n" + std::to_string((n + 1) * (n + 1)) + ";\n";
        char line[96];
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                const double x = double(i) / n, y = double(j) / n, z = 0.05 * std::sin(9 * x) * std::cos(7 * y);
                // Each number ends in its own semicolon; after that a comma separates vertices and
                // a second semicolon closes the list, so only the last corner of the grid gets
                // one.
                std::snprintf(line, sizeof line, "%f;%f;%f;%s\n", x, y, z, i == n && j == n ? ";" : ",");
                t += line;
            }
        t += std::to_string(2 * n * n) + ";\n";
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                // A row holds n + 1 = 709 points, so v + n + 1 is the point one row on. Cell 0
                // gives the triangles 0,1,710 and 0,710,709, which share the diagonal from 0 to
                // 710.
                const int v = j * (n + 1) + i;
                const bool last = i == n - 1 && j == n - 1;
                // Two faces go out at a time, and only the second can be the last of the list.
                // With six-digit indices the pair takes 50 characters, well inside the 96 of the
                // buffer.
                std::snprintf(line, sizeof line, "3;%d,%d,%d;,\n3;%d,%d,%d;%s\n", v, v + 1, v + n + 2, v, v + n + 2,
                              v + n + 1, last ? ";" : ",");
                t += line;
            }
        t += "}\n";
        return writeFileAtomic(p, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(t.data()), t.size())) ? p
                                                                                                      : std::string();
    }();
    return path;
}

void BM_XImport_1000000Faces(benchmark::State& state) {
    // Fetched before the loop, so generating the file is not part of the timing.
    const std::string& path = millionFaceFile();
    if (path.empty()) { state.SkipWithError("the generated file could not be written"); return; }
    Library lib;
    for (auto _ : state) {
        if (importX(lib, 0, path) != 1) { state.SkipWithError("the file did not load"); return; }
        benchmark::DoNotOptimize(lib.table.model(0));
    }
}

void BM_XAssimpInfo_1000000Faces(benchmark::State& state) {
    const std::string& path = millionFaceFile();
    if (path.empty() || std::system("command -v assimp >/dev/null 2>&1") != 0) {
        state.SkipWithError("assimp is not installed");
        return;
    }
    const std::string cmd = "assimp info '" + path + "' >/dev/null 2>&1";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) { state.SkipWithError("assimp failed"); return; }
}
// The iteration counts are fixed because one run is long, and because the library would otherwise
// choose the count by CPU time, which for assimp leaves out the child process and would ask for
// far too many runs.
BENCHMARK(BM_XImport_1000000Faces)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_XAssimpInfo_1000000Faces)->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr const char* kText = "large/ChessQueen.x";
constexpr const char* kTextBare = "large/knot.x";
constexpr const char* kBinary = "fromtruespace_bin32.x";
constexpr const char* kCompressed = "large/car2.x";
constexpr const char* kSkinned = "tiny/tiny.x";

// Registers fn under the name "fn/name", such as loadMesh/text_knot, so a filter on the second
// part picks out all the figures for one sample. The macro ends without a semicolon so that a line
// can chain a further setting such as Iterations(3).
#define X_BENCH(name, fn, file) BENCHMARK_CAPTURE(fn, name, file)->Unit(benchmark::kMillisecond)
X_BENCH(text_ChessQueen, readBytes, kText);
X_BENCH(text_ChessQueen, scanNumbers, kText);
X_BENCH(text_ChessQueen, loadMesh, kText);
X_BENCH(text_ChessQueen, sceneOnly, kText);
X_BENCH(text_ChessQueen, importFile, kText);
X_BENCH(text_ChessQueen, assimpInfo, kText)->Iterations(3);
X_BENCH(text_knot, readBytes, kTextBare);
X_BENCH(text_knot, scanNumbers, kTextBare);
X_BENCH(text_knot, loadMesh, kTextBare);
X_BENCH(text_knot, importFile, kTextBare);
X_BENCH(text_knot, assimpInfo, kTextBare)->Iterations(3);
// No number scan here: the numbers of a binary file are not written as text.
X_BENCH(binary_truespace, readBytes, kBinary);
X_BENCH(binary_truespace, loadMesh, kBinary);
X_BENCH(binary_truespace, importFile, kBinary);
X_BENCH(binary_truespace, assimpInfo, kBinary)->Iterations(3);
X_BENCH(compressed_car2, readBytes, kCompressed);
// The only sample with an inflate step, as inflateOnly expects a compressed body from byte 20 on.
X_BENCH(compressed_car2, inflateOnly, kCompressed);
X_BENCH(compressed_car2, loadMesh, kCompressed);
X_BENCH(compressed_car2, sceneOnly, kCompressed);
X_BENCH(compressed_car2, importFile, kCompressed);
X_BENCH(compressed_car2, assimpInfo, kCompressed)->Iterations(3);
X_BENCH(skinned_tiny, readBytes, kSkinned);
X_BENCH(skinned_tiny, scanNumbers, kSkinned);
X_BENCH(skinned_tiny, loadMesh, kSkinned);
X_BENCH(skinned_tiny, sceneOnly, kSkinned);
X_BENCH(skinned_tiny, importFile, kSkinned);
X_BENCH(skinned_tiny, assimpInfo, kSkinned)->Iterations(3);

}  // namespace
}  // namespace zt
