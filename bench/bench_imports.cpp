// glTF and binary FBX samples: the reader's parse into a scene alone, and the whole read of the
// file into the record (the import step included) as `ztpconv info` does it, with texture sizes
// only.
#include <benchmark/benchmark.h>

#include "bench_common.h"

#include <string>

#include "formats/fbx_reader.h"
#include "formats/gltf/gltf_reader.h"
#include "formats/import_scene.h"
#include "model/library.h"

namespace zt {
namespace {

using bench::fileBytes;
using bench::parseOnly;

std::string corpus(const char* rel) { return bench::corpusPath(rel); }

// A file's scene read, with the file's own path (a .gltf finds its .bin and images by it).
void parseFile(benchmark::State& state, SceneReader read, const char* rel) {
    const std::string path = corpus(rel);
    const std::vector<uint8_t>& bytes = fileBytes(path);
    if (bytes.empty()) { state.SkipWithError("sample file not found"); return; }
    size_t faces = 0;
    for (auto _ : state) {
        Scene scene;
        ReadReport report;
        read(bytes, path, scene, report);
        faces = scene.faces.size();
        benchmark::DoNotOptimize(scene.faces.data());
    }
    state.counters["faces"] = double(faces);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

// The file into slot 0 as `ztpconv info` reads it.
void readFile(benchmark::State& state, SceneReader read, const char* rel) {
    const std::string path = corpus(rel);
    if (fileBytes(path).empty()) { state.SkipWithError("sample file not found"); return; }
    for (auto _ : state) {
        Library lib;
        lib.textureSizesOnly = true;
        benchmark::DoNotOptimize(readSceneFile(lib, 0, path, read));
    }
}

constexpr const char* kEngine = "import/gltf/large/2CylinderEngine.glb";
constexpr const char* kBoxGlb = "import/gltf/BoxTextured.glb";
constexpr const char* kBoxGltf = "import/gltf/BoxTextured/BoxTextured.gltf";
constexpr const char* kSkin = "import/gltf/simple_skin.gltf";
constexpr const char* kFbxAnimated = "import/fbx/animation_with_skeleton.fbx";
constexpr const char* kFbxSpider = "import/fbx/spider.fbx";

void BM_GltfParse_Engine(benchmark::State& s) { parseFile(s, readGltfScene, kEngine); }
void BM_GltfRead_Engine(benchmark::State& s) { readFile(s, readGltfScene, kEngine); }
void BM_GltfParse_BoxGlb(benchmark::State& s) { parseFile(s, readGltfScene, kBoxGlb); }
void BM_GltfRead_BoxGlb(benchmark::State& s) { readFile(s, readGltfScene, kBoxGlb); }
void BM_GltfRead_BoxGltf(benchmark::State& s) { readFile(s, readGltfScene, kBoxGltf); }
void BM_GltfRead_Skin(benchmark::State& s) { readFile(s, readGltfScene, kSkin); }
void BM_FbxParse_Animated(benchmark::State& s) { parseFile(s, readFbxScene, kFbxAnimated); }
void BM_FbxRead_Animated(benchmark::State& s) { readFile(s, readFbxScene, kFbxAnimated); }
void BM_FbxParse_Spider(benchmark::State& s) { parseFile(s, readFbxScene, kFbxSpider); }
void BM_FbxRead_Spider(benchmark::State& s) { readFile(s, readFbxScene, kFbxSpider); }

BENCHMARK(BM_GltfParse_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GltfRead_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GltfParse_BoxGlb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GltfRead_BoxGlb)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GltfRead_BoxGltf)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GltfRead_Skin)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FbxParse_Animated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FbxRead_Animated)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FbxParse_Spider)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FbxRead_Spider)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zt
