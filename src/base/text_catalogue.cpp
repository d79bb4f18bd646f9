/*
 * Chooses Japanese or English from locale values, and swaps a catalogue text for its English one
 * by comparing contents, not pointers.
 */
#include "base/text_catalogue.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace zt {

TextLanguage textLanguageOf(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        // The first value that is set decides alone: LC_ALL "C" gives Japanese even when LANG is
        // "en_US".
        if (!value || !*value) continue;
        return std::strncmp(value, "en", 2) == 0 ? TextLanguage::English : TextLanguage::Japanese;
    }
    return TextLanguage::Japanese;
}

TextLanguage textLanguageFromEnvironment() {
    return textLanguageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

const char* localText(const char* text, TextLanguage language) {
    if (language == TextLanguage::Japanese) return text;
    // The two arrays are parallel: one index, one text.
    for (int i = 0; i < text::kCatalogueSize; ++i)
        if (std::strcmp(text::kJapaneseCatalogue[i], text) == 0) return text::kEnglishCatalogue[i];
    return text;
}

}  // namespace zt
