// `ztpconv render INPUT OUTPUT.png`: the preview as the window shows it after the fade-in,
// rendered headless and saved as PNG.
#pragma once

#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

// `args` are the words after "render". Options: --size WxH (640x480; a single N: N wide at
// 4:3), --yaw D (-20), --pitch D (20), --zoom Z (2.8), --target X,Y,Z (0,7,0), --fit (the
// camera framing the whole model, its angles kept), --motion N and --frame F (slot 0 posed at
// frame F of motion N, deformed, the motion in the overlay; a frame alone poses motion 0;
// an unknown motion exits 2), --no-grid, --no-overlay.
// Exit codes: 0 written, 1 the model could not be read, no headless rendering here or the
// image could not be written, 2 bad arguments or an input type no reader takes.
int runRenderCommand(const std::vector<std::string>& args, bool simplify, TextLanguage language);

}  // namespace zt
