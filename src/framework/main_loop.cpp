/*
 * Drives the program by alternating between event dispatch and idle passes until the window sets
 * quit. An idle pass turns elapsed time into whole logic steps, runs them as a batch and draws
 * once. Resting or paused windows skip this, and dispatch then blocks for an event.
 */
#include "framework/main_loop.h"

#include "framework/startup.h"
#include "framework/window.h"

namespace zt {

// With a debt of 10 and 30 ms elapsed, the debt of 40 gives 2 steps and leaves 6.668 for the next
// pass.
int accountTime(FrameClock& clock, double now, double freshNow) {
    if (clock.lastTime > now) clock.lastTime = now;  // the clock wrapped
    if (now - clock.lastTime > 0) clock.frameDebt += now - clock.lastTime;
    clock.lastTime = freshNow;
    if (clock.frameDebt < kFrameStep) return 0;
    int n = 0;
    do {
        clock.frameDebt -= kFrameStep;
        ++n;
    } while (clock.frameDebt >= kFrameStep);
    return n;
}

void stepFade(FrameClock& clock) {
    clock.fadeLevel += clock.fadeSpeed;
    if (clock.fadeLevel < 0) {
        clock.fadeLevel = 0;
        clock.fadeSpeed = 0;
    } else if (clock.fadeLevel > 1) {
        clock.fadeLevel = 1;
        clock.fadeSpeed = 0;
    }
}

bool pictureAtRest(Framework& app) {
    if (app.clock.fadeSpeed != 0 || app.window.deviceLost) return false;
    return !(app.hooks.pictureMoving && app.hooks.pictureMoving());
}

void runSteps(Framework& app, int n) {
    for (int k = n - 1; k >= 0; --k) {
        app.clock.stepsRemaining = k;
        // True just for the batch's final step, the one followed by drawing.
        app.lib.lastStep = k == 0;
        if (app.hooks.frameUpdate) app.hooks.frameUpdate();
        if (app.hooks.updateLibraryFrame) app.hooks.updateLibraryFrame(app);
        stepFade(app.clock);
        app.preview.fadeLevel = app.clock.fadeLevel;
    }
    renderAndPresent(app);
    app.window.resting = pictureAtRest(app);
}

void idlePass(Framework& app) {
    // A lost device also prevents resting, so the loop keeps coming back here to retry.
    if (app.window.deviceLost) app.desktop.sleepMs(100);
    if (!app.window.active() || app.window.resting) return;
    double now = app.desktop.nowMs();
    int n = accountTime(app.clock, now, app.desktop.nowMs());
    if (n > 0) runSteps(app, n);
    app.desktop.sleepMs(1);
}

void runMainLoop(Framework& app) {
    app.clock.lastTime = app.desktop.nowMs();
    while (!app.window.quit) {
        // Active: take what is pending without waiting. Paused or at rest: block until
        // something comes.
        app.desktop.dispatchEvents(!app.window.active() || app.window.resting);
        if (app.window.quit) break;
        idlePass(app);
    }
}

}  // namespace zt
