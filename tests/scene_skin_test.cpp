// The influences a skin reader adds to a scene's vertex: the four largest, largest first.
#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

#include "formats/scene.h"

namespace zt {
namespace {

using Influences = std::vector<std::pair<int32_t, float>>;

// Starts from a default vertex and feeds the pairs in list order, since the order of arrival
// decides ties. Only the first count slots are read back, so whatever the unused slots hold cannot
// affect a comparison.
Influences added(const Influences& in) {
    SceneSkinVertex v;
    for (auto [bone, weight] : in) addInfluence(v, bone, weight);
    Influences out;
    for (int i = 0; i < v.count; ++i) out.push_back({v.bones[size_t(i)], v.weights[size_t(i)]});
    return out;
}

TEST(SceneSkin, AddInfluenceKeepsTheFourLargest) {
    // In float, big + big overflows to infinity; the last case expects the sum to be held at big
    // instead.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity(),
                big = std::numeric_limits<float>::max();
    // In the case with six bones, 0.05 is below all four kept weights and is dropped, while 0.25
    // pushes out 0.1 and lands between 0.3 and 0.2.
    const struct {
        const char* what;
        Influences in, out;
    } cases[] = {
        {"not above zero or not finite", {{1, 0}, {2, -0.5f}, {3, nan}, {4, inf}, {5, -inf}}, {}},
        {"largest first, equal ones as they came", {{1, 0.25f}, {2, 0.5f}, {3, 0.25f}}, {{2, 0.5f}, {1, 0.25f}, {3, 0.25f}}},
        {"a bone named again gains the weight", {{1, 0.25f}, {2, 0.5f}, {1, 0.5f}}, {{1, 0.75f}, {2, 0.5f}}},
        {"past four the smallest goes",
         {{1, 0.1f}, {2, 0.2f}, {3, 0.3f}, {4, 0.4f}, {5, 0.05f}, {6, 0.25f}},
         {{4, 0.4f}, {3, 0.3f}, {6, 0.25f}, {2, 0.2f}}},
        {"one equal to the smallest of four is not kept",
         {{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 0.25f}, {5, 0.25f}},
         {{1, 0.25f}, {2, 0.25f}, {3, 0.25f}, {4, 0.25f}}},
        {"a sum past float's range stays finite", {{1, big}, {1, big}}, {{1, big}}},
    };
    for (const auto& c : cases) EXPECT_EQ(added(c.in), c.out) << c.what;
}

}  // namespace
}  // namespace zt
