// Counts heap allocations around a pose update. The replacement operator new below serves the
// whole test executable; it only passes through to malloc and counts while `counting` is set.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "model/animation.h"
#include "model/library.h"

namespace {

// Off until allocationsDuring raises it, so allocations made by the test framework and by model
// setup stay out of the count.
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

// A request for 0 bytes becomes malloc(1), because malloc(0) may return null and that would be
// reported as a failed allocation. The count goes up before malloc runs, so a failing request
// counts too.
void* allocate(std::size_t size) {
    if (counting.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// The nothrow forms must report failure as null, so the bad_alloc thrown by allocate is caught
// here and does not reach the noexcept boundary, where it would terminate the program.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try { return allocate(size); } catch (...) { return nullptr; }
}
// Every delete form has to end in free because every new form above gets its memory from malloc;
// mixing in the default versions would mismatch the heap functions.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace zt {
namespace {

// The std::function argument is built before the body starts, so an allocation made for the
// captured state is not charged to the measured work.
long allocationsDuring(const std::function<void()>& work) {
    allocations = 0;
    counting = true;
    work();
    counting = false;
    return allocations.load();
}

TEST(AnimationAllocations, CounterSeesAllocations) {
    // Proves that the replaced operators are in effect; without this, a count of 0 in the next
    // test would mean nothing.
    EXPECT_GE(allocationsDuring([] { std::vector<int> v(10); (void)v; }), 1);
}

TEST(AnimationAllocations, PoseUpdateAllocatesNothing) {
    // Two skinned models, one per normal source, and one model without key lists.
    Library lib;
    for (int slot : {0, 5}) {
        Model3* m = resetSlot(lib.table, slot, SlotCapacity::full);
        m->boneCount = 128;
        for (int b = 1; b < 128; ++b) {
            // One chain of 128 bones, each hanging from the one before, with 16 keys at frames 0,
            // 4, ..., 60.
            m->bones[size_t(b)].parent = b - 1;
            m->boneRest[size_t(b)].position = {0, 1, 0};
            KeyList& list = m->bones[size_t(b)].keyLists[0];
            list.count = 16;
            for (int k = 0; k < 16; ++k)
                list.keys[size_t(k)] = {k * 4, {0.1f * k, 0, 0}, {0, 0.05f * k, 0, 1}, {1, 1, 1}};
        }
        m->positionCount = 4000;
        m->normalCount = 4000;
        for (int v = 0; v < 4000; ++v) {
            m->positions[size_t(v)] = {float(v % 7), float(v % 128), float(v % 5)};
            m->normals[size_t(v)] = {0, 1, 0};
            // Bone indices run over 1..127 and 0..126, and the weight 0.5 makes each vertex blend
            // two bones.
            m->skinWeights[size_t(v)] = {int16_t(v % 127 + 1), int16_t(v % 127), 0.5f, 0};
        }
        m->faceCount = 1000;
        for (int f = 0; f < 1000; ++f) {
            Face& face = m->faces[size_t(f)];
            face.kind = 1;
            face.cornerCount = 4;
            // Corner positions 4 * f + c cover 0..3999, so each of the 4000 vertices belongs to
            // exactly one face.
            for (int c = 0; c < 4; ++c) face.corners[size_t(c)].position = uint16_t(4 * f + c);
        }
        m->normalSource = slot == 0 ? 0 : 1;
        m->buffersDirty = 1;
    }
    resetSlot(lib.table, 9, SlotCapacity::grown)->positionCount = 0;
    lib.lastStep = true;
    // The very first update is counted too: the work tables exist before it.
    const long counted = allocationsDuring([&] {
        updateAnimation(lib);
        for (int step = 0; step < 10; ++step) {
            advanceFrames(lib);
            updateAnimation(lib);
        }
    });
    EXPECT_EQ(counted, 0);
    // Guards against a zero count that came from skipped work: vertex 100 must really have been
    // skinned.
    EXPECT_NE(lib.table.model(0)->skinnedPositions[100].y, 0.0f);
}

}  // namespace
}  // namespace zt
