// The main loop: window events first; in the idle time fixed logic steps of 16.666 ms with
// catch-up, then one frame for the whole batch.
#pragma once

#include <cstdint>

namespace zt {

struct Framework;

inline constexpr double kFrameStep = 16.666;

struct FrameClock {
    double frameDebt = 0;  // elapsed milliseconds not yet consumed by steps
    double lastTime = 0;   // clock reading after the previous accounting
    int32_t stepsRemaining = 0;
    float fadeLevel = 0;
    float fadeSpeed = 0;
};

// Drops the time not yet stepped (after dialogs, message boxes and activation). The clock
// restarts from `now` too, so the time a dialog stayed open is not counted at the next pass.
inline void resetFrameClock(FrameClock& clock, double now) {
    clock.frameDebt = 0;
    clock.lastTime = now;
}

// Adds the time from lastTime to `now` to the debt, sets lastTime to `freshNow`, and consumes
// whole steps: returns how many steps are due (0: nothing is stepped or drawn this pass).
int accountTime(FrameClock& clock, double now, double freshNow);

// One step of the fade; the level stays within 0..1 and stops changing at either end.
void stepFade(FrameClock& clock);

// After a frame: true when nothing will change until the next event (the fade has ended, the
// device is not lost, the application's picture is not moving).
bool pictureAtRest(Framework& app);

// Runs n logic steps (stepsRemaining counting down to 0) and then one frame; the loop rests
// afterwards when the picture is at rest.
void runSteps(Framework& app, int n);

// One pass of idle time: device-lost sleep, accounting, stepping, the 1 ms sleep.
void idlePass(Framework& app);

// Runs until the window has closed. While paused or at rest it blocks for the next event.
void runMainLoop(Framework& app);

}  // namespace zt
