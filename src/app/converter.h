// The converter's window-message handler, placed in front of the framework's: it records the
// window rectangle, runs commands, feeds the camera and writes the settings on destroy.
#pragma once

#include "framework/window_events.h"

namespace zt {

struct Application;

// Called for every event of the main window before the framework handles it.
void onConverterMessage(Application& app, const WindowEvent& e);

}  // namespace zt
