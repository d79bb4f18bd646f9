// User-facing messages: a modal box captioned with the window title, then a frame-clock reset.
#pragma once

#include <string>

namespace zt {

struct Library;

void showMessage(Library& lib, const std::string& sjisText);

// printf-style formatting into a std::string (texts stay Shift-JIS bytes).
std::string formatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zt
