// The X load and save commands of the menu, through a scripted desktop.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>

#include "app/commands.h"
#include "base/paths.h"
#include "app_scripted_desktop.h"
#include "base/file_io.h"
#include "formats/x/x_mesh.h"
#include "base/encoding.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

// Goes in as a window event, so the test also covers the route from a command's id to its action.
void command(Application& app, int id) { onWindowEvent(app, simpleEvent(EventType::Command, uint32_t(id))); }

// The steps share one world and depend on their order: the save writes the triangle just loaded,
// and the failed load must leave it shown.
TEST(XCommands, LoadXThenSaveXAndAFailedLoadIsShown) {
    TempFolder folder;
    TestWorld w(folder);
    folder.touch("tri.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;; }\n");
    // Ends after the first of three promised vertices.
    folder.touch("broken.x", "xof 0303txt 0032\nMesh { 3; 0;0;0;");
    char real[PATH_MAX];
    ASSERT_NE(::realpath(folder.path().c_str(), real), nullptr);
    const std::string dir = real;

    w.desktop.dialogAnswers = {dir + "/tri.x"};
    command(w.app, kCmdLoadX);
    ASSERT_NE(currentModel(w.app), nullptr);
    EXPECT_EQ(currentModel(w.app)->faceCount, 1);
    // Loading multiplies positions by 5 and saving undoes it, so the saved file has 1 again.
    EXPECT_FLOAT_EQ(currentModel(w.app)->positions[1].x, 5.0f);
    EXPECT_TRUE(w.desktop.messages.empty());

    w.desktop.dialogAnswers = {dir + "/out.x"};
    command(w.app, kCmdSaveX);
    EXPECT_EQ(w.desktop.dialogs.back().defaultName, "tri.x");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile(dir + "/out.x", bytes));
    XMesh mesh;
    ASSERT_TRUE(loadXMesh(bytes, mesh).ok());
    ASSERT_EQ(mesh.meshes.size(), 1u);
    EXPECT_EQ(mesh.meshes[0].corners.size(), 3u);
    EXPECT_FLOAT_EQ(mesh.meshes[0].positions[3], 1.0f);

    w.desktop.dialogAnswers = {dir + "/broken.x"};
    command(w.app, kCmdLoadX);
    // Exactly one message also shows that the save before it raised none.
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    // rfind from position 0 tests for a prefix; the message is Shift-JIS and is converted before
    // comparing.
    EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]).rfind("broken.x を読み込むことができませんでした。", 0), 0u);
    // The model shown stays.
    EXPECT_EQ(w.app.lib.table.model(0)->faceCount, 1);
    EXPECT_EQ(currentModel(w.app), w.app.lib.table.model(0));
}

}  // namespace
}  // namespace zt
