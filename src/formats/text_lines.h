// Line and number reading for the text model formats (MQO, DXF, ROK), over a file held in
// memory. Lines end at CR, LF, CR LF or LF CR; two equal line-end characters in a row end two
// lines. The views returned never include the line end.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace zt {

class LineReader {
public:
    explicit LineReader(std::span<const uint8_t> bytes)
        : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

    // The next line; false at the end of the text.
    bool next(std::string_view& line);
    bool atEnd() const { return pos_ >= text_.size(); }
    // Number of lines handed out so far (1-based number of the last line).
    size_t lineNumber() const { return lines_; }
    // Up to `n` raw bytes that follow the last line and its line end (CR LF, or one CR or LF:
    // the bytes themselves may begin with a line-end character); lines go on after them.
    std::string_view takeBytes(size_t n);

private:
    std::string_view text_;
    size_t pos_ = 0;
    size_t lines_ = 0;
    size_t lineEnd_ = 0;  // where the text of the last line ended
};

// Integer at the start of `s` the way C's atoi reads it: leading white space, an optional
// sign, digits; 0 when there are none. Saturates instead of overflowing.
int32_t leadingInt(std::string_view s);

// Float at the start of `s` (leading white space and an optional '+' or '-' allowed).
// False when `s` does not start with a number; `used` (optional) gets the characters consumed.
bool leadingFloat(std::string_view s, float& out, size_t* used = nullptr);

// leadingFloat for a coordinate: a number that is not finite or lies beyond float's range
// reads as 0 and counts in `mended`.
bool leadingCoordinate(std::string_view s, float& out, int64_t& mended, size_t* used = nullptr);

// Splits off the next blank- or tab-separated number of `s` and advances `s` past it.
// False (and `s` empty) when no number follows.
bool nextFloat(std::string_view& s, float& out);
// nextFloat for a coordinate (see leadingCoordinate).
bool nextCoordinate(std::string_view& s, float& out, int64_t& mended);

}  // namespace zt
