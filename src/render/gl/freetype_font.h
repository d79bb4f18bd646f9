// The text layer's font through FreeType: IPAMincho, the fixed-pitch Japanese serif face.
#pragma once

#include <memory>
#include <string>

#include "render/text.h"

namespace zt {

// Where Debian's fonts-ipafont-mincho puts IPAMincho.
inline constexpr const char* kDefaultFontPath = "/usr/share/fonts/opentype/ipafont-mincho/ipam.ttf";

// Faces asked for characters IPAMincho lacks (Hangul from fonts-nanum, symbols and emoji from
// fonts-symbola), so file names of any script show; a missing one is skipped.
inline constexpr const char* kFallbackFontPaths[] = {
    "/usr/share/fonts/truetype/nanum/NanumMyeongjo.ttf",
    "/usr/share/fonts/truetype/ancient-scripts/Symbola_hint.ttf",
};

// Nullptr when FreeType cannot open the face.
std::unique_ptr<FontRasteriser> createFreetypeFont(const std::string& path = kDefaultFontPath);

}  // namespace zt
