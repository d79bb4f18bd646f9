// What the last save could not keep, or did beside the file (textures written or copied), for
// the user: one sentence each (Shift-JIS in Japanese), in the order found, each once per save.
// Writers add to it; the caller of a save resets it first and shows it afterwards.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

struct WriteReport {
    std::vector<std::string> warnings;  // what the saved file lacks, or could not be written
    std::vector<std::string> notes;     // files written beside it (textures)
    // The language of the sentences, set by saveModelFile (the desktop's); reset() keeps it.
    // Writers format with text(text::kX) as the pattern.
    TextLanguage language = TextLanguage::Japanese;

    const char* text(const char* catalogueText) const { return localText(catalogueText, language); }

    void reset() {
        warnings.clear();
        notes.clear();
    }
    // Adds `sjisText` (in the report's language when it is a catalogue text) unless the same
    // sentence is already there.
    void warn(const std::string& sjisText) { addOnce(warnings, localText(sjisText.c_str(), language)); }
    void note(const std::string& sjisText) { addOnce(notes, localText(sjisText.c_str(), language)); }

private:
    static void addOnce(std::vector<std::string>& to, std::string text) {
        if (std::find(to.begin(), to.end(), text) == to.end()) to.push_back(std::move(text));
    }
};

}  // namespace zt
