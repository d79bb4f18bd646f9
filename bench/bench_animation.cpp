// Per-frame cost of the pose update: key search, interpolation, bone matrices, skinning and
// normals from the skinned faces. Arguments: vertices, bones.
#include <benchmark/benchmark.h>

#include "model/animation.h"
#include "model/library.h"

namespace {

using namespace zt;

// A chain of `bones` bones, 100 motions of 16 keys each, `vertices` vertices weighted between
// two neighbouring bones, drawn as quadrilaterals of four vertices each.
void buildModel(Library& lib, int vertices, int bones) {
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::full);
    m->boneCount = bones;
    m->motionCount = 100;
    // Each motion is 64 frames long, and the 16 keys below sit at frames 0, 4, ... 60, so the
    // whole key track lies inside the motion.
    for (int i = 0; i < 100; ++i) {
        m->motions[size_t(i)].used = 1;
        m->motions[size_t(i)].length = 64;
    }
    // Bone 0 keeps its reset state as the root; bone 1 hangs from it, bone 2 from bone 1, so a
    // matrix depends on its parent's being done first.
    for (int b = 1; b < bones; ++b) {
        Bone& bone = m->bones[size_t(b)];
        bone.parent = b - 1;
        m->boneRest[size_t(b)].position = {0, 0.5f, 0};
        for (KeyList& list : bone.keyLists) {
            list.count = 16;
            for (int k = 0; k < 16; ++k) {
                // k * b % 17 varies the values from key to key, between 0 and 0.16: bone 3 at key
                // 6 gives 18 % 17 = 1, so s is 0.01.
                const float s = 0.01f * float(k * b % 17);
                list.keys[size_t(k)] = {k * 4, {s, 0, -s}, {s, 0.1f, -s, 1}, {1, 1 + s, 1}};
            }
        }
    }
    m->positionCount = uint16_t(vertices);
    for (int v = 0; v < vertices; ++v) {
        // With 128 bones b runs from 1 to 126, which keeps the neighbour b + 1 within range. Two
        // bones need the separate case, as bones - 2 would be a division by zero; the second index
        // is then 0.
        const int b = bones > 2 ? 1 + v % (bones - 2) : 1;
        m->positions[size_t(v)] = {float(v % 4) * 0.25f, 0.5f * float(b), float(v % 3) * 0.25f};
        m->skinWeights[size_t(v)] = {int16_t(b), int16_t(b + 1 < bones ? b + 1 : 0), 0.7f, 0};
    }
    m->faceCount = std::min(vertices / 4, kMaxFaces);
    for (int f = 0; f < m->faceCount; ++f) {
        Face& face = m->faces[size_t(f)];
        face.kind = 1;
        face.cornerCount = 4;
        for (int c = 0; c < 4; ++c) face.corners[size_t(c)].position = uint16_t(4 * f + c);
    }
    m->recomputeNormals = 1;
    m->normalSource = 0;
    m->deformEnabled = 1;
    lib.lastStep = true;
}

void BM_UpdateAnimation(benchmark::State& state) {
    Library lib;
    buildModel(lib, int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        advanceFrames(lib);
        updateAnimation(lib);
        benchmark::DoNotOptimize(lib.table.model(0)->skinnedPositions.data());
    }
}

// The same with the normals left alone (recomputeNormals 0), to split skinning from normals.
void BM_SkinningWithoutNormals(benchmark::State& state) {
    Library lib;
    buildModel(lib, int(state.range(0)), int(state.range(1)));
    // Has to follow buildModel, which sets the field to 1.
    lib.table.model(0)->recomputeNormals = 0;
    for (auto _ : state) {
        advanceFrames(lib);
        updateAnimation(lib);
        benchmark::DoNotOptimize(lib.table.model(0)->skinnedPositions.data());
    }
}

void BM_PosesOnly(benchmark::State& state) {
    Library lib;
    buildModel(lib, int(state.range(0)), int(state.range(1)));
    lib.table.model(0)->deformEnabled = 0;
    for (auto _ : state) {
        advanceFrames(lib);
        updateAnimation(lib);
        // No skinned positions are produced to hold on to here, so the clobber makes the compiler
        // keep the pose's writes to memory.
        benchmark::ClobberMemory();
    }
}

}  // namespace

// The first three rows vary the vertices at 128 bones, the others the bones at 40000 vertices, so
// the two costs can be told apart.
BENCHMARK(BM_UpdateAnimation)
    ->Args({40000, 128})
    ->Args({20000, 128})
    ->Args({10000, 128})
    ->Args({40000, 64})
    ->Args({40000, 32})
    ->Args({40000, 2})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SkinningWithoutNormals)->Args({40000, 128})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PosesOnly)->Args({0, 128})->Args({0, 64})->Args({0, 32})->Unit(benchmark::kMicrosecond);
