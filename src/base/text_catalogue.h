// The program's texts and the language they are shown in. The texts are written in UTF-8 in
// base/texts/ (ja.txt, en.txt: one id a line); the build turns them into catalogue_texts.h,
// where each Japanese text is Shift-JIS bytes under its id (text::kMenuFile) and its English
// text has the same id under text::en.
#pragma once

#include <cstdint>

#include "base/catalogue_texts.h"

namespace zt {

enum class TextLanguage : uint8_t { Japanese, English };

// The language the locale asks for: English when the first of LC_ALL, LC_MESSAGES and LANG that
// is set and not empty begins with "en"; Japanese otherwise.
TextLanguage textLanguageOf(const char* lcAll, const char* lcMessages, const char* lang);
TextLanguage textLanguageFromEnvironment();

// A text equal to one of the catalogue's (text::k...) in `language`; any other text as it is.
const char* localText(const char* text, TextLanguage language);

}  // namespace zt
