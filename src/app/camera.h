// The orbit camera: mouse messages record positions and buttons; once per logic step
// frameUpdate pans, orbits, places the eye and the light, and refreshes the title.
#pragma once

#include <cstdint>

#include "framework/window_events.h"
#include "model/model3.h"

namespace zt {

struct Application;

struct CameraState {
    float yaw = -20;   // degrees about the vertical axis, not wrapped
    float pitch = 20;  // degrees of elevation, kept within ±89.9 after orbiting
    float zoom = 2.8f; // the eye stays 15 × zoom from the target
    Vec3 target{0, 7, 0};
};

struct MouseState {
    int32_t x = 0, y = 0;
    int32_t lastX = 0, lastY = 0;
    float deltaX = 0, deltaY = 0;  // the latest move's delta, cleared after every step
    int32_t leftDown = 0, middleDown = 0, rightDown = 0;
};

// Camera start values (also the state a fresh CameraState has).
void resetCamera(CameraState& camera);

// Client position from its packed form (packPosition): 16-bit halves, values above 10000
// less 65535.
void decodePosition(uint32_t position, int32_t& x, int32_t& y);

void onButtonDown(Application& app, MouseButton button, uint32_t position);
void onButtonUp(Application& app, MouseButton button, uint32_t position);
void onMouseMove(Application& app, uint32_t position);
void onMouseWheel(Application& app, uint32_t wheel);  // the delta packed by packWheelDelta
void onKeyUp(Application& app, uint32_t virtualKey);

// The eye for the camera's current values.
Vec3 eyePosition(const CameraState& camera);

// Camera, light and title work of one logic step.
void frameUpdate(Application& app);

}  // namespace zt
