// Loading a 1024 x 1024 PNG texture against stb_image decoding the same file alone, decoding the
// samples' 1024 x 1024 TGA texture against stb_image and a copy (as it was decoded before),
// decoding DXT1 textures, and reading a 10000-face MX file against reading its bytes into memory.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "formats/mx_reader.h"
#include "formats/mx_writer.h"
#include "bench_common.h"
#include "image/image_decoder.h"
#include "image/image_pool.h"
#include "model/library.h"

#if ZT_HAVE_GL
#include "render/gl/egl_headless.h"
#endif

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#include <stb_image.h>
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb_image_write.h>

namespace zt {
namespace {

// A folder of this run's files, removed when the benchmarks end.
struct ScratchDir {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("zt_bench_" + std::to_string(::getpid()));
    ScratchDir() { std::filesystem::create_directories(path); }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

std::string scratch(const char* name) {
    static const ScratchDir dir;
    return (dir.path / name).string();
}

// A 1024 x 1024 RGBA PNG of smooth gradients with noise, as photographic textures compress.
const std::string& pngFile() {
    static const std::string path = [] {
        const int n = 1024;
        std::vector<uint8_t> rgba(size_t(n) * n * 4);
        uint32_t seed = 12345;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                seed = seed * 1664525u + 1013904223u;
                uint8_t* p = &rgba[(size_t(y) * n + size_t(x)) * 4];
                p[0] = uint8_t(x / 4 + (seed >> 28));
                p[1] = uint8_t(y / 4 + (seed >> 29));
                p[2] = uint8_t((x + y) / 8);
                p[3] = 255;
            }
        const std::string p = scratch("texture.png");
        stbi_write_png(p.c_str(), n, n, 4, rgba.data(), n * 4);
        return p;
    }();
    return path;
}

// A 10000-record MX file, every record a quad with its own corners.
const std::string& mxFile() {
    static const std::string path = [] {
        Library lib;
        Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
        for (int i = 0; i < kMaxVertices; ++i) {
            m.positions[size_t(i)] = {float(i % 200), float(i / 200), float(i % 7) * 0.5f};
            m.normals[size_t(i)] = {0, 1, 0};
            m.uvs[size_t(i)] = {float(i % 4) * 0.25f, 0.5f};
        }
        m.positionCount = m.normalCount = m.uvCount = kMaxVertices;
        for (int f = 0; f < kMaxFaces; ++f) {
            Face& face = m.faces[size_t(f)];
            face.kind = 1;
            face.cornerCount = 4;
            face.group = f % 8;
            for (int c = 0; c < 4; ++c) {
                const uint16_t v = uint16_t(4 * f + c);
                face.corners[size_t(c)] = Corner{v, v, 0, v};
            }
        }
        m.faceCount = kMaxFaces;
        m.groupCount = 8;
        std::vector<uint8_t> bytes;
        const float sizes[kMaxTextures][2] = {};
        buildMx(m, sizes, bytes);
        const std::string p = scratch("large.mx");
        writeFileAtomic(p, bytes);
        return p;
    }();
    return path;
}

void BM_PngBytesAndStbImage(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        readWholeFile(pngFile(), bytes);
        int w = 0, h = 0, c = 0;
        stbi_uc* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &c, 4);
        benchmark::DoNotOptimize(p);
        stbi_image_free(p);
    }
}
BENCHMARK(BM_PngBytesAndStbImage)->Unit(benchmark::kMillisecond);

const std::vector<uint8_t>& tgaBytes() { return bench::fileBytes(bench::corpusPath("x/large/car2_diff.tga")); }

void BM_TgaDecode(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tgaBytes();
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    for (auto _ : state) {
        RgbaImage image;
        if (!decodeImageBytes(bytes, image)) { state.SkipWithError("the file did not decode"); return; }
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
BENCHMARK(BM_TgaDecode)->Unit(benchmark::kMillisecond);

void BM_TgaStbImageAndCopy(benchmark::State& state) {
    const std::vector<uint8_t>& bytes = tgaBytes();
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    for (auto _ : state) {
        int w = 0, h = 0, c = 0;
        stbi_uc* p = stbi_load_from_memory(bytes.data(), int(bytes.size()), &w, &h, &c, 4);
        if (!p) { state.SkipWithError("the file did not decode"); return; }
        std::vector<uint8_t> rgba(p, p + size_t(w) * size_t(h) * 4);
        benchmark::DoNotOptimize(rgba.data());
        stbi_image_free(p);
    }
}
BENCHMARK(BM_TgaStbImageAndCopy)->Unit(benchmark::kMillisecond);

// A DXT1 texture of N x N with blocks of varied colours and indices, as a DDS file.
std::vector<uint8_t> dxt1File(uint32_t n) {
    std::vector<uint8_t> f(128 + size_t(n / 4) * (n / 4) * 8);
    const auto u32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) f[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    f[0] = 'D', f[1] = 'D', f[2] = 'S', f[3] = ' ';
    u32(4, 124), u32(8, 0x1007), u32(12, n), u32(16, n), u32(28, 1), u32(76, 32), u32(80, 4);
    f[84] = 'D', f[85] = 'X', f[86] = 'T', f[87] = '1';
    u32(108, 0x1000);
    for (size_t i = 128; i < f.size(); ++i) f[i] = uint8_t((i * 2654435761u) >> 13);
    return f;
}

// Decoding a DXT1 texture (the top level) into RGBA.
void BM_DdsDxt1Decode(benchmark::State& state) {
    const std::vector<uint8_t> bytes = dxt1File(uint32_t(state.range(0)));
    for (auto _ : state) {
        RgbaImage image;
        if (!decodeImageBytes(bytes, image)) { state.SkipWithError("the file did not decode"); return; }
        benchmark::DoNotOptimize(image.rgba.data());
    }
}
BENCHMARK(BM_DdsDxt1Decode)->Arg(256)->Arg(1024)->Unit(benchmark::kMillisecond);

void BM_PngTextureLoad(benchmark::State& state) {
    Library lib;
    DeviceHandle texture;
    ImageSize size;
    for (auto _ : state) {
        loadTextureImage(lib, texture, pngFile(), size);
        benchmark::DoNotOptimize(texture.get());
    }
}
BENCHMARK(BM_PngTextureLoad)->Unit(benchmark::kMillisecond);

#if ZT_HAVE_GL
// Uploading the loaded 1024 x 1024 texture to the OpenGL device with its point-sampled mipmap
// chain, as the first draw that binds it does.
void BM_PngTextureUploadGl(benchmark::State& state) {
    std::string error;
    std::unique_ptr<HeadlessGl> gl = HeadlessGl::create(64, 64, error);
    if (!gl) {
        state.SkipWithError(error.c_str());
        return;
    }
    Library lib;
    DeviceHandle texture;
    ImageSize size;
    loadTextureImage(lib, texture, pngFile(), size);
    const auto* memory = dynamic_cast<const MemoryTexture*>(texture.get());
    for (auto _ : state) {
        DeviceHandle onDevice =
            gl->device().createTexture(memory->width, memory->height, memory->rgba.data(), memory->levels);
        benchmark::DoNotOptimize(onDevice.get());
    }
}
BENCHMARK(BM_PngTextureUploadGl)->Unit(benchmark::kMillisecond);
#endif

void BM_MxFileBytes(benchmark::State& state) {
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        readWholeFile(mxFile(), bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_MxFileBytes)->Unit(benchmark::kMillisecond);

void BM_MxRead10000(benchmark::State& state) {
    Library lib;
    for (auto _ : state) {
        readMx(lib, 0, mxFile());
        benchmark::DoNotOptimize(lib.table.model(0)->faceCount);
    }
}
BENCHMARK(BM_MxRead10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zt

namespace zt {
namespace {

// The reader's parse alone into a scene (the import into the record is timed with the read).
void BM_MxParse10000(benchmark::State& state) {
    std::vector<uint8_t> bytes;
    readWholeFile(mxFile(), bytes);
    for (auto _ : state) {
        Scene scene;
        ReadReport report;
        readMxScene(bytes, mxFile(), scene, report);
        benchmark::DoNotOptimize(scene.faces.data());
    }
}
BENCHMARK(BM_MxParse10000)->Unit(benchmark::kMillisecond);

// What every reader pays before it parses: the reset of a pre-allocated record.
void BM_MxPreallocatedReset(benchmark::State& state) {
    Library lib;
    for (auto _ : state) {
        benchmark::DoNotOptimize(resetSlot(lib.table, 0, SlotCapacity::full));
    }
}
BENCHMARK(BM_MxPreallocatedReset)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zt
