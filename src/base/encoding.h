// Conversion between the core's Shift-JIS (CP932) bytes and UTF-8, for the edges only:
// file-system paths, the screen, the terminal.
#pragma once

#include <string>
#include <string_view>

namespace zt {

// Bytes that do not convert are replaced by '?'.
std::string sjisToUtf8(std::string_view sjis);
std::string utf8ToSjis(std::string_view utf8);

// A file-system path as Shift-JIS for records and messages. Paths are UTF-8 here; a path that is
// not valid UTF-8 (a name written by a Shift-JIS system) is kept as it is.
std::string pathToSjis(std::string_view nativePath);

// A UTF-8 path that Shift-JIS cannot spell (a Latin accented, Korean or emoji name) as it is;
// "" for a path whose Shift-JIS spelling (the record's) shows it faithfully, and for a path
// that is not UTF-8 (its bytes are kept as Shift-JIS).
std::string nameBeyondSjis(std::string_view nativePath);

// A file name stored in a record (Shift-JIS, perhaps with Windows '\\' separators) as a path to
// open here: UTF-8 with '/' separators. A name that is not valid Shift-JIS keeps its bytes.
std::string sjisNameToPath(std::string_view sjisName);

}  // namespace zt
