// Renderer figures: building the vertex batch of one large group, and whole headless frames
// on the OpenGL device (Mesa's software rasteriser on a machine without a GPU): still frames,
// frames of a moving camera, and frames of a record edited before each of them.
// Goal: a still frame of 1000 curved quads (BM_FrameCurved/1000: 6000 patches of 25 triangles,
// the group mirrored and double-sided) within 16.7 ms on llvmpipe, as the patches evaluated once
// are kept while the record does not change; BM_FrameCurvedOrbiting is the same sheet under a
// moving camera, where the kept patches are culled afresh every frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "app/overlay.h"
#include "render/text.h"
#include "model/library.h"
#include "render/frame_pass.h"
#include "model/transform.h"

#if defined(ZT_HAVE_GL)
#include "render/gl/egl_headless.h"
#include "render/gl/freetype_font.h"
#endif

namespace zt {
namespace {

// `quads` quads of one double-sided, mirrored group in a square sheet at x > 0 facing the start
// camera: each face gives 2 front, 2 mirrored and 2 back triangles (18 vertices).
void buildSheet(Library& lib, int quads, int shading = 4) {
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    int side = 1;
    while (side * side < quads) ++side;
    const int points = side + 1;
    const float step = 12.0f / float(side);
    m.positionCount = m.normalCount = m.colourCount = m.uvCount = uint16_t(points * points);
    for (int j = 0; j < points; ++j)
        for (int i = 0; i < points; ++i) {
            const size_t k = size_t(j * points + i);
            m.positions[k] = {0.5f + float(i) * step, 1.0f + float(j) * step, 0};
            m.normals[k] = {0, 0, -1};
            m.colours[k] = {255, 255, 255, 255};
            m.uvs[k] = {float(i) / float(side), float(j) / float(side)};
        }
    m.faceCount = quads;
    for (int f = 0; f < quads; ++f) {
        const int i = f % side, j = f / side;
        const uint16_t a = uint16_t(j * points + i), b = uint16_t(a + 1);
        const uint16_t c = uint16_t(a + points + 1), d = uint16_t(a + points);
        Face& face = m.faces[size_t(f)];
        face.kind = 1;
        face.cornerCount = 4;
        const uint16_t order[4] = {d, c, b, a};  // clockwise seen from -z
        for (int k = 0; k < 4; ++k)
            face.corners[size_t(k)] = {order[k], order[k], order[k], order[k]};
        face.faceNormal = {0, 0, -1};
    }
    m.groups[0].shading = shading;
    m.groups[0].mirrorX = 1;
    m.groups[0].doubleSided = 1;
    m.deformEnabled = 0;
    buildTransform(lib.table.resources(0)->worldMatrix, m.position, m.rotation, m.scale);
}

void BM_BuildBatch(benchmark::State& state) {
    Library lib;
    buildSheet(lib, int(state.range(0)));
    const Model3& m = *lib.table.model(0);
    ModelBatch batch;
    size_t n = 0;
    for (auto _ : state) {
        n = buildGroupBatch(batch, m, 0, 0);
        benchmark::DoNotOptimize(batch.vertices.data());
    }
    state.counters["vertices"] = double(n);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n));
}
BENCHMARK(BM_BuildBatch)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);

#if defined(ZT_HAVE_GL)
// What changes between the frames: nothing (a still picture), the camera (orbiting), or the
// record (an edit before every frame, so no batch can be kept).
enum class FrameChange { none, camera, record };

void frameBenchmark(benchmark::State& state, int shading, FrameChange change = FrameChange::none) {
    std::string error;
    auto gl = HeadlessGl::create(640, 480, error);
    if (!gl) {
        state.SkipWithError(("headless OpenGL unavailable: " + error).c_str());
        return;
    }
    GraphicsDevice& device = gl->device();
    Library lib;
    buildSheet(lib, int(state.range(0)), shading);
    FrameRenderer r;
    setClearColour(r, 128, 128, 128);
    buildCurveTables(r.curves);
    setProjection(r, device);
    auto font = createFreetypeFont();
    TextLayer text(font.get());
    text.createTextFont(device, r.settings, 1.0f);
    Matrix4 orbit;
    buildTransform(orbit, {0, 0, 0}, {-20, 20, 0}, {1, 1, 1});
    const Vec3 o = transformPoint({0, 0, -15.0f * 2.8f}, orbit);
    setEye(r, device, o.x, 7 + o.y, o.z);
    setLookAt(r, device, 0, 7, 0);
    setLightPosition(r, o.x, 7 + o.y, o.z);
    r.settings.fadeLevel = 1;
    OverlayInput input;
    AxisMarker marker;
    FrameHooks hooks;
    hooks.drawScene = [&] { drawConverterScene(device, r.settings, input, marker); };
    hooks.drawOverlay = [&] { drawOverlay(lib, text); };
    hooks.text = &text;
    float yaw = -20;
    for (auto _ : state) {
        if (change == FrameChange::camera) {
            yaw += 0.5f;
            buildTransform(orbit, {0, 0, 0}, {yaw, 20, 0}, {1, 1, 1});
            const Vec3 e = transformPoint({0, 0, -15.0f * 2.8f}, orbit);
            setEye(r, device, e.x, 7 + e.y, e.z);
        } else if (change == FrameChange::record) {
            Group& g = lib.table.model(0)->groups[0];
            g.colour[0] = g.colour[0] == 200 ? 199 : 200;
        }
        renderFrame(r, device, lib, hooks);
        device.present();  // waits for the frame to finish
    }
    state.SetLabel(gl->renderer());
}

void BM_FrameSmooth(benchmark::State& state) { frameBenchmark(state, 4); }
void BM_FrameCurved(benchmark::State& state) { frameBenchmark(state, 5); }
void BM_FrameOrbiting(benchmark::State& state) {
    frameBenchmark(state, 4, FrameChange::camera);
}
void BM_FrameEdited(benchmark::State& state) { frameBenchmark(state, 4, FrameChange::record); }
void BM_FrameCurvedOrbiting(benchmark::State& state) {
    frameBenchmark(state, 5, FrameChange::camera);
}
BENCHMARK(BM_FrameOrbiting)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameEdited)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameSmooth)
    ->Arg(0)
    ->Arg(1250)
    ->Arg(2500)
    ->Arg(5000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FrameCurved)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameCurvedOrbiting)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();
#endif

}  // namespace
}  // namespace zt
