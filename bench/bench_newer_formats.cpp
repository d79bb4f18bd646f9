// The newer versions of the foreign formats against the limit a reader cannot beat: an LWO2
// object against copying its bytes, a Ver 1.1 MQO document against finding and converting every
// number, an .mqoz archive against unzipping its document alone.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <zip.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/lwo2_reader.h"
#include "formats/mqo_reader.h"
#include "formats/mqoz_archive.h"
#include "model/library.h"

namespace zt {
namespace {

using bench::parseOnly;
using bench::Parser;
using bench::scanNumbers;

using bench::fileBytes;

std::string corpus(const char* rel) { return bench::corpusPath(rel); }

// An LWO2 object at the record's capacity: 40000 points, 10000 quads on 250 surfaces, a TXUV
// map for every point.
const std::vector<uint8_t>& largeLwo2() {
    // Built on first use and kept for the whole process: the library may call a benchmark function
    // several times while it settles the iteration count, and two benchmarks share these bytes.
    static std::vector<uint8_t> bytes = [] {
        // The size field counts the data alone. After data of odd length a zero byte follows,
        // which keeps the next chunk on an even offset and is not counted: 5 bytes of data give a
        // size of 5 and take up 6.
        auto chunk = [](ByteWriter& w, const char* id, const ByteWriter& data) {
            w.text(std::string_view(id, 4));
            w.u32be(uint32_t(data.size()));
            w.raw(data.data(), data.size());
            if (data.size() % 2) w.u8(0);
        };
        // A name ends in a zero and is then padded to an even length, the terminator included:
        // "uv" takes 2 + 1 + 1 = 4 bytes, "layer" 5 + 1 = 6 without padding, and an empty name 2.
        auto name = [](ByteWriter& w, const std::string& s) {
            w.text(s);
            w.u8(0);
            if ((s.size() + 1) % 2) w.u8(0);
        };
        ByteWriter tags, layer, points, uv, polygons, ptag, body;
        for (int s = 0; s < 250; ++s) name(tags, "surface" + std::to_string(s));
        layer.u16be(0), layer.u16be(0), layer.f32be(0), layer.f32be(0), layer.f32be(0), name(layer, "layer");
        // The map's header is its type, the count of values per point and its name; the loop below
        // appends one entry per point, an index and two floats.
        uv.text("TXUV"), uv.u16be(2), name(uv, "uv");
        // The integer division gives the row and the remainder the column of a 200-wide grid:
        // point 39999 lies in column 199, row 199, with both texture coordinates at 0.995. Its
        // index still fits the 16-bit field.
        for (int i = 0; i < kMaxVertices; ++i) {
            points.f32be(float(i % 200)), points.f32be(float(i / 200)), points.f32be(float(i % 7) * 0.5f);
            uv.u16be(uint16_t(i)), uv.f32be(float(i % 200) / 200), uv.f32be(float(i / 200) / 200);
        }
        polygons.text("FACE");
        ptag.text("SURF");
        // Face f takes points 4f to 4f + 3, so no two faces share a point, and face 9999 ends on
        // point 39999, the last one.
        for (int f = 0; f < kMaxFaces; ++f) {
            polygons.u16be(4);
            for (int c = 0; c < 4; ++c) polygons.u16be(uint16_t(4 * f + c));
            // Forty consecutive faces share a surface: faces 0 to 39 get tag 0 and face 9999 gets
            // tag 249, the last name in TAGS.
            ptag.u16be(uint16_t(f)), ptag.u16be(uint16_t(f / 40));
        }
        // Each chunk follows what it refers to: VMAP and POLS hold indices into PNTS, and PTAG
        // pairs polygons of POLS with names of TAGS.
        chunk(body, "TAGS", tags), chunk(body, "LAYR", layer), chunk(body, "PNTS", points);
        chunk(body, "VMAP", uv), chunk(body, "POLS", polygons), chunk(body, "PTAG", ptag);
        for (int s = 0; s < 250; ++s) {
            ByteWriter surf;
            // A surface is tied to its tag by name, so this string has to equal the one written to
            // TAGS. The empty second name means that it has no parent surface.
            name(surf, "surface" + std::to_string(s)), name(surf, "");
            // The 14 bytes are three floats of colour (12) and a 16-bit envelope index (2), where
            // 0 stands for no envelope.
            surf.text("COLR"), surf.u16be(14), surf.f32be(float(s) / 250), surf.f32be(0.5f), surf.f32be(1), surf.u16be(0);
            chunk(body, "SURF", surf);
        }
        ByteWriter form;
        // The form's size includes the four bytes of "LWO2" but not the eight bytes of "FORM" and
        // the size itself.
        form.text("FORM"), form.u32be(uint32_t(body.size() + 4)), form.text("LWO2");
        form.raw(body.data(), body.size());
        return form.copy();
    }();
    return bytes;
}


void copyBytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    // Allocated before the timed loop, so that the limit holds the copy alone and no allocation.
    std::vector<uint8_t> copy(bytes.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::DoNotOptimize(copy.data());
        // Makes the compiler take the copied bytes as read, so it cannot drop the memcpy as a dead
        // store.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}


const char* kMqo11 = "mqo/refuse/cube/cube.mqo";  // Ver 1.1, with a thumbnail

// The Ver 1.1 sample zipped as the modeller zips it (deflate), with a texture beside it.
const std::vector<uint8_t>& sampleMqoz() {
    static std::vector<uint8_t> bytes = [] {
        const std::vector<uint8_t> doc = fileBytes(corpus(kMqo11));
        const std::vector<uint8_t> image = fileBytes(corpus("mqo/refuse/cube/check.png"));
        if (doc.empty()) return std::vector<uint8_t>();
        // The process id keeps two runs at the same time from writing the same archive.
        const std::string path = "/tmp/bench-mqoz-" + std::to_string(::getpid()) + ".zip";
        int error = 0;
        zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z) return std::vector<uint8_t>();
        // The last argument of zip_source_buffer leaves the buffer with the caller, and libzip
        // reads it only in zip_close, so doc and image must live until then. The document goes in
        // first, which makes it entry 0, the one the unzip benchmarks extract.
        zip_file_add(z, "cube.mqo", zip_source_buffer(z, doc.data(), doc.size(), 0), 0);
        zip_file_add(z, "check.png", zip_source_buffer(z, image.data(), image.size(), 0), 0);
        zip_close(z);
        std::vector<uint8_t> out = fileBytes(path);
        ::unlink(path.c_str());
        return out;
    }();
    return bytes;
}

void BM_Lwo2Parse_10000Faces(benchmark::State& s) { parseOnly(s, readLwo2Scene, largeLwo2()); }
void BM_Lwo2Limit_Memcpy_10000Faces(benchmark::State& s) { copyBytes(s, largeLwo2()); }
void BM_Lwo2Parse_Rifle(benchmark::State& s) {
    // Static, so that the file is fetched once however often the library calls this function.
    static const std::vector<uint8_t> b = fileBytes(corpus("lwo/refuse/rifle.lwo"));
    parseOnly(s, readLwo2Scene, b);
}
void BM_Lwo2Limit_Memcpy_Rifle(benchmark::State& s) {
    static const std::vector<uint8_t> b = fileBytes(corpus("lwo/refuse/rifle.lwo"));
    copyBytes(s, b);
}
void BM_Mqo11Parse(benchmark::State& s) {
    static const std::vector<uint8_t> b = fileBytes(corpus(kMqo11));
    parseOnly(s, readMqoScene, b);
}
void BM_Mqo11Limit_NumberScan(benchmark::State& s) {
    static const std::vector<uint8_t> b = fileBytes(corpus(kMqo11));
    scanNumbers(s, b);
}
void BM_MqozParse(benchmark::State& s) { parseOnly(s, readMqoScene, sampleMqoz()); }
void BM_MqozLimit_Unzip(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = sampleMqoz();
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    std::vector<uint8_t> doc;
    for (auto _ : state) {
        // Constructed inside the loop, so that opening the archive is timed along with the
        // extraction.
        ZipArchive zip(bytes);
        zip.extract(0, kMaxArchivedDocument, doc);
        benchmark::DoNotOptimize(doc.data());
    }
    // The rate is over the zipped size, not the size of the unpacked document.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// Unzipping the document and parsing it as a plain document: what the archive adds is the rest.
void BM_MqozLimit_UnzipThenParse(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = sampleMqoz();
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    std::vector<uint8_t> doc;
    for (auto _ : state) {
        ZipArchive zip(bytes);
        zip.extract(0, kMaxArchivedDocument, doc);
        Scene scene;
        ReadReport report;
        readMqoDocument(doc, "bench", scene, report, nullptr);
        benchmark::DoNotOptimize(scene.faces.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

BENCHMARK(BM_Lwo2Parse_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lwo2Limit_Memcpy_10000Faces)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lwo2Parse_Rifle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lwo2Limit_Memcpy_Rifle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mqo11Parse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Mqo11Limit_NumberScan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqozParse)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqozLimit_Unzip)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MqozLimit_UnzipThenParse)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zt
