// The reason shown under a headline when a file could not be opened, read or saved.
#pragma once

#include <string>

#include "base/text_catalogue.h"

namespace zt {

// One line naming the cause (Shift-JIS in Japanese): `error` is an errno value or
// kNotRegularFile. The headlines and the line's prefix are text::kCouldNotOpen,
// text::kCannotRead, text::kCannotSave and text::kReasonPrefix.
std::string fileErrorText(int error, TextLanguage language = TextLanguage::Japanese);
// The same cause as a phrase without the closing full stop, for a reason set in a sentence
// of its own (a texture's, in parentheses).
std::string fileErrorReason(int error, TextLanguage language = TextLanguage::Japanese);

}  // namespace zt
