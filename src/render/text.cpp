/*
 * Collects lines of text during a frame and draws them as textured quads in one pass. Queueing
 * copies the text with the colour and scale current at that moment; drawQueuedText later sets the
 * font scale per item, gets a texture from textTexture and draws it. Textures are cached by
 * encoding, text and cell height, and those a pass does not use are dropped at its end. The queue
 * is emptied by each pass, while its item buffers stay allocated for reuse.
 */
#include "render/text.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/encoding.h"
#include "model/library.h"
#include "render/frame_pass.h"
#include "render/graphics_device.h"

namespace zt {

void TextLayer::setFont(FontRasteriser* font) {
    font_ = font;
    // Cached textures hold the old font's glyphs, so they must go; clearing the built flag makes
    // the next drawing pass set the font up again.
    releaseDeviceObjects();
}

void TextLayer::queueText(const Library& lib, int32_t x, int32_t y, const char* format, ...) {
    if (!lib.isLastStep()) return;
    if (count_ >= kMaxTextItems) return;
    std::unique_ptr<TextItem>& slot = items_[size_t(count_)];
    if (!slot) slot = std::make_unique<TextItem>();
    TextItem& item = *slot;
    va_list args;
    va_start(args, format);
    // Longer output is cut to 255 bytes plus the terminator. A formatting error leaves an empty
    // text, which still takes a place in the queue and is skipped when drawing.
    const int n = std::vsnprintf(item.text.data(), item.text.size(), format, args);
    va_end(args);
    if (n < 0) item.text[0] = 0;
    // Slots are reused between frames, so each field must be written again; this one may have held
    // UTF-8 before.
    item.utf8 = false;
    item.x = x;
    item.y = y;
    item.r = r_;
    item.g = g_;
    item.b = b_;
    item.a = a_;
    item.scale = itemScale_;
    ++count_;
}

void TextLayer::queueUtf8Text(const Library& lib, int32_t x, int32_t y, const std::string& utf8) {
    if (!lib.isLastStep()) return;
    if (count_ >= kMaxTextItems) return;
    std::unique_ptr<TextItem>& slot = items_[size_t(count_)];
    if (!slot) slot = std::make_unique<TextItem>();
    TextItem& item = *slot;
    // Leaves room for the terminator, then steps back to a character start. If a three-byte
    // character begins at byte 254 of a longer text, n goes from 255 to 254 and the whole
    // character is left out.
    size_t n = std::min(utf8.size(), item.text.size() - 1);
    // Continuation bytes (10xxxxxx) are never the first byte kept off.
    while (n > 0 && n < utf8.size() && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80) --n;
    std::memcpy(item.text.data(), utf8.data(), n);
    item.text[n] = 0;
    item.utf8 = true;
    item.x = x;
    item.y = y;
    item.r = r_;
    item.g = g_;
    item.b = b_;
    item.a = a_;
    item.scale = itemScale_;
    ++count_;
}

void TextLayer::setTextColour(int32_t r, int32_t g, int32_t b, int32_t a) {
    r_ = r;
    g_ = g;
    b_ = b;
    a_ = a;
}

void TextLayer::createTextFont(GraphicsDevice& device, RenderSettings& settings, float scale) {
    fontScale_ = scale;
    // The factors are 1/640 and 1/480. A back buffer 1280 wide gives screenScaleX 2, so scale 1
    // yields a cell height of 32.
    settings.screenScaleX = float(device.backBufferWidth()) * 0.0015625f;
    settings.screenScaleY = float(device.backBufferHeight()) * 0.0020833334f;
    const float height = settings.screenScaleX * scale * 16.0f;
    // Heights that are NaN, not positive or 4096 and more become 0, as do fractions below 1;
    // textTexture then produces nothing.
    cellHeight_ = height > 0 && height < 4096 ? int(height) : 0;
    fontBuilt_ = font_ != nullptr;
}

// The rasteriser, the queue and fontScale_ survive, so the next pass can rebuild at the same
// scale.
void TextLayer::releaseDeviceObjects() {
    fontBuilt_ = false;
    cache_.clear();
}

const TextLayer::CachedText* TextLayer::textTexture(GraphicsDevice& device, const char* text,
                                                    bool utf8) {
    // UTF-8 texts are kept apart from Shift-JIS ones of the same bytes.
    auto key = std::make_pair(std::string(utf8 ? "\x01" : "") + text, cellHeight_);
    auto found = cache_.find(key);
    if (found != cache_.end()) {
        found->second.used = true;
        return found->second.texture ? &found->second : nullptr;
    }
    // The entry is made before rasterising so that a failure is remembered as a null texture: the
    // same text is not tried again while it is drawn each frame. Map entries stay put on
    // insertion, so returned pointers remain valid as others are added.
    CachedText& entry = cache_[key];
    entry.used = true;
    TextBitmap bitmap;
    if (!font_ || cellHeight_ <= 0 || !font_->renderLine(utf8 ? std::string(text) : sjisToUtf8(text), cellHeight_, bitmap) ||
        bitmap.width <= 0 || bitmap.height <= 0)
        return nullptr;
    // White glyphs whose alpha is the coverage: the vertex colour tints them.
    std::vector<uint8_t> rgba(size_t(bitmap.width) * size_t(bitmap.height) * 4);
    // Both bounds matter: missing coverage leaves the remaining pixels transparent, and surplus
    // coverage is ignored.
    for (size_t i = 0; i < bitmap.coverage.size() && i * 4 + 3 < rgba.size(); ++i) {
        rgba[i * 4 + 0] = 255;
        rgba[i * 4 + 1] = 255;
        rgba[i * 4 + 2] = 255;
        rgba[i * 4 + 3] = bitmap.coverage[i];
    }
    entry.texture = device.createTexture(bitmap.width, bitmap.height, rgba.data());
    entry.width = bitmap.width;
    entry.height = bitmap.height;
    return entry.texture ? &entry : nullptr;
}

void TextLayer::drawQueuedText(GraphicsDevice& device, RenderSettings& settings) {
    if (!fontBuilt_) createTextFont(device, settings, fontScale_ > 0 ? fontScale_ : 1.0f);
    // Start of a mark and sweep: textTexture marks what this pass asks for, and the loop at the
    // end erases the rest.
    for (auto& [key, entry] : cache_) entry.used = false;

    const int32_t width = int32_t(device.backBufferWidth());
    const int32_t height = int32_t(device.backBufferHeight());
    bool statesSet = false;
    for (int i = 0; i < count_; ++i) {
        const TextItem& item = *items_[size_t(i)];
        // Changing scale keeps the cache, since the cell height is part of its key; items of mixed
        // scales can alternate without rasterising again.
        if (item.scale != fontScale_) createTextFont(device, settings, item.scale);
        if (!(fontScale_ > 0) || !fontBuilt_) continue;
        const char* text = item.text.data();
        if (!text[0]) continue;
        const CachedText* t = textTexture(device, text, item.utf8);
        if (!t) continue;

        if (!statesSet) {
            // The text is drawn texel for pixel: nearest sampling of the one image level.
            device.setSamplerState(0, SamplerState::mipFilter, kFilterNone);
            device.setSamplerState(0, SamplerState::minFilter, kFilterPoint);
            device.setSamplerState(0, SamplerState::magFilter, kFilterPoint);
            statesSet = true;
        }
        // The product is formed in 64 bits so that large positions do not overflow. Design x 320
        // on a 1280 wide buffer gives 409600 / 640 = 640.
        const int32_t x = int32_t(float(int64_t(item.x) * width) * 0.0015625f);
        const int32_t y = int32_t(float(int64_t(item.y) * height) * 0.0020833334f);
        const uint32_t colour =
            packArgb(uint32_t(item.a), uint32_t(item.r), uint32_t(item.g), uint32_t(item.b));
        // Pixel centres sit at integer coordinates: the image's edges go half a pixel outside.
        const float x0 = float(x) - 0.5f, y0 = float(y) - 0.5f;
        const float x1 = x0 + float(t->width), y1 = y0 + float(t->height);
        // Corners run around the rectangle, as the fan of two triangles needs. With x 640 and a
        // 100 wide image, the edges are 639.5 and 739.5, covering pixels 640 to 739.
        const ScreenVertex quad[4] = {{x0, y0, 0, 1, colour, 0, 0},
                                      {x1, y0, 0, 1, colour, 1, 0},
                                      {x1, y1, 0, 1, colour, 1, 1},
                                      {x0, y1, 0, 1, colour, 0, 1}};
        device.setTexture(0, t->texture.get());
        device.drawScreenVertices(PrimitiveType::triangleFan, 2, quad);
    }
    // The device was given a bare pointer; unbinding keeps it from holding a texture that a later
    // sweep or releaseDeviceObjects frees.
    if (statesSet) device.setTexture(0, nullptr);
    for (auto it = cache_.begin(); it != cache_.end();)
        it = it->second.used ? std::next(it) : cache_.erase(it);
    count_ = 0;
}

}  // namespace zt
