// The image kinds the platform loader reads (BMP, PNG, JPEG, TGA, GIF's first frame, and the
// PSD files the own PSD reader refuses), decoded by stb_image into 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

struct RgbaImage {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> rgba;  // top-down rows of red, green, blue, alpha
};

// Decodes `bytes`. The header's size is checked against the decoders' limits before any pixel
// is decoded. False (`out` empty) for an unknown or damaged file or a size beyond the limits,
// and for a PSD the own PSD reader refuses; `why` (when given) then gets the reason in the
// user's words (Shift-JIS), in `language`. Safe for any input.
bool decodeImageBytes(std::span<const uint8_t> bytes, RgbaImage& out, std::string* why = nullptr,
                      TextLanguage language = TextLanguage::Japanese);

// The size the file's header states, without decoding any pixel. False for a file the header
// probe does not take or a size beyond the decoders' limits (`why` then tells why, as above).
bool probeImageBytes(std::span<const uint8_t> bytes, int32_t& width, int32_t& height,
                     std::string* why = nullptr, TextLanguage language = TextLanguage::Japanese);

}  // namespace zt
