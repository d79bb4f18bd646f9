/*
 * Renders a line of UTF-8 text into a one-channel bitmap whose pixels are either 0 or 255, using
 * FreeType's monochrome mode. Opening a font fixes its ascent and descent in font units; rendering
 * scales them to the requested cell height, measures the line in a first pass and draws it in a
 * second. Both passes pick the face per character in the same way, falling back to other fonts for
 * missing ones. The faces carry the current size and glyph, so one object cannot render two lines
 * at once.
 */
#include "render/gl/freetype_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <vector>

namespace zt {

namespace {

// Decodes UTF-8; malformed bytes become U+FFFD.
std::vector<char32_t> decodeUtf8(const std::string& s) {
    std::vector<char32_t> out;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const int extra = c < 0x80         ? 0
                          : (c >> 5) == 6  ? 1
                          : (c >> 4) == 14 ? 2
                          : (c >> 3) == 30 ? 3
                                           : -1;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        // Checks that the whole sequence lies inside the string before its later bytes are read.
        bool ok = extra >= 0 && i + size_t(extra) < s.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(s[i + size_t(k)]);
            ok = (d >> 6) == 2;
            // Each continuation byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 =
            // 0xE9.
            cp = (cp << 6) | (d & 0x3F);
        }
        if (!ok) {
            out.push_back(0xFFFD);
            // Only one byte is skipped, so decoding resumes at the next possible start; a cut-off
            // E2 82 gives two replacement characters.
            ++i;
            continue;
        }
        out.push_back(cp);
        i += size_t(extra) + 1;
    }
    return out;
}

class FreetypeFont final : public FontRasteriser {
public:
    ~FreetypeFont() override {
        // Faces go before the library, because FT_Done_FreeType frees the faces still open and
        // they would be released twice.
        for (FT_Face f : fallbacks_) FT_Done_Face(f);
        if (face_) FT_Done_Face(face_);
        if (library_) FT_Done_FreeType(library_);
    }

    // Needs the library that open() starts. A font file that cannot be loaded is skipped silently.
    void addFallback(const char* path) {
        FT_Face f = nullptr;
        if (FT_New_Face(library_, path, 0, &f) == 0) fallbacks_.push_back(f);
    }

    bool open(const std::string& path) {
        if (FT_Init_FreeType(&library_)) return false;
        if (FT_New_Face(library_, path.c_str(), 0, &face_)) {
            face_ = nullptr;
            return false;
        }
        // The cell is the Windows ascent plus descent, as a GDI font height counts it.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
        if (os2 && os2->usWinAscent + os2->usWinDescent > 0) {
            ascent_ = os2->usWinAscent;
            descent_ = os2->usWinDescent;
        } else {
            ascent_ = face_->ascender;
            // FreeType gives the descender as negative below the baseline, so it is negated to
            // match usWinDescent.
            descent_ = -face_->descender;
        }
        // renderLine divides by this sum, so a font without a positive one is refused.
        return ascent_ + descent_ > 0;
    }

    bool renderLine(const std::string& utf8, int cellHeight, TextBitmap& out) override {
        if (!face_ || cellHeight <= 0 || cellHeight > 1024) return false;
        const double units = double(ascent_ + descent_);
        // With ascent 1600, descent 400 and 1000 units per em, a cell of 20 gives an em of 10 and
        // a baseline at row 16. At 72 dpi a point is a pixel, and FreeType takes sizes in 64ths.
        const double em = double(cellHeight) * double(face_->units_per_EM) / units;
        if (FT_Set_Char_Size(face_, 0, FT_F26Dot6(std::lround(em * 64.0)), 72, 72)) return false;
        for (FT_Face f : fallbacks_) FT_Set_Char_Size(f, 0, FT_F26Dot6(std::lround(em * 64.0)), 72, 72);
        const int baseline = int(std::lround(double(cellHeight) * double(ascent_) / units));

        const std::vector<char32_t> text = decodeUtf8(utf8);
        // First pass: the advance of each glyph gives the line's width.
        int width = 0;
        for (char32_t cp : text) {
            FT_Face f = faceFor(cp);
            if (FT_Load_Char(f, cp, FT_LOAD_DEFAULT | FT_LOAD_TARGET_MONO)) continue;
            width += int(f->glyph->advance.x >> 6);
        }
        // An empty string also ends here, with out left as it was.
        if (width <= 0) return false;
        // Longer lines are cut off at the right by the x check below.
        width = std::min(width, 8192);
        out.width = width;
        out.height = cellHeight;
        out.coverage.assign(size_t(width) * size_t(cellHeight), 0);

        int pen = 0;
        for (char32_t cp : text) {
            FT_Face f = faceFor(cp);
            if (FT_Load_Char(f, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO)) continue;
            const FT_GlyphSlot g = f->glyph;
            const FT_Bitmap& b = g->bitmap;
            const int left = pen + g->bitmap_left;
            const int top = baseline - g->bitmap_top;
            for (unsigned row = 0; row < b.rows; ++row) {
                const int y = top + int(row);
                if (y < 0 || y >= cellHeight) continue;
                // The pitch is signed and may include padding; the cast avoids unsigned arithmetic
                // with a negative pitch.
                const unsigned char* src = b.buffer + ptrdiff_t(row) * b.pitch;
                for (unsigned col = 0; col < b.width; ++col) {
                    const int x = left + int(col);
                    if (x < 0 || x >= width) continue;
                    // Monochrome rows pack eight pixels per byte, leftmost in the top bit: column
                    // 10 is bit 5 of byte 1.
                    const bool on = b.pixel_mode == FT_PIXEL_MODE_MONO
                                        ? (src[col >> 3] >> (7 - (col & 7))) & 1
                                        : src[col] >= 128;
                    if (on) out.coverage[size_t(y) * size_t(width) + size_t(x)] = 255;
                }
            }
            pen += int(g->advance.x >> 6);
        }
        return true;
    }

private:
    // The main face when it has the character, else the first fallback that has it.
    FT_Face faceFor(char32_t cp) const {
        if (FT_Get_Char_Index(face_, cp) != 0) return face_;
        for (FT_Face f : fallbacks_)
            if (FT_Get_Char_Index(f, cp) != 0) return f;
        // No face has the character, so the main font's missing-glyph shape is drawn.
        return face_;
    }

    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
    std::vector<FT_Face> fallbacks_;
    long ascent_ = 0, descent_ = 0;
};

}  // namespace

std::unique_ptr<FontRasteriser> createFreetypeFont(const std::string& path) {
    auto font = std::make_unique<FreetypeFont>();
    if (!font->open(path)) return nullptr;
    for (const char* fallback : kFallbackFontPaths) font->addFallback(fallback);
    return font;
}

}  // namespace zt
