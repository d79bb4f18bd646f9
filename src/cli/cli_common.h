// What ztpconv's commands share: the terminal as the core's desktop, the exit codes, and
// loading a model into slot 0 with the reason of a failure printed.
#pragma once

#include <cstdio>
#include <string>

#include "base/desktop.h"

namespace zt {

struct Library;

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;  // a file could not be read or written
inline constexpr int kExitUsage = 2;

// Message boxes of the core go to standard error (or `err`), converted for the terminal.
class TerminalDesktop : public Desktop {
public:
    explicit TerminalDesktop(std::FILE* err = stderr) : err_(err) {
        language = textLanguageFromEnvironment();
    }
    MessageResult messageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
    MessageResult utf8MessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons) override;
    std::FILE* errors() const { return err_; }

private:
    std::FILE* err_;
};

// A catalogue text (text::k...) for the terminal: UTF-8, in `language`.
std::string terminalText(const char* text, TextLanguage language);
// Prints the catalogue pattern `text` in `language` with printf's arguments.
void say(std::FILE* out, TextLanguage language, const char* text, ...);

// A failure with its cause: the catalogue `headline` naming `name` (its one %s), then the line
// of the reason for `error` (an errno value).
void printFailure(std::FILE* out, TextLanguage language, const char* headline, const std::string& name,
                  int error);
// A run whose writes to standard output failed, with the cause.
void printStdoutFailure(TextLanguage language, int error);

// True when some reader takes files of this name's extension.
bool knownReadExtension(const std::string& path);
// Extensions that can be read, separated by spaces.
std::string readableExtensions();

// Reads `path` into slot 0 through open-by-extension. On failure prints the reason to `err`
// (the core has already shown its own message for refused versions and unopenable files).
// After a read that had to leave something out, prints one warning per kind, with its counts,
// to `warnings` (none: to `err`).
bool loadModel(Library& lib, const std::string& path, std::FILE* err = stderr,
               std::FILE* warnings = nullptr);

}  // namespace zt
