// What ztpconv's commands share: the terminal as the core's desktop, the exit codes, and
// loading a model into slot 0 with the reason of a failure printed.
#pragma once

#include <string>

#include "base/desktop.h"

namespace zt {

struct Library;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written
inline constexpr int kExitUsage = 2;

// Message boxes of the core go to standard error, converted for the terminal.
class TerminalDesktop : public Desktop {
public:
    MessageResult messageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
};

// True when some reader takes files of this name's extension.
bool knownReadExtension(const std::string& path);
// Extensions that can be read, separated by spaces.
std::string readableExtensions();

// Reads `path` into slot 0 through open-by-extension. On failure prints the reason (the core
// has already shown its own message for refused versions and unopenable files).
bool loadModel(Library& lib, const std::string& path);

}  // namespace zt
