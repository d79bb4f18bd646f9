/*
 * Sends message texts to the desktop's modal box, then calls the frame-clock hook, which runs even
 * without a desktop. A message naming a file takes the UTF-8 box when nameBeyondSjis returns a
 * name, and otherwise goes through showMessage.
 */
#include "model/messages.h"

#include <cstdarg>
#include <cstdio>

#include "base/encoding.h"
#include "model/library.h"
#include "base/text_catalogue.h"

namespace zt {

TextLanguage messageLanguage(const Library& lib) {
    return lib.desktop ? lib.desktop->language : TextLanguage::Japanese;
}

void showMessage(Library& lib, const std::string& sjisText) {
    const TextLanguage language = messageLanguage(lib);
    if (lib.desktop)
        lib.desktop->messageBox(localText(sjisText.c_str(), language), localText(text::kWindowTitle, language),
                                MessageButtons::Ok);
    if (lib.resetFrameClock) lib.resetFrameClock();
}

namespace {

std::string replaceMark(std::string text, const std::string& name) {
    // The search resumes behind the inserted name, so a mark inside the name is not replaced
    // again.
    for (size_t at = text.find(kFileNameMark); at != std::string::npos;
         at = text.find(kFileNameMark, at + name.size()))
        text.replace(at, 1, name);
    return text;
}

}  // namespace

void showFileMessage(Library& lib, const std::string& sjisText, const std::string& nativeName) {
    const std::string beyond = nameBeyondSjis(nativeName);
    if (beyond.empty()) return showMessage(lib, replaceMark(sjisText, pathToSjis(nativeName)));
    // The text is converted before the name goes in, so the name's own bytes skip the conversion.
    if (lib.desktop)
        lib.desktop->utf8MessageBox(replaceMark(sjisToUtf8(sjisText), beyond),
                                    sjisToUtf8(localText(text::kWindowTitle, messageLanguage(lib))), MessageButtons::Ok);
    if (lib.resetFrameClock) lib.resetFrameClock();
}

std::string formatText(const char* pattern, ...) {
    va_list args;
    va_start(args, pattern);
    va_list copy;
    // The measuring call uses up its list, so the writing call needs another.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, pattern, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // One byte more for the terminator: three characters take four bytes, then the string is
        // cut back to three.
        out.resize(size_t(n) + 1);
        std::vsnprintf(out.data(), out.size(), pattern, args);
        out.resize(size_t(n));
    }
    va_end(args);
    return out;
}

}  // namespace zt
