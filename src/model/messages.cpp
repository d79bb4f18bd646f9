#include "model/messages.h"

#include <cstdarg>
#include <cstdio>

#include "model/library.h"
#include "model/texts.h"

namespace zt {

void showMessage(Library& lib, const std::string& sjisText) {
    if (lib.desktop) lib.desktop->messageBox(sjisText, text::kWindowTitle, MessageButtons::Ok);
    if (lib.resetFrameClock) lib.resetFrameClock();
}

std::string formatText(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

}  // namespace zt
