/*
 * Cuts text in memory into lines and reads numbers from their starts. LineReader keeps both the
 * next read position and the end of the last line, since takeBytes has to step over the line end
 * by a different rule than next. The next* functions wrap the leading* ones and shorten the view,
 * so repeated calls walk along a line.
 */
#include "formats/text_lines.h"

#include <cmath>

#include <charconv>
#include <limits>

namespace zt {

bool LineReader::next(std::string_view& line) {
    // Text that ends with a line end gives no extra empty line after it.
    if (pos_ >= text_.size()) return false;
    const size_t start = pos_;
    size_t end = start;
    while (end < text_.size() && text_[end] != '\n' && text_[end] != '\r') ++end;
    line = text_.substr(start, end - start);
    pos_ = end;
    lineEnd_ = end;
    if (pos_ < text_.size()) {
        const char first = text_[pos_++];
        // CR LF and LF CR are one line end; a second equal character starts a new line.
        if (pos_ < text_.size() && (text_[pos_] == '\n' || text_[pos_] == '\r') && text_[pos_] != first)
            ++pos_;
    }
    ++lines_;
    return true;
}

std::string_view LineReader::takeBytes(size_t n) {
    // Goes back to the line's end because next may have taken LF CR as one end, where the CR is
    // already the first data byte.
    size_t start = lineEnd_;
    if (start < text_.size()) {
        if (text_[start] == '\r' && start + 1 < text_.size() && text_[start + 1] == '\n') start += 2;
        else if (text_[start] == '\r' || text_[start] == '\n') start += 1;
    }
    const size_t have = text_.size() - start;
    if (n > have) n = have;
    pos_ = start + n;
    // Moves the line end along with the position, so the bytes taken are not handed out again.
    lineEnd_ = pos_;
    return text_.substr(start, n);
}

namespace {
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
}  // namespace

int32_t leadingInt(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    int64_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        value = value * 10 + (s[i] - '0');
        // Clamping at 2147483648 after each digit keeps the 64-bit value from overflowing, yet
        // leaves room for -2147483648; the positive side is cut to 2147483647 below.
        if (value > int64_t(std::numeric_limits<int32_t>::max()) + 1) value = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
    return int32_t(value);
}

bool leadingFloat(std::string_view s, float& out, size_t* used) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    // from_chars takes no '+'; a '-' it reads itself.
    if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] != '-') ++i;
    const char* begin = s.data() + i;
    const char* end = s.data() + s.size();
    float value = 0;
    auto [ptr, ec] = std::from_chars(begin, end, value, std::chars_format::general);
    // A number beyond float's range is still consumed; it reads as 0 (the value is meaningless).
    if (ec == std::errc::result_out_of_range) value = 0.0f;
    else if (ec != std::errc()) return false;
    out = value;
    // Counted from the start of `s`, white space and sign included: " +1.5x" gives 5.
    if (used) *used = size_t(ptr - s.data());
    return true;
}

bool leadingCoordinate(std::string_view s, float& out, int64_t& mended, size_t* used) {
    size_t i = 0;
    while (i < s.size() && isSpace(s[i])) ++i;
    if (i < s.size() && s[i] == '+' && i + 1 < s.size() && s[i + 1] != '-') ++i;
    float value = 0;
    auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), value, std::chars_format::general);
    if (ec != std::errc() && ec != std::errc::result_out_of_range) return false;
    // from_chars also accepts "inf" and "nan" as numbers, so success alone does not make the value
    // finite.
    if (ec == std::errc::result_out_of_range || !std::isfinite(value)) {
        value = 0.0f;
        ++mended;
    }
    out = value;
    if (used) *used = size_t(ptr - s.data());
    return true;
}

bool nextCoordinate(std::string_view& s, float& out, int64_t& mended) {
    size_t used = 0;
    if (!leadingCoordinate(s, out, mended, &used)) {
        // Emptying the view makes further reads of the same line fail too, so a bad field is not
        // retried.
        s = {};
        return false;
    }
    s.remove_prefix(used);
    return true;
}

bool nextFloat(std::string_view& s, float& out) {
    size_t used = 0;
    if (!leadingFloat(s, out, &used)) {
        s = {};
        return false;
    }
    // "1.5 2" leaves " 2", whose blank the next call skips.
    s.remove_prefix(used);
    return true;
}

}  // namespace zt
