// Texture loading: the image file loader that turns an image file of any supported kind into
// a texture, the registration of a model's texture entries, and the library-wide image pool.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/image_decoder.h"
#include "image/texture_alpha.h"
#include "model/image_pool.h"
#include "model/model_table.h"
#include "model/texture_device.h"

namespace zt {

struct Library;

// An image's size in pixels as the loader reports it.
struct ImageSize {
    float width = 0;
    float height = 0;
};

// Widest and tallest texture the platform loader makes; larger images are scaled down.
inline constexpr int kMaxTextureSide = 4096;

// A texture that would pass the model's texel budget (lib.textureBudget) is made smaller,
// halving its sides down to this on its longer side, or else left out.
inline constexpr int kMinShrunkTextureSide = 64;

// What is left of a model's budget as one texture loads, and what the load made of it.
struct TextureBudget {
    int64_t total = 0;          // the whole budget, for the messages
    int64_t bytesLeft = INT64_MAX;
    int64_t bytes = 0;          // the texture made, its levels included
    int width = 0, height = 0;  // its size
    bool shrunk = false;        // smaller than the file's image asks for, to fit
    bool refused = false;       // left out: not even its smallest size fits
};

// The texture side of a ZTI or PSD image: a side strictly between two powers of two from 1 to
// 512 is raised to the larger one; every other side stays (3 -> 4, 100 -> 128, 600 -> 600).
int roundedTextureSide(int side);

// The image file loader. Loads the image named `name` (Shift-JIS, as a model names it; found
// by findImageFile from `modelFolder`) into `texture`, releasing what the handle held. By the
// name's extension, compared with its case: "zti"/"ZTI" through the ZTI reader, "psd"/"PSD"
// through the PSD reader (a refused file goes on to the platform loader), anything else through
// the platform loader (BMP, PNG, JPEG, TGA, GIF, PSD; colour key opaque black, the size
// rounded up to powers of two, full mipmap chain). True when a texture resulted; `size` is then
// the image's size in pixels, otherwise unchanged. Textures are made by lib.textureDevice, or
// as memory textures when it is none.
// `why` (when given) gets the reason of a PSD that is refused, in the user's words (Shift-JIS);
// it is left as it was for other failures.
// With `budget`, the texture keeps within budget->bytesLeft (made smaller, or refused with
// the reason) and the budget tells what was made. lib.textureSizesOnly reads only the file's
// header (the texture is one texel); lib.confineTextures finds files as findConfinedImageFile.
// `alpha` other than asFile makes the texels' alpha by its rule instead of the colour key.
bool loadTextureImage(Library& lib, DeviceHandle& texture, std::string_view name, ImageSize& size,
                      const std::string& modelFolder = {}, std::string* why = nullptr,
                      TextureBudget* budget = nullptr, const TextureAlpha& alpha = {});

// Loads texture entry `index` of the model in `slot` from `name` into the slot's texture
// handle `index`; the entry's width and height become the image's size (kept as they were when
// nothing is loaded, and the name is then listed in lib.report.missingTextures with its reason
// in lib.report.missingTextureReasons). The model's textures share lib.textureBudget; one
// made smaller to fit is told in lib.report.textureWarnings. Names are
// relative to the model file's folder. Indices outside 0-127 are ignored. True when loaded.
bool registerModelTexture(Library& lib, int slot, int index, const std::string& name,
                          const TextureAlpha& alpha = {});
// The same from image bytes in memory (an archive's entry), their kind told by `name`'s
// extension as loadTextureImage tells it; nothing is read from or written to disk.
bool registerModelTextureBytes(Library& lib, int slot, int index, const std::string& name,
                               std::span<const uint8_t> bytes, const TextureAlpha& alpha = {});
// loadTextureImage over image bytes in memory.
bool loadTextureBytes(Library& lib, DeviceHandle& texture, std::string_view name,
                      std::span<const uint8_t> bytes, ImageSize& size, std::string* why = nullptr,
                      TextureBudget* budget = nullptr, const TextureAlpha& alpha = {});

// The pixels of the image file `name` names (found as loadTextureImage finds it), at the image's
// own size, before any colour key or rounding; `path` receives the file found. False when
// there is no such file or it does not decode.
bool readImagePixels(std::string_view name, const std::string& modelFolder, RgbaImage& out,
                     std::string* path = nullptr);

// Loads `name` into the first free pool entry (or the entry `handle` already names) and makes
// `handle` name it. Returns the entry's index, or -1: with the pool full (the handle
// untouched), or when the image does not load (the entry then has the size 32 x 32 and the
// handle is not valid).
int loadPoolImage(Library& lib, ImageHandle& handle, std::string_view name,
                  const std::string& modelFolder = {});
// The size of the pool entry `handle` names when it is valid, else (0, 0).
ImageSize poolImageSize(const Library& lib, const ImageHandle& handle);


}  // namespace zt
