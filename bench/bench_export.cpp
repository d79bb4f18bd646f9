// Exporting a 10000-face textured model (one smooth group, a 256 x 256 PNG texture beside the
// model) to .glb, against writing the same model as ZTP.
// Goal: the .glb export takes at most 3 times as long as the ZTP save.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image_write.h>
#pragma GCC diagnostic pop

#include "bench_common.h"
#include "formats/export_scene.h"
#include "formats/open_model.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/obj_writer.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"
#include "image/image_pool.h"
#include "model/prepare.h"

namespace {

using namespace zt;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Fixture {
    Library lib;
    fs::path dir;
    Model3* m = nullptr;

    Fixture() {
        char name[] = "/tmp/zt-bench-export-XXXXXX";
        dir = ::mkdtemp(name) ? fs::path(name) : fs::temp_directory_path();
        // A 256 x 256 texture with some structure for the PNG encoder.
        std::vector<uint8_t> rgba(256 * 256 * 4);
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                uint8_t* p = &rgba[size_t(4 * (y * 256 + x))];
                p[0] = uint8_t(x), p[1] = uint8_t(y), p[2] = uint8_t(x ^ y), p[3] = 255;
            }
        stbi_write_png((dir / "skin.png").c_str(), 256, 256, 4, rgba.data(), 256 * 4);

        m = resetSlot(lib.table, 0, SlotCapacity::full);
        m->fileName.assign((dir / "bench.ztp").string());
        m->positionCount = m->normalCount = m->colourCount = m->uvCount = uint16_t(kMaxVertices);
        for (int i = 0; i < kMaxVertices; ++i) {
            const int q = i / 4, c = i % 4;
            const float x = float(q % 100) + (c == 1 || c == 2 ? 1.0f : 0.0f);
            const float y = float(q / 100) + (c >= 2 ? 1.0f : 0.0f);
            m->positions[size_t(i)] = {x, y, float((q * 7) % 5)};
            m->normals[size_t(i)] = {0, 0, -1};
            m->colours[size_t(i)] = {255, 255, 255, 255};
            m->uvs[size_t(i)] = {x / 100, y / 100};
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
        }
        m->textureCount = 2;
        m->textures[1].kind = 1;
        m->textures[1].name.assign("skin.png");
        m->groups[0].texture = 1;
        registerModelTexture(lib, 0, 1, "skin.png");
        prepareNormals(lib, *m);
    }
    ~Fixture() { fs::remove_all(dir); }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

double secondsOf(auto&& work) {
    const auto t0 = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void BM_WriteZtp(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string path = (f.dir / "out.ZTP").string();
    for (auto _ : state) benchmark::DoNotOptimize(writeZtp(f.m, path));
}
BENCHMARK(BM_WriteZtp)->Unit(benchmark::kMillisecond);

// The whole save (scene, texture read and checked, .glb bytes, temporary file, flush, rename),
// each iteration followed by a ZTP save of the same model, so that both see the same load:
// x_ztp_save is the ratio of the two medians.
void BM_WriteGlb(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string glb = (f.dir / "out.glb").string(), ztp = (f.dir / "out.ZTP").string();
    std::vector<double> glbTimes, ztpTimes;
    for (auto _ : state) {
        glbTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(writeGlb(f.lib, 0, glb)); }));
        state.PauseTiming();
        ztpTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(writeZtp(f.m, ztp)); }));
        state.ResumeTiming();
    }
    state.counters["x_ztp_save"] = median(glbTimes) / median(ztpTimes);
    state.counters["glb_MB"] = double(fs::file_size(glb)) / 1e6;
    state.counters["ztp_MB"] = double(fs::file_size(ztp)) / 1e6;
}
BENCHMARK(BM_WriteGlb)->Unit(benchmark::kMillisecond);

// The parts in memory: the scene (with the texture), then the .glb bytes.
void BM_BuildExportScene(benchmark::State& state) {
    Fixture& f = fixture();
    LibraryTextureSource textures(f.lib, 0);
    for (auto _ : state) {
        ExportScene s = buildExportScene(*f.m, &textures);
        benchmark::DoNotOptimize(s.meshes.data());
    }
}
BENCHMARK(BM_BuildExportScene)->Unit(benchmark::kMillisecond);

void BM_EncodeGlb(benchmark::State& state) {
    Fixture& f = fixture();
    LibraryTextureSource textures(f.lib, 0);
    const ExportScene s = buildExportScene(*f.m, &textures);
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        benchmark::DoNotOptimize(buildGlb(s, bytes));
    }
}
BENCHMARK(BM_EncodeGlb)->Unit(benchmark::kMillisecond);

void BM_WriteObj(benchmark::State& state) {
    Fixture& f = fixture();
    const std::string obj = (f.dir / "out.obj").string(), ztp = (f.dir / "out.ZTP").string();
    std::vector<double> objTimes, ztpTimes;
    for (auto _ : state) {
        objTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(writeObj(f.lib, 0, obj)); }));
        state.PauseTiming();
        ztpTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(writeZtp(f.m, ztp)); }));
        state.ResumeTiming();
    }
    state.counters["x_ztp_save"] = median(objTimes) / median(ztpTimes);
}
BENCHMARK(BM_WriteObj)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// A corpus model with seven 512 x 512 JPEG textures, opened and exported to .glb, against the
// same model opened and saved as ZTP (what `ztpconv buta.mqo buta.glb` and `... buta.ZTP` do,
// without the process start). Goal: x_ztp_save at most 3.
void BM_OpenAndExportTexturedCorpusModel(benchmark::State& state) {
    const std::string input = zt::bench::corpusPath("mqo/buta/buta.mqo");
    Fixture& f = fixture();
    const std::string glb = (f.dir / "buta.glb").string(), ztp = (f.dir / "buta.ZTP").string();
    Library lib;
    auto open = [&] {
        resetSlot(lib.table, 0, SlotCapacity::grown);
        return openModelFile(lib, 0, input);
    };
    if (!open()) {
        state.SkipWithError("corpus model mqo/buta/buta.mqo not found");
        return;
    }
    std::vector<double> glbTimes, ztpTimes;
    for (auto _ : state) {
        glbTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(open() && writeGlb(lib, 0, glb)); }));
        state.PauseTiming();
        ztpTimes.push_back(secondsOf([&] { benchmark::DoNotOptimize(open() && writeZtp(lib.table.model(0), ztp)); }));
        state.ResumeTiming();
    }
    state.counters["x_ztp_save"] = median(glbTimes) / median(ztpTimes);
    state.counters["glb_MB"] = double(fs::file_size(glb)) / 1e6;
}
BENCHMARK(BM_OpenAndExportTexturedCorpusModel)->Unit(benchmark::kMillisecond);

}  // namespace
