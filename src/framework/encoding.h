// Conversion between the core's Shift-JIS (CP932) bytes and UTF-8, for the edges only:
// file-system paths, the screen, the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zt {

// Bytes that do not convert are replaced by '?'.
std::string sjisToUtf8(std::string_view sjis);
std::string utf8ToSjis(std::string_view utf8);

}  // namespace zt
