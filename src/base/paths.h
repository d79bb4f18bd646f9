// Path helpers shared by opening, texture loading and start-up.
#pragma once

#include <string>
#include <string_view>

namespace zt {

// Text after the last '.'; "" for a name without one.
std::string extensionOf(const std::string& name);
// The name cut before its last '.'; "" without a '.' or when the only '.' is the first character.
std::string baseNameOf(const std::string& name);
// The folder part of a native path: "" when it has none, "/" for the root.
std::string folderOf(const std::string& path);
// The part of a native path after its last '/' (the whole path when it has none).
std::string fileNameOf(const std::string& path);
// The file name of a native path without its extension (the whole name when it has no '.'
// after its first character).
std::string stemOf(const std::string& path);
// `name` in `folder` ("" for here): `folder` and `name` with one '/' between them.
std::string joinPath(const std::string& folder, const std::string& name);
// True when the file can be opened for reading.
bool fileExists(const std::string& name);
// Sets the process's current directory; 0 on success (the platform's status).
int changeDirectory(const std::string& path);
// The process's current directory, or "".
std::string currentDirectory();

// Position just after the last '\\' or '/' of a Shift-JIS name, stepping over double-byte
// characters (whose second byte may be 0x5C); 0 when there is none.
size_t afterLastSeparator(const std::string& sjisName);
// The file name a record's Shift-JIS name ends in: what follows its last '\\', '/' or ':'
// (a double-byte character's 0x5C is none).
std::string_view sjisFileNameOf(std::string_view sjisName);

// Case-insensitive ASCII comparison.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace zt
