/*
 * Drives the frame clock and the main loop with a scripted desktop, whose time is a number the
 * tests advance. The clock turns elapsed milliseconds into whole steps of 16.666 ms and keeps the
 * rest in frameDebt for the next pass. Tests that count steps first set lastTime to the desktop's
 * present time, so that time spent on starting is not counted. They then advance desktop.now, call
 * idlePass and look at the calls of the updateLibraryFrame hook and the frames of the device.
 * Window events go straight to onWindowEvent, which can pause the loop, resume it or end it.
 */
#include <gtest/gtest.h>

#include "app_scripted_desktop.h"
#include "framework/main_loop.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

// Debt and elapsed time are added before steps are taken out: 6.668 owed plus 10 gives 16.668,
// which is one step with 0.002 left.
TEST(FrameClock, AccountingTable) {
    struct Case {
        double debt, elapsed;
        int steps;
        double remainder;
    };
    const Case cases[] = {
        {0, 40, 2, 6.668},     // 40 -> 23.334 -> 6.668
        {0, 16, 0, 16},        // below one step: nothing is stepped or drawn
        {0, 16.666, 1, 0},
        {6.668, 10, 1, 0.002},
        {0, 1000, 60, 1000 - 60 * 16.666},  // no upper limit on a batch
    };
    for (const Case& c : cases) {
        FrameClock clock;
        clock.frameDebt = c.debt;
        clock.lastTime = 500;
        EXPECT_EQ(accountTime(clock, 500 + c.elapsed, 500 + c.elapsed), c.steps) << c.elapsed;
        EXPECT_NEAR(clock.frameDebt, c.remainder, 1e-9) << c.elapsed;
        // lastTime moves on even when no step was due. The 16 ms of the second case are then held
        // in frameDebt alone and cannot be counted twice.
        EXPECT_EQ(clock.lastTime, 500 + c.elapsed);
    }
}

// The present time, 100, lies before lastTime, as happens when a 32-bit millisecond counter passes
// 4294967295. The negative difference must not reach the debt; the clock just starts again from
// 100.
TEST(FrameClock, WrappedClockCountsNothing) {
    FrameClock clock;
    clock.lastTime = 4294967000.0;
    EXPECT_EQ(accountTime(clock, 100, 100), 0);
    EXPECT_EQ(clock.frameDebt, 0);
    EXPECT_EQ(clock.lastTime, 100);
}

TEST(FrameClock, FadeClampsAtOneAfter34Steps) {
    FrameClock clock;
    clock.fadeSpeed = 0.03f;
    // 33 steps of 0.03 give 0.99, still short of the end. The 34th would give 1.02, so it is
    // clamped to 1 and the speed is cleared, which makes later steps do nothing.
    for (int i = 0; i < 33; ++i) stepFade(clock);
    EXPECT_NEAR(clock.fadeLevel, 0.99f, 1e-5);
    EXPECT_GT(clock.fadeSpeed, 0);
    stepFade(clock);
    EXPECT_EQ(clock.fadeLevel, 1.0f);
    EXPECT_EQ(clock.fadeSpeed, 0.0f);
    stepFade(clock);
    EXPECT_EQ(clock.fadeLevel, 1.0f);

    FrameClock down;
    down.fadeLevel = 0.01f;
    down.fadeSpeed = -0.03f;
    // 0.01 less 0.03 would be negative, so the fade stops at 0 in the same way.
    stepFade(down);
    EXPECT_EQ(down.fadeLevel, 0.0f);
    EXPECT_EQ(down.fadeSpeed, 0.0f);
}

TEST(MainLoop, BatchCountsDownAndDrawsOneFrame) {
    TempFolder folder;
    TestWorld w(folder);
    std::vector<std::pair<int, bool>> seen;
    // Records the counter as the hook sees it. It is already lowered for the step in progress, so
    // a batch of two shows 1 and then 0, and only the 0 counts as the last step.
    w.app.hooks.updateLibraryFrame = [&](Framework& a) {
        seen.push_back({a.clock.stepsRemaining, a.lib.isLastStep()});
    };
    w.app.clock.lastTime = w.desktop.now;
    int framesBefore = w.device.frames;
    w.desktop.now += 40;
    idlePass(w.app);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], std::make_pair(1, false));
    EXPECT_EQ(seen[1], std::make_pair(0, true));
    // Two steps share one drawn frame. The count is a difference because frames may have been
    // drawn before this pass.
    EXPECT_EQ(w.device.frames - framesBefore, 1);
    EXPECT_NEAR(w.app.clock.frameDebt, 6.668, 1e-9);
    EXPECT_EQ(w.desktop.sleeps.back(), 1);

    // 16 ms more with 6.668 owed: one step.
    w.desktop.now += 16;
    // 6.668 + 16 = 22.668, enough for one step with 6.002 left. Without the carried debt, 16 ms
    // would give none.
    idlePass(w.app);
    EXPECT_EQ(seen.size(), 3u);
}

// Ten seconds would be about 600 steps if the time inside the dialog were counted. Only the 17 ms
// after it may be, hence at most one step.
TEST(MainLoop, LongDialogIsNotReplayed) {
    TempFolder folder;
    TestWorld w(folder);
    int steps = 0;
    w.app.hooks.updateLibraryFrame = [&](Framework&) { ++steps; };
    w.app.clock.lastTime = w.desktop.now;
    // The load dialog stays open for ten seconds and is cancelled.
    w.desktop.dialogMs = 10000;
    onWindowEvent(w.app, simpleEvent(EventType::Command, kCmdLoadAny));
    w.desktop.now += 17;
    idlePass(w.app);
    EXPECT_LE(steps, 1);
}

TEST(MainLoop, PausedOrLostDevice) {
    TempFolder folder;
    TestWorld w(folder);
    int steps = 0;
    w.app.hooks.updateLibraryFrame = [&](Framework&) { ++steps; };
    w.app.clock.lastTime = w.desktop.now;

    // A menu open: no steps however long it stays open; afterwards the time passed counts on.
    onWindowEvent(w.app, simpleEvent(EventType::MenuEntered));
    EXPECT_FALSE(w.app.window.active());
    w.desktop.now += 100;
    idlePass(w.app);
    EXPECT_EQ(steps, 0);
    onWindowEvent(w.app, simpleEvent(EventType::MenuLeft));
    EXPECT_TRUE(w.app.window.active());

    // Minimised and restored.
    WindowEvent minimised = simpleEvent(EventType::Size);
    minimised.sizeKind = SizeKind::Minimised;
    onWindowEvent(w.app, minimised);
    EXPECT_FALSE(w.app.window.active());
    onWindowEvent(w.app, simpleEvent(EventType::Size));
    EXPECT_TRUE(w.app.window.active());

    // Activation resets the clock.
    w.app.clock.frameDebt = 12;
    onWindowEvent(w.app, simpleEvent(EventType::Activate));
    EXPECT_EQ(w.app.clock.frameDebt, 0);

    // A lost device: steps go on, nothing is drawn, the idle pass sleeps 100 ms.
    w.device.presentLoses = true;
    // 20 ms is more than one step, so this pass has a frame to present and can notice the loss.
    w.desktop.now += 20;
    idlePass(w.app);
    EXPECT_TRUE(w.app.window.deviceLost);
    // Taken after the failed present, so the checks below compare with the count at the time of
    // the loss.
    int frames = w.device.frames;
    w.device.nextState = WindowDevice::State::Lost;
    // Emptied so that front() is the first sleep of the next pass and not one from earlier.
    w.desktop.sleeps.clear();
    w.desktop.now += 20;
    idlePass(w.app);
    EXPECT_EQ(w.desktop.sleeps.front(), 100);
    EXPECT_EQ(w.device.frames, frames);
    // Ready to be reset: reset, then drawing resumes without a message.
    w.device.presentLoses = false;
    w.device.nextState = WindowDevice::State::NotReset;
    size_t resets = w.device.resets.size();
    w.desktop.now += 20;
    idlePass(w.app);
    EXPECT_FALSE(w.app.window.deviceLost);
    EXPECT_EQ(w.device.resets.size(), resets + 1);
    EXPECT_EQ(w.device.frames, frames + 1);
    EXPECT_TRUE(w.desktop.messages.empty());
}

TEST(MainLoop, RunsUntilTheWindowCloses) {
    TempFolder folder;
    TestWorld w(folder);
    int passes = 0;
    std::vector<bool> waits;
    // Stands in for event dispatch and also moves time by 5 ms a call, so steps fall due while the
    // loop runs. The menu opens in the third call, so the fourth is the first that may block; that
    // call closes the menu again.
    w.desktop.onDispatch = [&](bool wait) {
        waits.push_back(wait);
        w.desktop.now += 5;
        if (++passes == 3) onWindowEvent(w.app, simpleEvent(EventType::MenuEntered));
        if (passes == 4) onWindowEvent(w.app, simpleEvent(EventType::MenuLeft));
        // Releasing Escape is what ends the loop. The exact count of 20 shows that no further
        // dispatch follows it.
        if (passes == 20) onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
        return false;
    };
    runMainLoop(w.app);
    EXPECT_EQ(passes, 20);
    EXPECT_FALSE(waits[2]);
    EXPECT_TRUE(waits[3]);  // paused: the loop blocks for the next event
    EXPECT_GT(w.device.frames, 0);
    EXPECT_EQ(w.device.releases, 1);
}

}  // namespace
}  // namespace zt
