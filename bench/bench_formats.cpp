// Reading the largest sample file of each foreign format, against the limit a reader cannot
// beat (copying the bytes for the binary LWO, finding and converting every number for the
// text formats), and writing LWO for a full 10000-face model.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "formats/dxf_reader.h"
#include "formats/import_scene.h"
#include "formats/scene_fit.h"
#include "base/file_io.h"
#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "formats/mqo_reader.h"
#include "formats/rok_reader.h"
#include "model/library.h"

namespace zt {
namespace {

using bench::parseOnly;
using bench::Parser;
using bench::scanNumbers;

using bench::fileBytes;

std::string corpus(const char* rel) { return bench::corpusPath(rel); }

// A 10000-quad model: 40000 positions, one colour per 40 faces (250 surfaces).
Model3& fullModel(Library& lib) {
    // The record belongs to lib, so the returned reference is good only while lib lives.
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    // The points form a 200 x 200 grid with a small varying height: point 405 lies at (5, 2, 3).
    for (int i = 0; i < kMaxVertices; ++i) m.positions[size_t(i)] = {float(i % 200), float(i / 200), float(i % 7) * 0.5f};
    m.positionCount = kMaxVertices;
    for (int f = 0; f < kMaxFaces; ++f) {
        Face& face = m.faces[size_t(f)];
        face.kind = 1;
        face.cornerCount = 4;
        // Faces 0 to 39 take colour 0 and face 9999 takes colour 249. Corners are not shared
        // between faces, so the 10000 quads use the 40000 positions once each.
        for (int c = 0; c < 4; ++c) face.corners[size_t(c)] = Corner{uint16_t(4 * f + c), 0, uint16_t(f / 40), 0};
    }
    // Red differs for each of the 250 entries and stays below 256, so no two surfaces share a
    // colour.
    for (int c = 0; c < kMaxFaces / 40; ++c) m.colours[size_t(c)] = {float(c), float(255 - c), 7, 255};
    m.colourCount = kMaxFaces / 40;
    m.useVertexColours = 1;  // coloured by corner: 250 surfaces when saved
    m.faceCount = kMaxFaces;
    return m;
}

// A ROK text of 10000 quads over a 101 x 101 grid (no large ROK sample exists).
const std::vector<uint8_t>& largeRok() {
    // Built on the first call and kept, so the three benchmarks that use it read the same bytes
    // and the building stays outside their timed loops.
    static std::vector<uint8_t> bytes = [] {
        std::string t = "POINT\r\n";
        const int n = 101;
        for (int i = 0; i < n * n; ++i) {
            // A point takes eight lines: its number counted from 1, four zeros, then x, y and z.
            t += std::to_string(i + 1) + "\r\n0\r\n0\r\n0\r\n0\r\n";
            t += std::to_string(i % n) + ".25\r\n" + std::to_string(i / n) + ".5\r\n0.125\r\n";
        }
        t += "LINE0\r\n";
        int lines = 0;
        // The number of the line that leaves a point to the right and downwards, 0 where the grid
        // ends. Faces name lines rather than points, so the numbers must be remembered here.
        std::vector<int> right(size_t(n * n)), down(size_t(n * n));
        for (int i = 0; i < n * n; ++i) {
            if (i % n < n - 1) { t += std::to_string(i + 1) + "\r\n" + std::to_string(i + 2) + "\r\n0\r\n0\r\n"; right[size_t(i)] = ++lines; }
            if (i / n < n - 1) { t += std::to_string(i + 1) + "\r\n" + std::to_string(i + 1 + n) + "\r\n0\r\n0\r\n"; down[size_t(i)] = ++lines; }
        }
        t += "FACE0\r\n";
        int face = 0;
        for (int y = 0; y < n - 1; ++y)
            for (int x = 0; x < n - 1; ++x) {
                const int i = y * n + x;
                ++face;
                t += "4\r\n" + std::to_string(face % 14) + "\r\n" + std::to_string(face) + "\r\n";
                t += std::to_string(right[size_t(i)]) + "\r\n" + std::to_string(down[size_t(i + 1)]) + "\r\n" +
                     std::to_string(right[size_t(i + n)]) + "\r\n" + std::to_string(down[size_t(i)]) + "\r\n";
            }
        t += "END00\r\nPALC0\r\n13\r\n0\r\n";
        // Thirteen palette entries of seven numbers each, matching the count written just above.
        for (int e = 0; e < 13; ++e)
            for (int v = 0; v < 7; ++v) t += std::to_string(e * 10 + v) + "\r\n";
        t += "ENDP0\r\n";
        return std::vector<uint8_t>(t.begin(), t.end());
    }();
    return bytes;
}

// A DXF text of 10000 3DFACE entities written as drawing programs write them (group codes
// right-aligned in three columns, a layer, twelve corner coordinates).
const std::vector<uint8_t>& largeDxf() {
    static std::vector<uint8_t> bytes = [] {
        std::string t = "  0\nSECTION\n  2\nENTITIES\n";
        for (int f = 0; f < kMaxFaces; ++f) {
            t += "  0\n3DFACE\n  8\n0\n";
            for (int c = 0; c < 4; ++c) {
                const int i = 4 * f + c;
                // Group codes 10 to 13 carry the x of the four corners, 20 to 23 the y and 30 to
                // 33 the z; the third corner, c = 2, is written under 12, 22 and 32.
                t += " 1" + std::to_string(c) + "\n" + std::to_string(i % 200) + ".25\n";
                t += " 2" + std::to_string(c) + "\n" + std::to_string(i / 200) + ".5\n";
                t += " 3" + std::to_string(c) + "\n" + std::to_string(i % 7) + ".125\n";
            }
        }
        t += "  0\nENDSEC\n  0\nEOF\n";
        return std::vector<uint8_t>(t.begin(), t.end());
    }();
    return bytes;
}


using BytesReader = bool (*)(Library&, int, std::span<const uint8_t>, const std::string&);

// Times a reader's whole path into slot 0, where parseOnly stops at the parsed scene; the
// difference between the two is the cost of filling the record. One Library serves the whole run,
// and the faces counter shows what the last read left in the slot.
void readFromMemory(benchmark::State& state, BytesReader read, const std::vector<uint8_t>& bytes) {
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    Library lib;
    for (auto _ : state) {
        read(lib, 0, bytes, "bench");
        benchmark::DoNotOptimize(lib.table.model(0)->faceCount);
    }
    state.counters["faces"] = double(lib.table.model(0)->faceCount);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}


// Every read starts with resetting the slot to a full-capacity record; timed alone.
void BM_ResetPreallocatedSlot(benchmark::State& state) {
    Library lib;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resetSlot(lib.table, 0, SlotCapacity::full));
    }
}
BENCHMARK(BM_ResetPreallocatedSlot)->Unit(benchmark::kMicrosecond);

const char* kLwo = "lwo/box3-uv-layers.lwo";
const char* kMqo = "mqo/large/miku.mqo";
const char* kDxf = "dxf/large/sample_AC1015_ascii.dxf";

void BM_LwoParse_Corpus(benchmark::State& s) { parseOnly(s, readLwoScene, fileBytes(corpus(kLwo))); }
void BM_LwoRead_Corpus(benchmark::State& s) { readFromMemory(s, readLwoBytes, fileBytes(corpus(kLwo))); }
// The target buffer is allocated and zeroed before the loop, so its pages are already present and
// the copy alone is timed. The clobber keeps the compiler from dropping a copy whose result nobody
// reads.
void BM_LwoLimit_Memcpy_Corpus(benchmark::State& state) {
    const auto& bytes = fileBytes(corpus(kLwo));
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
// A full-capacity LWO (10000 quads, 40000 points), made by the writer.
const std::vector<uint8_t>& largeLwo() {
    // The bytes stand on their own once built, so the Library and its model can go at the end of
    // the lambda. The LWO read benchmarks for 10000 faces thus depend on what buildLwo writes.
    static std::vector<uint8_t> bytes = [] {
        Library lib;
        std::vector<uint8_t> out;
        buildLwo(fullModel(lib), out);
        return out;
    }();
    return bytes;
}
void BM_LwoParse_10000Faces(benchmark::State& s) { parseOnly(s, readLwoScene, largeLwo()); }
void BM_LwoRead_10000Faces(benchmark::State& s) { readFromMemory(s, readLwoBytes, largeLwo()); }
void BM_LwoLimit_Memcpy_10000Faces(benchmark::State& state) {
    const auto& bytes = largeLwo();
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
void BM_MqoParse(benchmark::State& s) { parseOnly(s, readMqoScene, fileBytes(corpus(kMqo))); }
void BM_MqoRead(benchmark::State& s) { readFromMemory(s, readMqoBytes, fileBytes(corpus(kMqo))); }
void BM_MqoLimit_NumberScan(benchmark::State& s) { scanNumbers(s, fileBytes(corpus(kMqo))); }
void BM_DxfParse(benchmark::State& s) { parseOnly(s, readDxfScene, fileBytes(corpus(kDxf))); }
void BM_DxfRead(benchmark::State& s) { readFromMemory(s, readDxfBytes, fileBytes(corpus(kDxf))); }
void BM_DxfLimit_NumberScan(benchmark::State& s) { scanNumbers(s, fileBytes(corpus(kDxf))); }
// Opens the file by path in each iteration, so it includes the file access that BM_DxfRead leaves
// out by taking bytes cached in memory.
void BM_DxfReadFile(benchmark::State& state) {
    Library lib;
    for (auto _ : state) benchmark::DoNotOptimize(readDxf(lib, 0, corpus(kDxf)));
}
void BM_DxfParse_10000Faces(benchmark::State& s) { parseOnly(s, readDxfScene, largeDxf()); }
void BM_DxfRead_10000Faces(benchmark::State& s) { readFromMemory(s, readDxfBytes, largeDxf()); }
void BM_DxfLimit_NumberScan_10000Faces(benchmark::State& s) { scanNumbers(s, largeDxf()); }
void BM_RokParse_10000Faces(benchmark::State& s) { parseOnly(s, readRokScene, largeRok()); }
// The sample with the most 3DFACE entities (572), for the comparison with other importers.
void BM_DxfReadFile_Rifle(benchmark::State& state) {
    Library lib;
    for (auto _ : state) benchmark::DoNotOptimize(readDxf(lib, 0, corpus("dxf/rifle.dxf")));
}
void BM_RokRead_10000Faces(benchmark::State& s) { readFromMemory(s, readRokBytes, largeRok()); }
void BM_RokLimit_NumberScan_10000Faces(benchmark::State& s) { scanNumbers(s, largeRok()); }
void BM_RokRead_Corpus(benchmark::State& s) { readFromMemory(s, readRokBytes, fileBytes(corpus("rok/defpallet.rok"))); }

// A closed wavy surface of 2 x around x along triangles (a grid wrapped both ways), textured,
// with a seam where the texture wraps: what a large model brings to the import.
Scene wavyTorus(int around, int along) {
    Scene s;
    // Both loops run one step past the end: the last row and column repeat the first positions but
    // carry texture coordinate 1 instead of 0. For 200 x 150 this gives 201 * 151 = 30351
    // vertices.
    for (int j = 0; j <= along; ++j)
        for (int i = 0; i <= around; ++i) {
            // The remainder makes the repeated column use angle 0 itself, not a rounded full turn,
            // so its positions equal the first column's exactly and the surface can be closed by
            // comparing positions.
            const float a = 6.2831853f * float(i % around) / float(around);
            const float b = 6.2831853f * float(j % along) / float(along);
            // Whole wave counts, 7 and 5, let the ripple meet itself at the wrap. The tube radius
            // stays within 0.9 to 1.1, well below the ring radius 3, so the surface does not cut
            // itself.
            const float r = 1.0f + 0.1f * std::sin(7.0f * a) * std::sin(5.0f * b);
            s.positions.push_back({(3 + r * std::cos(b)) * std::cos(a), (3 + r * std::cos(b)) * std::sin(a),
                                   r * std::sin(b)});
            s.uvs.push_back({float(i) / float(around), float(j) / float(along)});
        }
    // A single zero normal and a single white colour serve the whole scene; the corners below
    // refer to both by index 0.
    s.normals = {{0, 0, 0}};
    s.colours = {{255, 255, 255, 255}};
    s.groups.resize(1);
    const uint32_t row = uint32_t(around) + 1;
    for (int j = 0; j < along; ++j)
        for (int i = 0; i < around; ++i) {
            const uint32_t v = uint32_t(j) * row + uint32_t(i);
            // A cell is cut along the diagonal from v to v + 1 + row, both halves wound the same
            // way. With 200 around, row is 201 and the first cell gives (0, 1, 202) and (0, 202,
            // 201).
            for (const auto& t : {std::array<uint32_t, 3>{v, v + 1, v + 1 + row}, {v, v + 1 + row, v + row}}) {
                SceneFace f;
                f.cornerCount = 3;
                // Positions and texture coordinates were pushed in pairs, so one index serves
                // both.
                for (size_t k = 0; k < 3; ++k) f.corners[k] = {t[k], 0, 0, t[k]};
                s.faces.push_back(f);
            }
        }
    return s;
}

const Scene& largeTriangleScene() {
    static const Scene scene = wavyTorus(200, 150);  // 60000 triangles
    return scene;
}

// The simplification alone, 60000 triangles to the record's 10000 (the copy it works on is
// made outside the timing). Goal: under 50 ms.
void BM_Simplify_60000Triangles(benchmark::State& state) {
    ReadReport report;
    Scene s;
    for (auto _ : state) {
        state.PauseTiming();
        // simplifyScene reduces the scene in place, so a fresh copy is needed for each iteration.
        // Since s lives outside the loop, freeing or reusing the previous result's memory also
        // falls in the paused part.
        s = largeTriangleScene();
        state.ResumeTiming();
        simplifyScene(s, kMaxFaces, report);
        benchmark::DoNotOptimize(s.faces.data());
    }
    state.counters["faces"] = double(report.simplifiedTo);
    state.counters["error%"] = double(report.simplifiedError) * 100;
}

// A mid-size mesh, 46464 triangles (as many as the samples' largest X) to 10000, on one thread
// and on one a core: simplified in parts first, then as a whole.
void BM_Simplify_46000Triangles(benchmark::State& state) {
    // 176 * 132 cells of two triangles make the 46464. The scene is static so that the runs for
    // both thread settings start from one mesh, built once.
    static const Scene mid = wavyTorus(176, 132);
    ReadReport report;
    Scene s;
    for (auto _ : state) {
        state.PauseTiming();
        s = mid;
        state.ResumeTiming();
        // The benchmark's argument is the thread setting: 1 for one thread, 0 for one a core.
        simplifyScene(s, kMaxFaces, report, int(state.range(0)));
        benchmark::DoNotOptimize(s.faces.data());
    }
    state.counters["faces"] = double(report.simplifiedTo);
    state.counters["error%"] = double(report.simplifiedError) * 100;
}

// A million triangles to 10000 (simplified in parts first), on one thread and on one a core:
// the fitting's share of a million-face import.
void BM_Simplify_1000000Triangles(benchmark::State& state) {
    // 1000 * 500 cells of two triangles, with 1001 * 501 = 501501 vertices; once built, it stays
    // in memory until the process ends.
    static const Scene huge = wavyTorus(1000, 500);
    ReadReport report;
    Scene s;
    for (auto _ : state) {
        state.PauseTiming();
        s = huge;
        state.ResumeTiming();
        simplifyScene(s, kMaxFaces, report, int(state.range(0)));
        benchmark::DoNotOptimize(s.faces.data());
    }
    state.counters["faces"] = double(report.simplifiedTo);
    state.counters["error%"] = double(report.simplifiedError) * 100;
}

// The whole import of that scene: copy, fitting, the record, normals.
void BM_ImportSimplified_60000Triangles(benchmark::State& state) {
    Library lib;
    // Nothing is paused here, unlike in BM_Simplify_60000Triangles, so the gap between the two
    // results is what the import adds around the simplification.
    for (auto _ : state) benchmark::DoNotOptimize(importScene(lib, 0, largeTriangleScene(), "large.x"));
}

void BM_LwoBuild_10000Faces(benchmark::State& state) {
    Library lib;
    Model3& m = fullModel(lib);
    std::vector<uint8_t> out;
    for (auto _ : state) {
        buildLwo(m, out);
        benchmark::DoNotOptimize(out.data());
    }
    // Throughput is counted in bytes written, a size known only once buildLwo has run, hence
    // out.size() after the loop.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}
void BM_LwoWriteFile_10000Faces(benchmark::State& state) {
    Library lib;
    // The returned reference is not needed: writeLwo finds the model through lib and slot 0.
    fullModel(lib);
    const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench_formats.lwo";
    for (auto _ : state) benchmark::DoNotOptimize(writeLwo(lib, 0, path));
}

BENCHMARK(BM_LwoParse_Corpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoRead_Corpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoLimit_Memcpy_Corpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoParse_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoRead_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoLimit_Memcpy_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqoParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqoRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqoLimit_NumberScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfRead)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfLimit_NumberScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfReadFile)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfReadFile_Rifle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfParse_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfRead_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DxfLimit_NumberScan_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RokParse_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RokRead_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RokLimit_NumberScan_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RokRead_Corpus)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LwoBuild_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Simplify_60000Triangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Simplify_46000Triangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);
// A fixed count, because the untimed copy of a million triangles would otherwise be repeated for
// as many iterations as the library picks from the timed part alone.
BENCHMARK(BM_Simplify_1000000Triangles)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ImportSimplified_60000Triangles)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LwoWriteFile_10000Faces)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zt
