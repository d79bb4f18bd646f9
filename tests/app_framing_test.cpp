// Framing a model: the places its faces use decide, not entries no face names.
#include <gtest/gtest.h>

#include "app/framing.h"
#include "model/library.h"

namespace zt {
namespace {

TEST(Framing, OnlyThePlacesFacesUseCount) {
    Library lib;
    Model3& m = *resetSlot(lib.table, 0, SlotCapacity::full);
    m.positions[0] = {0, 0, 0};
    m.positions[1] = {2, 0, 0};
    m.positions[2] = {0, 2, 0};
    m.positions[3] = {1000, 1000, 1000};  // named by no face
    m.positionCount = 4;
    m.deformEnabled = 0;  // the positions as they stand, not the skinned ones
    m.faceCount = 1;
    m.faces[0].kind = 1;
    m.faces[0].cornerCount = 3;
    for (uint16_t c = 0; c < 3; ++c) m.faces[0].corners[c].position = c;
    BoundingSphere s;
    ASSERT_TRUE(modelBounds(m, s));
    EXPECT_FLOAT_EQ(s.centre.x, 1);
    EXPECT_LT(s.radius, 2);

    m.faceCount = 0;  // without faces every place counts
    ASSERT_TRUE(modelBounds(m, s));
    EXPECT_GT(s.radius, 800);
}

}  // namespace
}  // namespace zt
