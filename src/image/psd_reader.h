// Photoshop PSD: the merged image of 8-bit RGB documents, raw or PackBits-compressed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

struct PsdImage {
    // Planes 0 red, 1 green, 2 blue, 3 alpha; width x height samples each, one byte value
    // 0-255 per sample. A plane the file lacks is all 0.
    std::array<std::vector<uint32_t>, 4> samples;
    int32_t width = 0;
    int32_t height = 0;
    int32_t channels = 0;  // the file's channel count
};

// Decodes a PSD file's bytes. False (`out` empty) when a header rule is broken: signature
// "8BPS", version 1, 0-16 channels, depth 8, colour mode RGB, compression raw or RLE, a size
// within the decoders' limits, and a header that is complete. Image data that ends early leaves
// the remaining samples 0. Safe for any input. `why` (when given) gets the reason of a refusal
// in the user's words (Shift-JIS) and in `language`: the colour mode, depth, version or
// compression refused.
bool readPsdBytes(std::span<const uint8_t> bytes, PsdImage& out, std::string* why = nullptr,
                  TextLanguage language = TextLanguage::Japanese);
// Reads and decodes the file; false also when it cannot be read.
bool readPsdImage(const std::string& path, PsdImage& out, std::string* why = nullptr,
                  TextLanguage language = TextLanguage::Japanese);

}  // namespace zt
