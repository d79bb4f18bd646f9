// Opening a model in the window: what the read had to say in one box, a failed read that keeps
// the model shown, the any-type dialog's filters and memory, framing an opened model the view
// does not show, and the recent files.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/application.h"
#include "app/commands.h"
#include "app/view_fit.h"
#include "app_scripted_desktop.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "formats/open_model.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::TestWorld;

void command(Application& app, int id) {
    onWindowEvent(app, simpleEvent(EventType::Command, uint32_t(id)));
}

std::string realFolder(const TempFolder& folder) { return fs::canonical(folder.path()).string(); }

std::string shown(const testing::ScriptedDesktop& d, size_t i) {
    return i < d.messages.size() ? sjisToUtf8(d.messages[i]) : std::string();
}

// An MQO document of one triangle with these corners, its face of material 0 when `texture`
// names an image.
std::string mqoTriangle(Vec3 a, Vec3 b, Vec3 c, const char* texture = nullptr) {
    auto corner = [](Vec3 p) {
        return "\t\t" + std::to_string(p.x) + " " + std::to_string(p.y) + " " + std::to_string(p.z) + "\r\n";
    };
    std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.0\r\n";
    if (texture)
        doc += std::string("Material 1 {\r\n\t\"m\" col(1 1 1 1) tex(\"") + texture + "\")\r\n}\r\n";
    doc += "Object \"o\" {\r\n\tvertex 3 {\r\n" + corner(a) + corner(b) + corner(c) +
           "\t}\r\n\tface 1 {\r\n\t\t3 V(0 1 2)" + (texture ? " M(0) UV(0 0 1 0 0 1)" : "") +
           "\r\n\t}\r\n}\r\nEof\r\n";
    return doc;
}

std::string smallTriangle() { return mqoTriangle({0, 0, 0}, {2, 0, 0}, {0, 2, 0}); }

// The bundled robot, opened through the any-type dialog from `dir`.
Model3* openRobot(TestWorld& w, const std::string& dir) {
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir + "/robot.mqo", fs::copy_options::overwrite_existing);
    w.desktop.dialogAnswers = {dir + "/robot.mqo"};
    command(w.app, kCmdLoadAny);
    return w.app.lib.table.model(0);
}

TEST(OpenModel, WhatTheReadHadToSayInOneBox) {
    TempFolder folder;
    TestWorld w(folder);
    const std::string dir = realFolder(folder);
    // The robot saved as ZTP, then cut short.
    ASSERT_NE(openRobot(w, dir), nullptr);
    w.desktop.dialogAnswers = {dir + "/robot.ZTP"};
    command(w.app, kCmdSaveZtp);
    std::vector<uint8_t> ztp;
    ASSERT_TRUE(readWholeFile(dir + "/robot.ZTP", ztp));
    ASSERT_GT(ztp.size(), 3000u);
    ztp.resize(3000);
    ASSERT_TRUE(writeFileAtomic(dir + "/cut.ZTP", ztp));
    folder.touch("untextured.mqo", mqoTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "gone.png"));
    folder.touch("plain.mqo", smallTriangle());
    // A PSD of a colour mode the reader refuses: the warning gives the reason.
    std::string psd = std::string("8BPS\0\1", 6) + std::string(6, '\0');
    for (int b : {0, 3, 0, 0, 0, 1, 0, 0, 0, 1, 0, 8, 0, 4}) psd += char(b);  // 3 channels, 1 x 1, 8 bits, CMYK
    folder.touch("cmyk.psd", psd + std::string(14, '\0'));
    folder.touch("cmyk.mqo", mqoTriangle({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, "cmyk.psd"));

    struct Row {
        const char* file;
        std::vector<const char*> lines;  // the box's lines in order; none: no box
    };
    const Row rows[] = {
        {"untextured.mqo",
         {"警告: テクスチャ gone.png の画像が見つからないか読めません。テクスチャなしで表示します。"}},
        {"cut.ZTP",
         {"警告: ファイルが途中で終わっています（足りない部分は 0 として読み込みました）。"}},
        {"cmyk.mqo", {"警告: テクスチャ cmyk.psd の画像を読めません（PSD の色モード「CMYK」には対応していません"}},
        {"plain.mqo", {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        w.desktop.messages.clear();
        w.desktop.dialogAnswers = {dir + "/" + r.file};
        command(w.app, kCmdLoadAny);
        ASSERT_EQ(w.desktop.messages.size(), r.lines.empty() ? 0u : 1u);
        ASSERT_EQ(std::string(w.app.lib.table.model(0)->fileName.view()), r.file);
        if (r.lines.empty()) continue;
        const std::string box = shown(w.desktop, 0);
        size_t at = 0;
        for (const char* line : r.lines) {
            at = box.find(line, at);
            EXPECT_NE(at, std::string::npos) << line << "\n in: " << box;
        }
        EXPECT_EQ(box.rfind("警告: ", 0), 0u) << box;
    }
}

TEST(OpenModel, AFailedOpenKeepsTheModelShown) {
    TempFolder folder;
    TestWorld w(folder);
    const std::string dir = realFolder(folder);
    Model3* robot = openRobot(w, dir);
    ASSERT_NE(robot, nullptr);
    const int faces = robot->faceCount;
    ASSERT_GT(faces, 0);
    folder.touch("bad.x", "xof 0303txt 0032\nMesh m {\n 3;\n 0;0;0;,\n");
    folder.touch("old.ZTP", std::string("ZTP\x01\x02\x03\x04", 7) + std::string(64, '\0'));
    folder.touch("bad.mqo", "Metasequoia Document\r\nFormat Text Ver 9.9\r\n");
    folder.touch("bad.lwo", "FORM\0\0\0\4LWO2");

    struct Row {
        int via;  // a load command, or 0: dropped on the window
        const char* file;
        const char* headline;  // the box's first line
    };
    const Row rows[] = {
        {kCmdLoadX, "bad.x", "bad.x を読み込むことができませんでした。"},
        {kCmdLoadAny, "bad.x", "bad.x を読み込むことができませんでした。"},
        {0, "bad.x", "bad.x を読み込むことができませんでした。"},
        {kCmdLoadAny, "old.ZTP", nullptr},  // the version check's own message
        {kCmdLoadZtp, "old.ZTP", nullptr},
        {kCmdLoadMqo, "bad.mqo", "bad.mqo を読み込むことができませんでした。"},
        {kCmdLoadLwo, "bad.lwo", "bad.lwo を読み込むことができませんでした。"},
        {kCmdLoadAny, "gone.mqo", "gone.mqo を開くことができませんでした。"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.file) + " via " + std::to_string(r.via));
        w.desktop.messages.clear();
        if (r.via) {
            w.desktop.dialogAnswers = {dir + "/" + r.file};
            command(w.app, r.via);
        } else {
            WindowEvent drop = simpleEvent(EventType::FilesDropped);
            drop.files = {dir + "/" + r.file};
            onWindowEvent(w.app, drop);
        }
        // One box: the file, then the reason.
        ASSERT_EQ(w.desktop.messages.size(), 1u);
        const std::string box = shown(w.desktop, 0);
        if (r.headline) {
            EXPECT_EQ(box.substr(0, box.find('\n')), r.headline);
        }
        EXPECT_NE(box.find("\n理由: "), std::string::npos) << box;
        // The robot is still the model shown, and what saves and the overlay name.
        EXPECT_EQ(w.app.lib.table.model(0), robot);
        EXPECT_EQ(robot->faceCount, faces);
        EXPECT_EQ(std::string(robot->fileName.view()), "robot.mqo");
        EXPECT_EQ(currentModel(w.app), robot);
        EXPECT_EQ(currentFileName(w.app), "robot.mqo");
        EXPECT_EQ(w.app.lib.table.model(kModelSlots - 1), nullptr);
    }
}

TEST(OpenModel, TheAnyTypeDialogStartsOnEveryModelAndRemembers) {
    TempFolder folder;
    folder.mkdir("models");
    const std::string models = realFolder(folder) + "/models";
    folder.touch("models/a.mqo", smallTriangle());
    {
        TestWorld w(folder);
        w.desktop.dialogAnswers = {models + "/a.mqo"};
        w.desktop.filterAnswers = {4};  // the user chose the MQO filter
        command(w.app, kCmdLoadAny);
        const FileDialogRequest& first = w.desktop.dialogs.back();
        ASSERT_EQ(first.filter, 0);
        EXPECT_EQ(sjisToUtf8(first.filters[0].description), "すべてのモデル");
        // Every type a reader takes, by its extension.
        for (const ReaderEntry& e : foreignReaders()) {
            std::string ext = e.extension;
            for (char& c : ext) c = char(std::toupper(uint8_t(c)));
            EXPECT_NE((first.filters[0].pattern + " ").find("*." + ext + " "), std::string::npos) << ext;
        }
        EXPECT_EQ(first.filters[4].pattern, "*.MQO *.MQOZ");
        // The next dialog shows the filter chosen last; a cancelled one changes nothing.
        command(w.app, kCmdLoadAny);
        EXPECT_EQ(w.desktop.dialogs.back().filter, 4);
        w.desktop.filterAnswers = {1};
        command(w.app, kCmdLoadAny);
        command(w.app, kCmdLoadAny);
        EXPECT_EQ(w.desktop.dialogs.back().filter, 4);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
    }
    // The next run starts in the folder of the last file, on the same filter.
    TestWorld w(folder);
    command(w.app, kCmdLoadAny);
    EXPECT_EQ(w.desktop.dialogs.back().initialFolder, models);
    EXPECT_EQ(w.desktop.dialogs.back().filter, 4);
    command(w.app, kCmdLoadMqo);
    EXPECT_EQ(w.desktop.dialogs.back().initialFolder, models);
}

TEST(OpenModel, FramesAModelTheViewDoesNotShow) {
    struct Row {
        const char* name;
        Vec3 a, b, c;
        bool switchOn;
        bool framed;
    };
    // In the record's units, as the MQO reader gives them (a tenth of the document's).
    const Row rows[] = {
        {"in view", {0, 0, 0}, {4, 0, 0}, {0, 4, 0}, true, false},
        {"around the eye", {-400, -400, -400}, {400, 0, 400}, {0, 400, -400}, true, true},
        {"off to the side", {500, 0, 0}, {504, 0, 0}, {500, 4, 0}, true, true},
        {"behind the eye", {30, 40, -90}, {34, 40, -90}, {30, 44, -90}, true, true},
        {"a speck", {0, 7, 0}, {0.5f, 7, 0}, {0, 7.5f, 0}, true, true},
        {"around the eye, switch off", {-400, -400, -400}, {400, 0, 400}, {0, 400, -400}, false, false},
    };
    auto document = [](Vec3 p) { return Vec3{p.x * 10, p.y * 10, p.z * 10}; };
    TempFolder folder;
    TestWorld w(folder);
    const std::string dir = realFolder(folder);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        folder.touch("t.mqo", mqoTriangle(document(r.a), document(r.b), document(r.c)));
        resetCamera(w.app.camera);
        w.app.settings.frameNewModels = r.switchOn ? 1 : 0;
        w.desktop.dialogAnswers = {dir + "/t.mqo"};
        command(w.app, kCmdLoadAny);
        const Model3* m = w.app.lib.table.model(0);
        ASSERT_NE(m, nullptr);
        const CameraState start;
        const bool moved = w.app.camera.zoom != start.zoom || w.app.camera.target.x != start.target.x;
        EXPECT_EQ(moved, r.framed);
        if (r.switchOn) {
            EXPECT_TRUE(modelFitsView(w.app.camera, *m, 4.0f / 3.0f));
        }
        // Framing keeps the angles.
        EXPECT_EQ(w.app.camera.yaw, start.yaw);
        EXPECT_EQ(w.app.camera.pitch, start.pitch);
    }
}

TEST(OpenModel, TheFramingSwitchIsInTheViewMenuAndKept) {
    TempFolder folder;
    auto viewSwitch = [](const std::vector<MenuItem>& menu) {
        for (const MenuItem& m : menu.at(3).items)
            if (m.id == kCmdFrameOnOpen) return m;
        return MenuItem{};
    };
    {
        TestWorld w(folder);
        EXPECT_EQ(w.app.settings.frameNewModels, 1);
        EXPECT_TRUE(viewSwitch(w.desktop.menu).checked);
        command(w.app, kCmdFrameOnOpen);
        EXPECT_EQ(w.app.settings.frameNewModels, 0);
        EXPECT_FALSE(viewSwitch(w.desktop.menu).checked);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
    }
    TestWorld w(folder);
    EXPECT_EQ(w.app.settings.frameNewModels, 0);
    EXPECT_FALSE(viewSwitch(w.desktop.menu).checked);
    command(w.app, kCmdFrameOnOpen);
    EXPECT_TRUE(viewSwitch(w.desktop.menu).checked);
}

TEST(OpenModel, RecentFiles) {
    TempFolder folder;
    const std::string dir = realFolder(folder);
    auto recentMenu = [](const std::vector<MenuItem>& menu) {
        for (const MenuItem& m : menu.at(0).items)
            if (!m.items.empty()) return m.items;
        return std::vector<MenuItem>{};
    };
    {
        TestWorld w(folder);
        // None yet: one greyed line.
        ASSERT_EQ(recentMenu(w.desktop.menu).size(), 1u);
        EXPECT_TRUE(recentMenu(w.desktop.menu)[0].greyed);
        for (int i = 0; i < 12; ++i) {
            const std::string name = "m" + std::to_string(i) + ".mqo";
            folder.touch(name, smallTriangle());
            w.desktop.dialogAnswers = {dir + "/" + name};
            command(w.app, kCmdLoadAny);
        }
        // Ten, newest first, by their full paths; the desktop's list has every one.
        const std::vector<std::string>& recent = w.app.settings.recentFiles;
        ASSERT_EQ(recent.size(), 10u);
        EXPECT_EQ(recent.front(), dir + "/m11.mqo");
        EXPECT_EQ(recent.back(), dir + "/m2.mqo");
        ASSERT_EQ(w.desktop.recentlyUsed.size(), 12u);
        EXPECT_EQ(w.desktop.recentlyUsed.back(), dir + "/m11.mqo");
        const std::vector<MenuItem> items = recentMenu(w.desktop.menu);
        ASSERT_EQ(items.size(), 10u);
        EXPECT_EQ(items[0].id, kCmdRecentFile);
        EXPECT_EQ(items[0].utf8Text, "1  m11.mqo  (" + dir + ")");
        EXPECT_EQ(items[9].id, kCmdRecentFile + 9);

        // A model read by its type's own command under an extension opening does not take
        // goes to the desktop's list only (the list could not open it again).
        w.desktop.dialogAnswers = {dir + "/kept.dat"};
        command(w.app, kCmdSaveLwo);
        w.desktop.dialogAnswers = {dir + "/kept.dat"};
        command(w.app, kCmdLoadLwo);
        ASSERT_EQ(std::string(w.app.lib.table.model(0)->fileName.view()), "kept.dat");
        EXPECT_EQ(std::count(w.app.settings.recentFiles.begin(), w.app.settings.recentFiles.end(),
                             dir + "/kept.dat"), 0);
        EXPECT_EQ(w.desktop.recentlyUsed.back(), dir + "/kept.dat");
        EXPECT_EQ(recent.front(), dir + "/m11.mqo");
        // Opened again from the list: it comes first, once.
        command(w.app, kCmdRecentFile + 4);  // m7
        EXPECT_EQ(std::string(w.app.lib.table.model(0)->fileName.view()), "m7.mqo");
        EXPECT_EQ(recent.front(), dir + "/m7.mqo");
        EXPECT_EQ(recent.size(), 10u);
        EXPECT_EQ(std::count(recent.begin(), recent.end(), dir + "/m7.mqo"), 1);

        // A file that is gone says so, leaves the list and keeps the model.
        fs::remove(dir + "/m9.mqo");
        const int gone = int(std::find(recent.begin(), recent.end(), dir + "/m9.mqo") - recent.begin());
        w.desktop.messages.clear();
        command(w.app, kCmdRecentFile + gone);
        ASSERT_EQ(w.desktop.messages.size(), 1u);
        EXPECT_EQ(shown(w.desktop, 0).rfind("m9.mqo を開くことができませんでした。\n理由: ", 0), 0u);
        EXPECT_EQ(std::string(w.app.lib.table.model(0)->fileName.view()), "m7.mqo");
        EXPECT_EQ(std::count(recent.begin(), recent.end(), dir + "/m9.mqo"), 0);
        EXPECT_EQ(recentMenu(w.desktop.menu).size(), 9u);
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
    }
    // Kept between runs.
    TestWorld w(folder);
    ASSERT_EQ(w.app.settings.recentFiles.size(), 9u);
    EXPECT_EQ(w.app.settings.recentFiles.front(), dir + "/m7.mqo");
    EXPECT_EQ(recentMenu(w.desktop.menu).size(), 9u);
    command(w.app, kCmdRecentFile);
    EXPECT_EQ(std::string(w.app.lib.table.model(0)->fileName.view()), "m7.mqo");
}

}  // namespace
}  // namespace zt
