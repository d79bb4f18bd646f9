// Path helpers shared by opening, texture loading and start-up.
#pragma once

#include <string>

namespace zt {

// Text after the last '.'; "" for a name without one.
std::string extensionOf(const std::string& name);
// The name cut before its last '.'; "" without a '.' or when the only '.' is the first character.
std::string baseNameOf(const std::string& name);
// True when the file can be opened for reading.
bool fileExists(const std::string& name);
// Sets the process's current directory; 0 on success (the platform's status).
int changeDirectory(const std::string& path);
// The process's current directory, or "".
std::string currentDirectory();

// Position just after the last '\\' or '/' of a Shift-JIS name, stepping over double-byte
// characters (whose second byte may be 0x5C); 0 when there is none.
size_t afterLastSeparator(const std::string& sjisName);

// Case-insensitive ASCII comparison.
bool equalsIgnoreCase(const std::string& a, const std::string& b);

}  // namespace zt
