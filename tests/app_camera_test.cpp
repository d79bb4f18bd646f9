/*
 * Feeds scripted mouse events to the application and checks the orbit, pan and zoom that result.
 * Button and move events only record the mouse state; frameUpdate then applies the collected
 * movement to the camera and derives the eye and light from it. The wheel changes the zoom at
 * once, without waiting for a step. Each test builds its own TestWorld over a temporary folder, so
 * camera and mouse start from the same defaults: yaw -20, pitch 20, zoom 2.8 and a target at
 * height 7.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "app/camera.h"
#include "app_scripted_desktop.h"
#include "base/text_catalogue.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

void send(Application& app, const WindowEvent& e) { onWindowEvent(app, e); }
void down(Application& app, MouseButton b, int x, int y) {
    send(app, buttonEvent(EventType::ButtonDown, b, x, y));
}
void up(Application& app, MouseButton b, int x, int y) {
    send(app, buttonEvent(EventType::ButtonUp, b, x, y));
}
// The button passed here does not mean that the left one is held; what a drag does depends on the
// down and up events sent before.
void move(Application& app, int x, int y) {
    send(app, buttonEvent(EventType::MouseMove, MouseButton::Left, x, y));
}

// Values up to 10000 are taken as they are and larger ones have 65535 subtracted, so -2, packed as
// 65534, decodes to -1, and 10001 to -55534. The low half of the word is x and the high half y.
TEST(Camera, DecodePositions) {
    struct Case {
        uint32_t raw;
        int32_t x, y;
    };
    const Case cases[] = {
        {packPosition(10, 20), 10, 20},
        {packPosition(-1, 0), 0, 0},         // 65535 decodes to 0, as the edge itself
        {packPosition(-2, -3), -1, -2},
        {packPosition(10000, 10001), 10000, 10001 - 65535},
        {0xFFFF0000u | 639, 639, 0},
    };
    for (const Case& c : cases) {
        int32_t x = 7, y = 7;
        decodePosition(c.raw, x, y);
        EXPECT_EQ(x, c.x) << std::hex << c.raw;
        EXPECT_EQ(y, c.y) << std::hex << c.raw;
    }
}

TEST(Camera, FirstEye) {
    TempFolder folder;
    TestWorld w(folder);
    frameUpdate(w.app);
    // The three values fit a distance of 42 from the target (0, 7, 0): y is 7 + 42 * sin 20, x is
    // 42 * cos 20 * sin 20 and z is -42 * cos 20 * cos 20, in degrees.
    EXPECT_NEAR(w.app.preview.eye.x, 13.50, 0.01);
    EXPECT_NEAR(w.app.preview.eye.y, 21.36, 0.01);
    EXPECT_NEAR(w.app.preview.eye.z, -37.09, 0.01);
    EXPECT_EQ(w.app.preview.lookAt.y, 7.0f);
    EXPECT_EQ(w.app.preview.lightPosition.x, w.app.preview.eye.x);
    EXPECT_EQ(w.app.preview.ambientColour[0], 0.15f);
    EXPECT_EQ(w.app.preview.lightColour[2], 1.0f);
}

TEST(Camera, OrbitClampsPitchBeyondNinety) {
    TempFolder folder;
    TestWorld w(folder);
    down(w.app, MouseButton::Right, 100, 300);
    // Movement is measured from the last recorded point, so this sets it to the press and the
    // first drag counts as exactly -200 pixels.
    w.app.mouse.lastX = 100;
    w.app.mouse.lastY = 300;
    move(w.app, 100, 100);  // 200 pixels upward in one step
    frameUpdate(w.app);
    // At 0.45 degrees a pixel, 200 pixels are 90 degrees, and 20 - 90 = -70.
    EXPECT_NEAR(w.app.camera.pitch, -70, 1e-4);
    EXPECT_EQ(w.app.mouse.deltaY, 0);
    move(w.app, 100, 100 - 50);
    frameUpdate(w.app);  // -92.5
    EXPECT_EQ(w.app.camera.pitch, -89.9f);

    // Dragging right turns; a pitch landing on 89.95 stays.
    w.app.camera.pitch = 89.5f;
    move(w.app, 100 + 20, 50 + 1);
    frameUpdate(w.app);
    // The limit acts only beyond 90 degrees and then sets 89.9, so 89.5 + 0.45 = 89.95 is left
    // alone although it is above 89.9.
    EXPECT_NEAR(w.app.camera.pitch, 89.95, 1e-4);
    EXPECT_NEAR(w.app.camera.yaw, -20 + 9, 1e-4);
}

TEST(Camera, ButtonCombinations) {
    TempFolder folder;
    TestWorld w(folder);
    CameraState start = w.app.camera;
    // Right and middle together, or the left alone: nothing moves.
    down(w.app, MouseButton::Right, 0, 0);
    down(w.app, MouseButton::Middle, 0, 0);
    move(w.app, 30, 40);
    frameUpdate(w.app);
    down(w.app, MouseButton::Left, 30, 40);
    up(w.app, MouseButton::Right, 30, 40);
    up(w.app, MouseButton::Middle, 30, 40);
    move(w.app, 60, 80);
    frameUpdate(w.app);
    EXPECT_EQ(w.app.camera.yaw, start.yaw);
    EXPECT_EQ(w.app.camera.pitch, start.pitch);
    EXPECT_EQ(w.app.camera.target.x, start.target.x);
    EXPECT_EQ(w.app.camera.target.y, start.target.y);
    up(w.app, MouseButton::Left, 60, 80);

    // Middle alone pans: a rightward drag moves the target against the camera's right vector,
    // a downward one raises it.
    down(w.app, MouseButton::Middle, 60, 80);
    move(w.app, 70, 80);
    frameUpdate(w.app);
    // The pan per pixel grows with the zoom: 2.8 * 0.0375 = 0.105, so ten pixels move the target
    // by 1.05.
    const double c = 2.8 * 0.0375, yaw = -20 * M_PI / 180;
    EXPECT_NEAR(w.app.camera.target.x, -c * 10 * std::cos(yaw), 1e-5);
    EXPECT_NEAR(w.app.camera.target.z, c * 10 * std::sin(yaw), 1e-5);
    EXPECT_NEAR(w.app.camera.target.y, 7, 1e-6);
    move(w.app, 70, 90);
    frameUpdate(w.app);
    // A vertical drag moves along the camera's up vector, which leans with the pitch, so only cos
    // 20 of the 1.05 reaches the height.
    EXPECT_NEAR(w.app.camera.target.y, 7 + c * 10 * std::cos(20 * M_PI / 180), 1e-5);
    EXPECT_EQ(w.app.camera.yaw, start.yaw);
}

TEST(Camera, OnlyTheLastMoveBeforeAStepCounts) {
    TempFolder folder;
    TestWorld w(folder);
    down(w.app, MouseButton::Right, 0, 0);
    move(w.app, 10, 0);
    move(w.app, 14, 0);
    frameUpdate(w.app);
    // Each move replaces the pending delta and also advances the last point, so the second move
    // leaves 14 - 10 = 4 pixels and the first 10 are dropped.
    EXPECT_NEAR(w.app.camera.yaw, -20 + 4 * 0.45, 1e-5);
}

TEST(Camera, Wheel) {
    TempFolder folder;
    TestWorld w(folder);
    for (int i = 0; i < 3; ++i) send(w.app, simpleEvent(EventType::Wheel, packWheelDelta(-120)));
    // Each notch down multiplies the zoom by 0.66, and 2.8 * 0.66 * 0.66 * 0.66 is about 0.805.
    EXPECT_NEAR(w.app.camera.zoom, 0.805, 1e-3);
    w.app.camera.zoom = 2.8f;
    send(w.app, simpleEvent(EventType::Wheel, packWheelDelta(-360)));
    // Only the sign of the delta counts: -360 in one event still scales once, to 2.8 * 0.66 =
    // 1.848. A delta of 0 falls on the enlarging side and multiplies by 1.5.
    EXPECT_NEAR(w.app.camera.zoom, 1.848, 1e-5);
    send(w.app, simpleEvent(EventType::Wheel, packWheelDelta(0)));
    EXPECT_NEAR(w.app.camera.zoom, 1.848 * 1.5, 1e-5);
}

TEST(Camera, TitleEvery61StepsAndDeformOff) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* m = resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
    m->deformEnabled = 1;
    int poses = 0;
    // The hook stands in for the real pose update and counts its calls; 122 steps must give 122
    // calls, one per step.
    w.app.hooks.updateAnimation = [&](Framework&) { ++poses; };
    for (int i = 0; i < 60; ++i) frameUpdate(w.app);
    EXPECT_TRUE(w.desktop.titles.empty());
    frameUpdate(w.app);
    ASSERT_EQ(w.desktop.titles.size(), 1u);
    EXPECT_EQ(w.desktop.titles[0], std::string(" ") + text::kWindowTitle);
    for (int i = 0; i < 61; ++i) frameUpdate(w.app);
    EXPECT_EQ(w.desktop.titles.size(), 2u);
    EXPECT_EQ(m->deformEnabled, 0);
    EXPECT_EQ(poses, 122);
    EXPECT_EQ(currentModel(w.app), m);
}

TEST(Camera, LeftReleaseRefreshesTheModel) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* m = resetSlot(w.app.lib.table, 0, SlotCapacity::grown);
    // No step has run yet, so the slot is filled but not adopted as the current model; the left
    // release alone must do that.
    EXPECT_EQ(currentModel(w.app), nullptr);
    down(w.app, MouseButton::Left, 5, 6);
    up(w.app, MouseButton::Left, 7, 8);
    EXPECT_EQ(currentModel(w.app), m);
    EXPECT_EQ(w.app.mouse.x, 7);
    EXPECT_EQ(w.app.mouse.leftDown, 0);
}

}  // namespace
}  // namespace zt
