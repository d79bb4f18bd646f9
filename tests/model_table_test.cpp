#include <gtest/gtest.h>

#include "model/library.h"
#include "model/texts.h"

namespace zt {
namespace {

TEST(ModelTable, ResetEmptySlotCreatesRecordAndResources) {
    Library lib;
    Model3* m = resetSlot(lib.table, 5);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->slot, 5);
    EXPECT_EQ(m->slotShort, 5);
    EXPECT_NE(lib.table.resources(5), nullptr);
    EXPECT_EQ(checkModel(*m), "");
}

}  // namespace
}  // namespace zt
