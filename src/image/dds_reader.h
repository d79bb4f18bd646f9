// DirectDraw Surface (.dds) textures: the top mip level of DXT1, DXT3 and DXT5 files and of
// uncompressed 24- and 32-bit RGB ones, as 8-bit RGBA.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "base/text_catalogue.h"
#include "image/image_decoder.h"

namespace zt {

// True when `bytes` start with the DDS signature.
bool isDds(std::span<const uint8_t> bytes);
// Decodes the top level of a DDS file. False (`out` empty) for a damaged or truncated file, a
// pixel format not read here or a size beyond the image limits, with the reason (Shift-JIS, in
// `language`) in `why` when given. Safe for any input.
bool decodeDds(std::span<const uint8_t> bytes, RgbaImage& out, std::string* why = nullptr,
               TextLanguage language = TextLanguage::Japanese);

}  // namespace zt
