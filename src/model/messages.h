// User-facing messages: a modal box captioned with the window title, then a frame-clock reset.
#pragma once

#include <string>

#include "base/text_catalogue.h"

namespace zt {

struct Library;

// The language the library's desktop shows texts in (Japanese without a desktop).
TextLanguage messageLanguage(const Library& lib);

// Shows `sjisText`; a catalogue text (text::k...) is shown in the desktop's language.
void showMessage(Library& lib, const std::string& sjisText);

// Stands for a file's name inside a Shift-JIS message given to showFileMessage.
inline constexpr char kFileNameMark[] = "\x1a";
// Shows `sjisText` with kFileNameMark replaced by the file's name as the file system names it:
// its Shift-JIS spelling where that exists, else the text goes to the desktop as UTF-8 with the
// name's own bytes.
void showFileMessage(Library& lib, const std::string& sjisText, const std::string& nativeName);

// printf-style formatting into a std::string (texts stay Shift-JIS bytes).
std::string formatText(const char* pattern, ...) __attribute__((format(printf, 1, 2)));

}  // namespace zt
