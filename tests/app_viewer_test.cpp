// The window as a viewer and with real file names: unreadable types refused before the model
// goes, failed saves named, reasons under failed loads, names beyond Shift-JIS, framing, the
// start camera, motion playback, the loop at rest, the size after un-maximising.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "app/application.h"
#include "app/commands.h"
#include "app/framing.h"
#include "app_scripted_desktop.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "formats/writers.h"
#include "base/text_catalogue.h"
#include "render/frame_pass.h"
#include "render/text.h"

namespace zt {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;
using testing::TestWorld;

void command(Application& app, int id) {
    onWindowEvent(app, simpleEvent(EventType::Command, uint32_t(id)));
}
void keyUp(Application& app, uint32_t key) {
    onWindowEvent(app, simpleEvent(EventType::KeyUp, key));
}

std::string realFolder(const TempFolder& folder) {
    return fs::canonical(folder.path()).string();
}

std::string lastShown(const testing::ScriptedDesktop& d) {
    return d.messages.empty() ? std::string() : sjisToUtf8(d.messages.back());
}

TEST(Viewer, UnreadableTypesKeepTheModelAndSaySo) {
    TempFolder folder;
    TestWorld w(folder);
    const std::string dir = realFolder(folder);
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir + "/robot.mqo");
    w.desktop.dialogAnswers = {dir + "/robot.mqo"};
    command(w.app, kCmdLoadAny);
    Model3* robot = w.app.lib.table.model(0);
    ASSERT_NE(robot, nullptr);
    const int faces = robot->faceCount;
    ASSERT_GT(faces, 0);

    folder.touch("photo.png", "\x89PNG\r\n");
    folder.touch("notes", "text");
    struct Row {
        const char* name;
        int via;  // a command id, or 0: dropped on the window
    };
    const Row rows[] = {{"photo.png", kCmdLoadAny}, {"notes", kCmdLoadAny},
                        {"photo.png", kCmdLoadZtp}, {"photo.png", 0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.name) + " via " + std::to_string(r.via));
        w.desktop.messages.clear();
        if (r.via) {
            w.desktop.dialogAnswers = {dir + "/" + r.name};
            command(w.app, r.via);
        } else {
            WindowEvent drop = simpleEvent(EventType::FilesDropped);
            drop.files = {dir + "/" + r.name};
            onWindowEvent(w.app, drop);
        }
        EXPECT_EQ(lastShown(w.desktop), std::string(r.name) + " は読み込めない形式です。");
        EXPECT_EQ(w.app.lib.table.model(0), robot);
        EXPECT_EQ(robot->faceCount, faces);
    }
    // A type with its own load command still goes to that command's reader.
    w.desktop.messages.clear();
    w.desktop.dialogAnswers = {dir + "/photo.png"};
    command(w.app, kCmdLoadLwo);
    EXPECT_EQ(lastShown(w.desktop).rfind("photo.png を読み込むことができませんでした。\n理由: ", 0), 0u);
}

TEST(Viewer, FailedSavesNameTheFile) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* m = resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
    m->fileName.assign("robot.mqo");
    w.app.converter.currentSlot = m->slot;
    // /proc takes no new files, whoever runs the test.
    const std::pair<int, const char*> rows[] = {
        {kCmdSaveZtp, "robot.ZTP"}, {kCmdSaveLwo, "robot.lwo"}, {kCmdSaveMx, "robot.mx"},
        {kCmdSaveX, "robot.x"}};
    for (auto [id, name] : rows) {
        w.desktop.messages.clear();
        w.desktop.dialogAnswers = {std::string("/proc/") + name};
        command(w.app, id);
        // The headline names the file; the line under it the cause.
        const std::string headline = std::string(name) + " に保存できませんでした。";
        EXPECT_EQ(lastShown(w.desktop).substr(0, headline.size()), headline) << name;
        if (writerForExtension(extensionOf(name))) {  // a type with no writer yet has no cause to tell
            EXPECT_NE(lastShown(w.desktop).find("\n理由: "), std::string::npos) << lastShown(w.desktop);
        }
    }
    // A confirmed save that works says nothing.
    w.desktop.messages.clear();
    w.desktop.dialogAnswers = {realFolder(folder) + "/robot.ZTP"};
    command(w.app, kCmdSaveZtp);
    EXPECT_TRUE(w.desktop.messages.empty());
    EXPECT_TRUE(fs::exists(realFolder(folder) + "/robot.ZTP"));
}

// Open, overlay, messages, proposed save name and saved file for names of every script.
TEST(Viewer, FileNamesOpenAndSaveAsThemselves) {
    struct Row {
        const char* base;
        bool sjis;  // Shift-JIS spells it: the record's name shows it
    };
    const Row rows[] = {
        {"caf\xc3\xa9-\xc3\xbc", false},                      // café-ü
        {"\xeb\xaa\xa8\xeb\x8d\xb8", false},                  // 모델
        {"\xf0\x9f\xa4\x96robot", false},                     // 🤖robot
        {"\xe3\x83\xad\xe3\x83\x9c\xe3\x83\x83\xe3\x83\x88", true},  // ロボット
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.base);
        TempFolder folder;
        TestWorld w(folder);
        const std::string dir = realFolder(folder);
        const std::string base = r.base;
        fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir + "/" + base + ".mqo");

        w.desktop.dialogAnswers = {dir + "/" + base + ".mqo"};
        command(w.app, kCmdLoadAny);
        Model3* m = w.app.lib.table.model(0);
        ASSERT_NE(m, nullptr);
        EXPECT_GT(m->faceCount, 0);
        EXPECT_TRUE(w.desktop.messages.empty());
        EXPECT_EQ(currentFileName(w.app), base + ".mqo");

        // The overlay: the real name where Shift-JIS cannot hold it.
        TextLayer text;
        const OverlayLines lines = converterOverlayLines(w.app);
        drawOverlay(w.app.lib, text, &lines);
        ASSERT_GE(text.queuedCount(), 1);
        const TextItem& first = text.item(0);
        EXPECT_EQ(first.utf8, !r.sjis);
        const std::string shown = first.utf8 ? first.text.data() : sjisToUtf8(first.text.data());
        EXPECT_EQ(shown, "ファイル名 : " + base + ".mqo");

        // The save proposes the real name and writes exactly that file.
        w.desktop.dialogAnswers = {dir + "/" + base + ".ZTP"};
        command(w.app, kCmdSaveZtp);
        EXPECT_EQ(w.desktop.dialogs.back().defaultName, base + ".ZTP");
        EXPECT_TRUE(fs::exists(dir + "/" + base + ".ZTP"));
        size_t files = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
        EXPECT_EQ(files, 3u);  // Data, the model, the saved file: no garbled twin

        // Messages name the file as the file system does.
        folder.touch(base + ".lwo", "not an LWO object");
        w.desktop.dialogAnswers = {dir + "/" + base + ".lwo"};
        command(w.app, kCmdLoadLwo);
        const std::string failed = base + ".lwo を読み込むことができませんでした。";
        const std::string got = r.sjis ? lastShown(w.desktop) : w.desktop.utf8Messages.back();
        EXPECT_EQ(got.substr(0, failed.size()), failed);
        w.desktop.dialogAnswers = {dir + "/" + base + ".txt"};
        command(w.app, kCmdLoadAny);
        const std::string refused = base + ".txt は読み込めない形式です。";
        EXPECT_EQ(r.sjis ? lastShown(w.desktop) : w.desktop.utf8Messages.back(), refused);
    }
}

// Angle at the eye between the view's axis and a point, degrees.
double offAxisDegrees(const CameraState& c, Vec3 p) {
    const Vec3 eye = eyePosition(c);
    const double ax = c.target.x - eye.x, ay = c.target.y - eye.y, az = c.target.z - eye.z;
    const double px = p.x - eye.x, py = p.y - eye.y, pz = p.z - eye.z;
    const double dot = ax * px + ay * py + az * pz;
    const double la = std::sqrt(ax * ax + ay * ay + az * az), lp = std::sqrt(px * px + py * py + pz * pz);
    return std::acos(std::min(1.0, dot / (la * lp))) * 180.0 / 3.14159265358979;
}

TEST(Viewer, FFramesTheWholeModelAndEnterGoesBack) {
    struct Row {
        Vec3 lo, hi;
    };
    const Row rows[] = {
        {{-200, 0, -200}, {200, 400, 200}},            // large: the start camera is inside
        {{-1, 0, -1}, {1, 2, 1}},                      // small: a dot after zooming out
        {{-0.1f, 0, -0.1f}, {0.1f, 0.2f, 0.1f}},       // tiny: the near plane comes closer
        {{-1e-3f, 5, -1e-3f}, {1e-3f, 5.002f, 1e-3f}}, // a speck off the origin
        {{500, -40, 900}, {520, -20, 930}},            // far away from the target
    };
    for (const Row& r : rows) {
        TempFolder folder;
        TestWorld w(folder);
        Model3* m = resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
        m->positions.clear();
        for (int i = 0; i < 8; ++i)
            m->positions.push_back({i & 1 ? r.hi.x : r.lo.x, i & 2 ? r.hi.y : r.lo.y,
                                    i & 4 ? r.hi.z : r.lo.z});
        m->positionCount = 8;
        w.app.camera.yaw = 35;
        w.app.camera.pitch = -10;
        w.app.camera.zoom = 0.01f;
        keyUp(w.app, kKeyF);
        const CameraState& c = w.app.camera;
        EXPECT_EQ(c.yaw, 35);
        EXPECT_EQ(c.pitch, -10);
        EXPECT_NEAR(c.target.x, (r.lo.x + r.hi.x) / 2, 1e-3);
        EXPECT_NEAR(c.target.y, (r.lo.y + r.hi.y) / 2, 1e-3);
        EXPECT_NEAR(c.target.z, (r.lo.z + r.hi.z) / 2, 1e-3);
        // Every corner inside the 45° view (22.5° off the axis at most), none far inside it.
        double widest = 0;
        for (const Vec3& p : m->positions) widest = std::max(widest, offAxisDegrees(c, p));
        EXPECT_LT(widest, 22.5);
        EXPECT_GT(widest, 15.0);
        // Every corner lies beyond the near plane of the eye's distance.
        const Vec3 eye = eyePosition(c);
        const float nearPlane =
            nearPlaneFor(std::hypot(c.target.x - eye.x, c.target.y - eye.y, c.target.z - eye.z));
        for (const Vec3& p : m->positions)
            EXPECT_GT(std::hypot(p.x - eye.x, p.y - eye.y, p.z - eye.z), nearPlane);

        keyUp(w.app, kKeyEnter);
        EXPECT_EQ(c.yaw, -20);
        EXPECT_EQ(c.pitch, 20);
        EXPECT_FLOAT_EQ(c.zoom, 2.8f);
        EXPECT_EQ(c.target.y, 7);
    }
    // No model, or a model without positions: the camera stays.
    TempFolder folder;
    TestWorld w(folder);
    keyUp(w.app, kKeyF);
    resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
    command(w.app, kCmdFrameModel);
    EXPECT_FLOAT_EQ(w.app.camera.zoom, 2.8f);
}

TEST(Viewer, SpaceAndBracketsPlayTheMotions) {
    TempFolder folder;
    TestWorld w(folder);
    // Without a model, or with a model without motions, Space plays nothing.
    keyUp(w.app, kKeySpace);
    EXPECT_FALSE(w.app.converter.playing);
    Model3* m = resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
    m->motionCount = 0;
    keyUp(w.app, kKeySpace);
    EXPECT_FALSE(w.app.converter.playing);

    m->motionCount = 3;
    for (int i = 0; i < 3; ++i) m->motions[size_t(i)].used = 1;
    m->motions[2].name.assign("walk");
    frameUpdate(w.app);
    EXPECT_EQ(m->deformEnabled, 0);  // off by default: the model as the preview shows it
    keyUp(w.app, kKeySpace);
    EXPECT_TRUE(w.app.converter.playing);
    frameUpdate(w.app);
    EXPECT_EQ(m->deformEnabled, 1);
    EXPECT_TRUE(converterOverlayLines(w.app).motionShown);
    keyUp(w.app, kKeySpace);
    frameUpdate(w.app);
    EXPECT_FALSE(w.app.converter.playing);
    EXPECT_EQ(m->deformEnabled, 0);
    EXPECT_FALSE(converterOverlayLines(w.app).motionShown);

    // [ and ] step through the motions by number, wrapping, each from its first frame.
    const std::pair<uint32_t, int> steps[] = {{kKeyCloseBracket, 1}, {kKeyCloseBracket, 2},
                                              {kKeyCloseBracket, 0}, {kKeyOpenBracket, 2},
                                              {kKeyOpenBracket, 1}};
    for (auto [key, want] : steps) {
        m->frame = 17;
        keyUp(w.app, key);
        EXPECT_EQ(m->currentMotion, want);
        EXPECT_EQ(m->frame, 0);
        EXPECT_TRUE(w.app.converter.playing);
    }
    // The overlay's third line names the motion and its frame.
    keyUp(w.app, kKeyCloseBracket);
    m->frame = 5;
    TextLayer text;
    const OverlayLines lines = converterOverlayLines(w.app);
    drawOverlay(w.app.lib, text, &lines);
    ASSERT_EQ(text.queuedCount(), 3);
    EXPECT_EQ(sjisToUtf8(text.item(2).text.data()), "モーション 2 : walk  フレーム 5 / 60");
    // A new model starts without playback.
    command(w.app, kCmdNewModel);
    EXPECT_FALSE(w.app.converter.playing);
}

TEST(Viewer, LoopRestsWhenNothingChanges) {
    TempFolder folder;
    TestWorld w(folder);
    std::vector<bool> waits;
    int passes = 0;
    w.desktop.onDispatch = [&](bool wait) {
        waits.push_back(wait);
        w.desktop.now += 20;
        ++passes;
        if (passes == 200) keyUp(w.app, kKeySpace);  // no model: nothing plays
        if (passes == 300) keyUp(w.app, kKeyEscape);
        return false;
    };
    runMainLoop(w.app);
    // The fade (34 steps) and the title's first refresh (61 steps, some 51 passes of 20 ms)
    // run, then the loop waits.
    const size_t firstWait = size_t(std::find(waits.begin(), waits.end(), true) - waits.begin());
    EXPECT_GT(firstWait, 45u);
    EXPECT_LT(firstWait, 60u);
    EXPECT_TRUE(w.app.converter.titleRefreshed);
    EXPECT_EQ(w.app.clock.fadeLevel, 1.0f);
    // The key woke it for one step and one frame, then it rested again.
    EXPECT_FALSE(waits[200]);
    EXPECT_TRUE(waits[203]);
    EXPECT_TRUE(waits[250]);

    // What keeps the loop stepping after a frame.
    struct Row {
        bool playing;
        float fadeSpeed;
        bool deviceLost;
        bool rests;
    };
    const Row rows[] = {{false, 0, false, true}, {true, 0, false, false},
                        {false, 0.03f, false, false}, {false, 0, true, false}};
    for (const Row& r : rows) {
        TempFolder f;
        TestWorld v(f);
        v.app.converter.titleRefreshed = true;
        v.app.converter.playing = r.playing;
        v.app.clock.fadeSpeed = r.fadeSpeed;
        v.device.presentLoses = r.deviceLost;
        runSteps(v.app, 1);
        EXPECT_EQ(v.app.window.resting, r.rests) << r.playing << r.fadeSpeed << r.deviceLost;
        // At rest an idle pass steps nothing; any event wakes the loop with a fresh clock.
        if (!r.rests) continue;
        const int frames = v.device.frames;
        v.desktop.now += 5000;
        idlePass(v.app);
        EXPECT_EQ(v.device.frames, frames);
        onWindowEvent(v.app, buttonEvent(EventType::MouseMove, MouseButton::Left, 3, 4));
        EXPECT_FALSE(v.app.window.resting);
        EXPECT_EQ(v.app.clock.frameDebt, 0);
        v.desktop.now += 17;
        idlePass(v.app);
        EXPECT_EQ(v.device.frames, frames + 1);
    }
}

TEST(Viewer, UnmaximisingKeepsTheSizeTheWindowHad) {
    TempFolder folder;
    TestWorld w(folder);
    auto size = [&](SizeKind kind, int cw, int ch) {
        w.desktop.clientW = cw;
        w.desktop.clientH = ch;
        WindowEvent e = simpleEvent(EventType::Size);
        e.sizeKind = kind;
        onWindowEvent(w.app, e);
    };
    size(SizeKind::Maximised, 1280, 970);
    EXPECT_EQ(w.desktop.clientH, 970);  // maximised: the screen's shape
    // The restore arrives while the client area still has the maximised size: not made 4:3
    // at that width (1280 x 960 would run past the screen).
    size(SizeKind::Restored, 1280, 970);
    EXPECT_EQ(w.desktop.clientW, 1280);
    EXPECT_EQ(w.desktop.clientH, 970);
    size(SizeKind::Restored, 640, 480);
    EXPECT_EQ(w.desktop.clientH, 480);
    // Later resizes by the user follow the 4:3 rule again.
    size(SizeKind::Restored, 800, 500);
    EXPECT_EQ(w.desktop.clientH, 600);
}

}  // namespace
}  // namespace zt
