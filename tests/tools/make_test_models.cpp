// Writes the models the window and thumbnailer tests open:
//   animated.ZTP  the sample robot with two bones and one motion "slide" of 60 frames that
//                 carries the whole robot 10 units to the side and back
//   large.dxf     a box 400 units wide whose middle is far from the start camera's target
// Usage: make_test_models SAMPLE.mqo OUT_FOLDER
#include <cstdio>
#include <string>

#include "formats/open_model.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace {

using namespace zt;

bool writeAnimated(const std::string& sample, const std::string& out) {
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    if (!openModelFile(lib, 0, sample)) return false;
    Model3& m = *lib.table.model(0);
    m.motionCount = 1;
    m.motions[0].used = 1;
    m.motions[0].name.assign("slide");
    m.motions[0].length = 60;
    m.keyListCapacity = 1;
    m.boneCount = 2;
    const Key keys[2][3] = {
        {{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {30, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
         {59, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
        {{0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}, {30, {10, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}},
         {59, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}}},
    };
    for (int b = 0; b < 2; ++b) {
        Bone& bone = m.bones[size_t(b)];
        bone.name.assign(b == 0 ? "root" : "body");
        bone.parent = 0;
        m.boneRest[size_t(b)] = {{0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
        bone.keyLists.resize(1);
        KeyList& list = bone.keyLists[0];
        list.keys.assign(std::begin(keys[b]), std::end(keys[b]));
        list.count = list.capacity = 3;
    }
    // Every vertex follows bone 1 alone.
    m.skinWeights.resize(m.positionCount);
    for (SkinWeight& w : m.skinWeights) w = {1, 1, 1.0f, 0};
    return writeZtp(&m, out);
}

bool writeLargeBox(const std::string& out) {
    std::FILE* f = std::fopen(out.c_str(), "w");
    if (!f) return false;
    // Corners of a 400-unit box standing on the floor, its middle 200 units up.
    const float c[8][3] = {{-200, 0, -200}, {200, 0, -200}, {200, 400, -200}, {-200, 400, -200},
                           {-200, 0, 200},  {200, 0, 200},  {200, 400, 200},  {-200, 400, 200}};
    const int quads[6][4] = {{0, 1, 2, 3}, {5, 4, 7, 6}, {4, 0, 3, 7},
                             {1, 5, 6, 2}, {3, 2, 6, 7}, {4, 5, 1, 0}};
    std::fprintf(f, "0\nSECTION\n2\nENTITIES\n");
    for (const auto& q : quads) {
        std::fprintf(f, "0\n3DFACE\n8\nbox\n");
        for (int k = 0; k < 4; ++k)
            std::fprintf(f, "%d\n%g\n%d\n%g\n%d\n%g\n", 10 + k, c[q[k]][0], 20 + k, c[q[k]][1],
                         30 + k, c[q[k]][2]);
    }
    std::fprintf(f, "0\nENDSEC\n0\nEOF\n");
    return std::fclose(f) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_test_models SAMPLE.mqo OUT_FOLDER\n");
        return 2;
    }
    const std::string folder = argv[2];
    if (!writeAnimated(argv[1], folder + "/animated.ZTP")) return 1;
    if (!writeLargeBox(folder + "/large.dxf")) return 1;
    return 0;
}
