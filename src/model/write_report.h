// What the last save could not keep, or did beside the file (textures written or copied), for
// the user: one Japanese (Shift-JIS) sentence each, in the order found, each once per save.
// Writers add to it; the caller of a save resets it first and shows it afterwards.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace zt {

struct WriteReport {
    std::vector<std::string> warnings;  // what the saved file lacks, or could not be written
    std::vector<std::string> notes;     // files written beside it (textures)

    void reset() {
        warnings.clear();
        notes.clear();
    }
    // Adds `sjisText` unless the same sentence is already there.
    void warn(std::string sjisText) { addOnce(warnings, std::move(sjisText)); }
    void note(std::string sjisText) { addOnce(notes, std::move(sjisText)); }

private:
    static void addOnce(std::vector<std::string>& to, std::string text) {
        if (std::find(to.begin(), to.end(), text) == to.end()) to.push_back(std::move(text));
    }
};

}  // namespace zt
