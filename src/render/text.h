// Queued screen text: items queued during the frame in 640 x 480 design coordinates and drawn
// in one pass near the end of the frame, in a fixed-pitch Japanese serif face whose cell height
// is 16 x screenScaleX x scale pixels.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/model_table.h"

namespace zt {

class GraphicsDevice;
struct Library;
struct RenderSettings;

// One line of text rasterised as coverage (0..255), top-down rows of `width` bytes.
struct TextBitmap {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> coverage;
};

// Turns UTF-8 text into a bitmap whose height is the font's cell height in pixels.
class FontRasteriser {
public:
    virtual ~FontRasteriser() = default;
    virtual bool renderLine(const std::string& utf8, int cellHeight, TextBitmap& out) = 0;
};

struct TextItem {
    std::array<char, 256> text{};  // Shift-JIS, NUL-terminated
    bool utf8 = false;             // the text is UTF-8 (a name Shift-JIS cannot spell)
    int32_t x = 0, y = 0;
    int32_t r = 255, g = 255, b = 255, a = 255;
    float scale = 1;
};

inline constexpr int kMaxTextItems = 127;

class TextLayer {
public:
    explicit TextLayer(FontRasteriser* font = nullptr) : font_(font) {}

    void setFont(FontRasteriser* font);
    // Formats with printf rules and queues at design position (x, y); only on the last logic
    // step of a batch, and at most 127 items per frame.
    void queueText(const Library& lib, int32_t x, int32_t y, const char* format, ...)
#if defined(__GNUC__)
        __attribute__((format(printf, 5, 6)))
#endif
        ;
    // Queues a UTF-8 text as it is (cut to 255 bytes at a character boundary), on the same
    // conditions as queueText.
    void queueUtf8Text(const Library& lib, int32_t x, int32_t y, const std::string& utf8);
    void setTextColour(int32_t r, int32_t g, int32_t b, int32_t a);
    void setItemScale(float scale) { itemScale_ = scale; }
    // Builds the font for `scale` and recomputes the screen scale factors from the back buffer.
    void createTextFont(GraphicsDevice& device, RenderSettings& settings, float scale);
    // Draws every queued item in queue order and empties the queue.
    void drawQueuedText(GraphicsDevice& device, RenderSettings& settings);
    // Drops the font object and the cached text textures (device reset, shutdown).
    void releaseDeviceObjects();

    int queuedCount() const { return count_; }
    const TextItem& item(int i) const { return *items_[i]; }
    float fontScale() const { return fontScale_; }
    int cellHeight() const { return cellHeight_; }

private:
    struct CachedText {
        DeviceHandle texture;
        int width = 0, height = 0;
        bool used = false;
    };
    const CachedText* textTexture(GraphicsDevice& device, const char* text, bool utf8);

    FontRasteriser* font_ = nullptr;
    std::array<std::unique_ptr<TextItem>, kMaxTextItems> items_{};
    int count_ = 0;
    int32_t r_ = 255, g_ = 255, b_ = 255, a_ = 255;
    float itemScale_ = 1;
    float fontScale_ = 0;
    bool fontBuilt_ = false;
    int cellHeight_ = 0;
    std::map<std::pair<std::string, int>, CachedText> cache_;
};

}  // namespace zt
