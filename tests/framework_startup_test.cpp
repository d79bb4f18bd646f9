/*
 * Checks how the data folder is found and what state the program is in after a good or a failed
 * start. The search begins at the working directory, so its tests build a temporary tree and
 * change into it before calling locateDataFolder. The search then makes the folder it chose the
 * working directory. That directory belongs to the whole process, so these tests must not run
 * beside others in threads. The start-up tests read the application's fields and the messages the
 * scripted desktop has collected.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "base/text_catalogue.h"
#include "base/paths.h"
#include "app_scripted_desktop.h"
#include "framework/errors.h"
#include "app/application.h"

namespace zt {
namespace {

using testing::ScriptedDesktop;
using testing::TempFolder;
using testing::TestWorld;

TEST(DataFolder, SearchCases) {
    struct Case {
        const char* name;
        // Parents are listed before their children, because the folders are made in this order.
        std::vector<std::string> folders, files;
        const char* startIn;  // relative to the temporary folder
        const char* data;     // expected data folder, relative
        const char* base;
    };
    const Case cases[] = {
        {"Data beside, no markers", {"run", "run/Data"}, {}, "run", "run/Data", "run"},
        {"ZT.Lib here: one level up", {"top", "top/bin", "top/Data"}, {"top/bin/ZT.Lib"},
         "top/bin", "top/Data", "top"},
        {"ZT.LibDebug in the parent: two levels up",
         {"top", "top/a", "top/a/b", "top/Data"}, {"top/a/ZT.LibDebug"}, "top/a/b", "top/Data",
         "top"},
        {"marker without Data: the folder reached", {"top", "top/bin"}, {"top/bin/ZT.Lib"},
         "top/bin", "top", "top"},
    };
    for (const Case& c : cases) {
        // A new tree for each case, so a marker file from one cannot steer the search of the next.
        TempFolder t;
        for (const std::string& f : c.folders) t.mkdir(f);
        for (const std::string& f : c.files) t.touch(f);
        ASSERT_EQ(::chdir(t.sub(c.startIn).c_str()), 0);
        DataPaths p = locateDataFolder(t.sub("peruser"));
        char real[4096];
        // The temporary path may pass through symbolic links, while the working directory is
        // reported resolved. Both sides need the resolved form to compare equal.
        ASSERT_NE(::realpath(t.sub(c.data).c_str(), real), nullptr);
        EXPECT_EQ(p.dataDirectory, real) << c.name;
        EXPECT_EQ(currentDirectory(), real) << c.name;
        ASSERT_NE(::realpath(t.sub(c.base).c_str(), real), nullptr);
        EXPECT_EQ(p.baseDirectory, real) << c.name;
        EXPECT_FALSE(p.perUser) << c.name;
        // The per-user folder is a last resort and must not be created when the search succeeds.
        EXPECT_FALSE(fileExists(t.sub("peruser"))) << c.name;
    }
}

TEST(DataFolder, NothingFoundUsesThePerUserFolder) {
    TempFolder t;
    t.mkdir("home");
    ASSERT_EQ(::chdir(t.sub("home").c_str()), 0);
    std::string perUser = t.sub("home/.local/share/ztpconverter");
    DataPaths p = locateDataFolder(perUser);
    EXPECT_TRUE(p.perUser);
    char real[4096];
    // realpath fails on a path that does not exist. Only "home" was made above, so passing here
    // means the search created the per-user folder and its parents.
    ASSERT_NE(::realpath(perUser.c_str(), real), nullptr);
    EXPECT_EQ(p.dataDirectory, real);
    EXPECT_EQ(currentDirectory(), real);

    // The first argument counts only as an absolute path. With null or a relative path the result
    // is built from the second, under .local/share.
    EXPECT_EQ(perUserDataFolder("/x/share", "/home/u"), "/x/share/ztpconverter");
    EXPECT_EQ(perUserDataFolder(nullptr, "/home/u"), "/home/u/.local/share/ztpconverter");
    EXPECT_EQ(perUserDataFolder("relative", "/home/u"), "/home/u/.local/share/ztpconverter");
    EXPECT_EQ(perUserDataFolder("", ""), "");
}

TEST(Startup, StartValuesMenuAndBackground) {
    TempFolder folder;
    TestWorld w(folder);
    Application& app = w.app;
    EXPECT_TRUE(app.window.active());
    EXPECT_EQ(app.paths.dataDirectory, currentDirectory());
    EXPECT_EQ(app.camera.zoom, 2.8f);
    EXPECT_EQ(app.camera.yaw, -20.0f);
    EXPECT_EQ(app.camera.pitch, 20.0f);
    EXPECT_EQ(app.camera.target.y, 7.0f);
    EXPECT_EQ(app.preview.clearColour, (std::array<int32_t, 3>{128, 128, 128}));
    EXPECT_EQ(app.clock.fadeSpeed, 0.03f);
    EXPECT_EQ(app.settings.globalLighting, 1);
    EXPECT_EQ(app.settings.gridVisible, 1);
    EXPECT_EQ(w.desktop.menu.size(), 4u);
    // No model is loaded at the start: the first slot is empty and there is no current model.
    EXPECT_EQ(app.lib.table.model(0), nullptr);
    EXPECT_EQ(currentModel(app), nullptr);
}

TEST(Startup, GraphicsFailureShowsTheErrorThenInitialisationFailed) {
    TempFolder folder;
    TestWorld w(folder, false);
    // The test makes the start call itself in order to pass in the error code that the first
    // message must explain.
    EXPECT_FALSE(startConverter(w.app, kErrNoUsableDevice, folder.sub("peruser")));
    // Entries with the same index belong to one message box: first the particular cause, then the
    // general notice under the window title.
    ASSERT_EQ(w.desktop.messages.size(), 2u);
    EXPECT_EQ(w.desktop.messages[0], text::kNoUsableDevice);
    EXPECT_EQ(w.desktop.icons[0], MessageIcon::Error);
    EXPECT_EQ(w.desktop.messages[1], text::kInitFailed);
    EXPECT_EQ(w.desktop.captions[1], text::kWindowTitle);
    EXPECT_TRUE(w.app.window.quit);
}

}  // namespace
}  // namespace zt
