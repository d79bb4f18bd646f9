// The two encodings of .x data behind one small interface the parser is written against:
// structural tokens (names, braces, GUIDs, the template keyword) and data values read in
// template order (integers, floats, strings), separators skipped. Neither reads past its buffer.
#pragma once

#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

namespace zt::xtok {

enum class Tok { End, Name, OBrace, CBrace, Guid, Template, Other, Error };

// Text encoding: whitespace, "//" and "#" comments, "," and ";" separate values.
class TextSource {
public:
    TextSource(const uint8_t* begin, const uint8_t* end)
        : p_(reinterpret_cast<const char*>(begin)), end_(reinterpret_cast<const char*>(end)) {}

    // Fewest bytes a value can take in this encoding ("0;").
    static constexpr size_t kMinValueBytes = 2;
    size_t remaining() const { return size_t(end_ - p_); }
    std::string_view name() const { return name_; }

    Tok next() { return scan(); }
    // An optional GUID after an object's opening brace.
    void skipGuid() {
        skipSpace();
        if (p_ < end_ && *p_ == '<') {
            const void* close = std::memchr(p_, '>', size_t(end_ - p_));
            p_ = close ? static_cast<const char*>(close) + 1 : end_;
        }
    }

    bool readUInt(uint32_t& v) {
        skipSpace();
        if (plainUInt(v)) return true;
        const char* p = p_;
        if (p < end_ && *p == '+') ++p;
        if (p >= end_ || unsigned(*p - '0') > 9) return false;
        uint64_t acc = 0;
        while (p < end_ && unsigned(*p - '0') <= 9) {
            acc = acc * 10 + unsigned(*p - '0');
            if (acc > 0xFFFFFFFFu) return false;
            ++p;
        }
        p_ = p;
        v = uint32_t(acc);
        return true;
    }

    bool readUInts(uint32_t* dst, size_t n) {
        for (size_t i = readPlainUInts(dst, n); i < n; ++i)
            if (!readUInt(dst[i])) return false;
        return true;
    }

    // The leading run of plain integers (up to eight digits, no sign), apart by separators
    // and indentation, with nine bytes readable at each: as many as were read into dst (up to
    // n), and the position after the last of them.
    size_t readPlainUInts(uint32_t* dst, size_t n) {
        if (end_ - p_ < 9) return 0;
        const char* p = p_;
        const char* const last = end_ - 9;
        size_t i = 0;
        for (; i < n; ++i) {
            while (p <= last && kSpaceClass[static_cast<unsigned char>(*p)] == 1) ++p;
            if (p > last) break;
            uint64_t value;
            const int digits = eightDigits(p, value);
            if (digits == 0 || (digits == 8 && unsigned(p[8] - '0') <= 9)) break;
            p += digits;
            dst[i] = uint32_t(value);
        }
        p_ = p;
        return i;
    }

    // One face "k; i0, i1, ..." as readUInt and readUInts read it, when its count is below 100
    // and every number plain digits short of nine: the corners into dst (room for `room`), the
    // count into k. False, having read nothing, for every other form and near the data's end.
    bool readPlainFace(uint32_t& k, uint32_t* dst, size_t room) {
        // At a local cursor; a comment on the way leaves the face to the careful path.
        const char* p = p_;
        while (p < end_ && kSpaceClass[static_cast<unsigned char>(*p)] == 1) ++p;
        if (end_ - p < 3 || unsigned(p[0] - '0') > 9) return false;
        uint32_t n = unsigned(p[0] - '0');
        ++p;
        if (unsigned(*p - '0') <= 9) n = n * 10 + unsigned(*p++ - '0');
        if (unsigned(*p - '0') <= 9 || n > room || uint64_t(n) * kMinValueBytes > size_t(end_ - p)) return false;
        for (uint32_t i = 0; i < n; ++i) {
            while (p < end_ && kSpaceClass[static_cast<unsigned char>(*p)] == 1) ++p;
            if (end_ - p < 9) return false;
            uint64_t value;
            const int digits = eightDigits(p, value);
            if (digits == 0 || (digits == 8 && unsigned(p[8] - '0') <= 9)) return false;
            p += digits;
            dst[i] = uint32_t(value);
        }
        p_ = p;
        k = n;
        return true;
    }

    bool readFloats(float* dst, size_t n) {
        for (size_t i = readPlainFloats(dst, n); i < n; ++i) {
            skipSpace();
            const char* p = p_;
            if (p < end_ && *p == '+') ++p;
            if (const char* q = shortFloat(p, dst[i])) {
                p_ = q;
                continue;
            }
            auto [q, ec] = std::from_chars(p, end_, dst[i]);
            if (ec != std::errc()) {
                if (ec != std::errc::result_out_of_range || q == p) return false;
                // Beyond float range: very small values become 0 (or subnormal), large ones
                // infinite, and values beyond double range NaN, for the caller to mend.
                double d;
                auto [q2, ec2] = std::from_chars(p, end_, d);
                dst[i] = ec2 == std::errc() ? float(d) : std::numeric_limits<float>::quiet_NaN();
                if (ec2 == std::errc()) q = q2;
            }
            p_ = q;
        }
        return true;
    }

    bool readString(std::string& s) {
        skipSpace();
        if (p_ >= end_ || *p_ != '"') return false;
        const void* close = std::memchr(p_ + 1, '"', size_t(end_ - p_ - 1));
        if (!close) return false;
        const char* q = static_cast<const char*>(close);
        s.assign(p_ + 1, q);
        p_ = q + 1;
        return true;
    }

    // After an opening brace: skips to its closing brace. False when the data ends first.
    bool skipBody() {
        // The bytes that matter here: braces, quotes and what may begin a comment.
        static constexpr std::array<bool, 256> kMarks = [] {
            std::array<bool, 256> t{};
            for (unsigned char c : {'{', '}', '"', '#', '/'}) t[c] = true;
            return t;
        }();
        int depth = 1;
        while (p_ < end_) {
            const char* p = p_;
            while (p < end_ && !kMarks[static_cast<unsigned char>(*p)]) ++p;
            if (p == end_) break;
            p_ = p + 1;
            const char c = *p;
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0) return true;
            } else if (c == '"') {
                const void* close = std::memchr(p_, '"', size_t(end_ - p_));
                if (!close) break;
                p_ = static_cast<const char*>(close) + 1;
            } else if (c == '#' || (c == '/' && p_ < end_ && *p_ == '/')) {
                skipLine();
            }
        }
        p_ = end_;
        return false;
    }

    // After the template keyword: skips the name and the braced declaration.
    bool skipTemplate() {
        for (Tok t = next(); t != Tok::OBrace; t = next())
            if (t == Tok::End || t == Tok::Error || t == Tok::CBrace) return false;
        return skipBody();
    }

private:
    // Up to eight digits at p_ not followed by a ninth, with eight bytes readable: the value,
    // past them. False otherwise, with nothing read.
    bool plainUInt(uint32_t& v) {
        if (end_ - p_ < 9) return false;
        uint64_t value;
        const int n = eightDigits(p_, value);
        if (n == 0 || (n == 8 && unsigned(p_[8] - '0') <= 9)) return false;
        p_ += n;
        v = uint32_t(value);
        return true;
    }

    static bool nameChar(char c) {
        switch (c) {
            case ' ': case '\t': case '\r': case '\n': case '\0':
            case '{': case '}': case '[': case ']': case '(': case ')':
            case '<': case '>': case ',': case ';': case '"': case '#':
                return false;
            default:
                return true;
        }
    }

    void skipLine() {
        const void* nl = std::memchr(p_, '\n', size_t(end_ - p_));
        p_ = nl ? static_cast<const char*>(nl) + 1 : end_;
    }

    // 1: a separator; 2: may begin a comment.
    static constexpr std::array<uint8_t, 256> kSpaceClass = [] {
        std::array<uint8_t, 256> t{};
        for (unsigned char c : {' ', '\n', '\r', '\t', ',', ';', '\0'}) t[c] = 1;
        t['#'] = t['/'] = 2;
        return t;
    }();

    void skipSpace() {
        const char* p = p_;
        for (;;) {
            while (p < end_ && kSpaceClass[static_cast<unsigned char>(*p)] == 1) ++p;
            if (p < end_ && kSpaceClass[static_cast<unsigned char>(*p)] == 2 && (*p == '#' || (p + 1 < end_ && p[1] == '/'))) {
                const void* nl = std::memchr(p, '\n', size_t(end_ - p));
                p = nl ? static_cast<const char*>(nl) + 1 : end_;
                continue;
            }
            break;
        }
        p_ = p;
    }

    // The leading digits of the eight bytes at p (all readable), at most eight: their count,
    // and their value in `value`.
    static int eightDigits(const char* p, uint64_t& value) {
        uint64_t x;
        std::memcpy(&x, p, 8);
        // Bytes come in reading order from the lowest; a borrow or carry only runs upwards, so
        // the digits before the first other byte are told and converted exactly.
        const uint64_t t = x - 0x3030303030303030ull;
        const uint64_t other = ((x & 0xF0F0F0F0F0F0F0F0ull) ^ 0x3030303030303030ull) |
                               ((t + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull);
        const int n = other ? std::countr_zero(other) / 8 : 8;
        if (n == 0) {
            value = 0;
            return 0;
        }
        uint64_t d = t << (8 * (8 - n));  // the n digits last, zeros before them
        d = d * 10 + (d >> 8);
        value = (((d & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                 (((d >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
                32;
        return n;
    }

    // The leading run of numbers in the plain form, apart by separators and indentation (no
    // comment), away from the end of the data: as many as were read into dst (up to n), and
    // the position after the last of them.
    size_t readPlainFloats(float* dst, size_t n) {
        if (end_ - p_ < kPlainRoom) return 0;
        const char* p = p_;
        const char* const last = end_ - kPlainRoom;  // the last start with room behind it
        size_t i = 0;
        for (; i < n; ++i) {
            while (p <= last && kSpaceClass[static_cast<unsigned char>(*p)] == 1) ++p;
            if (p > last) break;
            const char* q = plainFloat(p, dst[i]);  // null on a comment too
            if (!q) break;
            p = q;
        }
        p_ = p;
        return i;
    }

    // The bytes plainFloat may look at past where it starts.
    static constexpr ptrdiff_t kPlainRoom = 24;

    // "[-]d.d" with up to seven digits on each side (the fraction and its point may be
    // missing) and no exponent, at p (kPlainRoom bytes readable): the value as shortFloat reads
    // it, and the end of the number. Null for every other form.
    const char* plainFloat(const char* p, float& out) const {
        static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f};
        static constexpr double kPow10d[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
        static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        const bool negative = *p == '-';
        p += negative;
        // The whole part is mostly a digit or two: one at a time.
        unsigned d = unsigned(*p - '0');
        if (d > 9) return nullptr;
        uint64_t m = d;
        const char* q = p + 1;
        while ((d = unsigned(*q - '0')) <= 9) {
            m = m * 10 + d;
            if (++q - p == 8) return nullptr;
        }
        int places = 0;
        if (*q == '.') {
            uint64_t fraction = 0;
            places = eightDigits(q + 1, fraction);
            if (places == 8) return nullptr;
            m = m * kScale[places] + fraction;  // below 10^14: exact in a double
            q += 1 + places;
        }
        if ((*q | 0x20) == 'e') return nullptr;
        if (m == 0) {
            out = negative ? -0.0f : 0.0f;
            return q;
        }
        constexpr uint64_t kExact = uint64_t(1) << 24;
        if (m <= kExact) {
            const float v = float(m) / kPow10[places];
            out = negative ? -v : v;
            return q;
        }
        const double v = double(m) / kPow10d[places];
        if (!(v >= 0x1p-126)) return nullptr;
        if ((std::bit_cast<uint64_t>(v) & 0x1FFFFFFFull) == 0x10000000ull) return nullptr;
        out = float(negative ? -v : v);
        return q;
    }

    // A plain decimal ("-12.5", "0.000123", "3e-2") of at most 2^53 in its digits and a power
    // of ten within 10^22, read as from_chars would, to the correctly rounded float. Digits
    // within 2^24 and powers within 10^10: one rounded float multiply or divide of exact
    // values. Otherwise the same in double, whose one rounding keeps every float rounding
    // decision except where it lands on a midpoint between floats (left to from_chars, as
    // are results outside the normal floats). Returns the end of the number, or null for
    // every other form (left to from_chars).
    const char* shortFloat(const char* p, float& out) const {
        static constexpr float kPow10[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        static constexpr double kPow10d[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        static constexpr uint64_t kScale[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};
        constexpr uint64_t kExact = uint64_t(1) << 24;  // every integer up to it is a float
        constexpr uint64_t kExactDouble = uint64_t(1) << 53;
        // The largest m that m * 10^n keeps within 2^53.
        static constexpr auto kRoom = [] {
            std::array<uint64_t, 9> r{};
            for (size_t n = 0; n < r.size(); ++n) r[n] = kExactDouble / kScale[n];
            return r;
        }();
        const bool negative = p < end_ && *p == '-';
        if (negative) ++p;
        uint64_t m = 0;
        int scale = 0;
        const char* q = p;
        while (q < end_ && unsigned(*q - '0') <= 9) {
            m = m * 10 + unsigned(*q++ - '0');
            if (m > kExactDouble) return nullptr;
        }
        const bool whole = q > p;
        if (q < end_ && *q == '.') {
            const char* f = ++q;
            for (;;) {
                if (end_ - q >= 8) {
                    uint64_t v = 0;
                    const int n = eightDigits(q, v);
                    if (m > kRoom[size_t(n)]) return nullptr;
                    q += n;
                    m = m * kScale[n] + v;
                    if (m > kExactDouble) return nullptr;
                    if (n < 8) break;
                } else {
                    while (q < end_ && unsigned(*q - '0') <= 9) {
                        m = m * 10 + unsigned(*q++ - '0');
                        if (m > kExactDouble) return nullptr;
                    }
                    break;
                }
            }
            scale = -int(q - f);
            if (!whole && q == f) return nullptr;
        } else if (!whole) {
            return nullptr;
        }
        if (q < end_ && (*q == 'e' || *q == 'E')) {
            const char* e = q + 1;
            const bool down = e < end_ && *e == '-';
            if (e < end_ && (*e == '-' || *e == '+')) ++e;
            int x = 0;
            const char* d = e;
            while (e < end_ && unsigned(*e - '0') <= 9 && e - d < 4) x = x * 10 + (*e++ - '0');
            if (e == d || (e < end_ && unsigned(*e - '0') <= 9)) return nullptr;
            scale += down ? -x : x;
            q = e;
        }
        if (m == 0) {
            out = negative ? -0.0f : 0.0f;
            return q;
        }
        if (m <= kExact && scale >= -10 && scale <= 10) {
            float v = float(m);
            v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
            out = negative ? -v : v;
            return q;
        }
        if (scale < -22 || scale > 22) return nullptr;
        const double v = scale < 0 ? double(m) / kPow10d[-scale] : double(m) * kPow10d[scale];
        if (!(v >= 0x1p-126 && v < 0x1p127)) return nullptr;
        // A double on a float midpoint has its 29 low significand bits 1 followed by zeros.
        if ((std::bit_cast<uint64_t>(v) & 0x1FFFFFFFull) == 0x10000000ull) return nullptr;
        out = float(negative ? -v : v);
        return q;
    }

    Tok scan() {
        skipSpace();
        if (p_ >= end_) return Tok::End;
        const char c = *p_;
        switch (c) {
            case '{': ++p_; return Tok::OBrace;
            case '}': ++p_; return Tok::CBrace;
            case '<': {
                const void* close = std::memchr(p_, '>', size_t(end_ - p_));
                if (!close) return Tok::Error;
                p_ = static_cast<const char*>(close) + 1;
                return Tok::Guid;
            }
            case '"': {
                std::string s;
                return readString(s) ? Tok::Other : Tok::Error;
            }
            case '[': case ']': case '(': case ')': case '>':
                ++p_;
                return Tok::Other;
            default: break;
        }
        const char* start = p_;
        while (p_ < end_ && nameChar(*p_) && !(*p_ == '/' && p_ + 1 < end_ && p_[1] == '/')) ++p_;
        if (p_ == start) {  // a lone '/'
            ++p_;
            return Tok::Other;
        }
        name_ = std::string_view(start, size_t(p_ - start));
        if (name_.size() == 8) {
            char lower[8];
            for (int i = 0; i < 8; ++i) lower[i] = char(name_[size_t(i)] | 0x20);
            if (std::memcmp(lower, "template", 8) == 0) return Tok::Template;
        }
        return Tok::Name;
    }

    const char* p_;
    const char* end_;
    std::string_view name_;
};

// Binary encoding: little-endian WORD tokens, numbers in INTEGER_LIST and FLOAT_LIST records
// that run across member boundaries.
class BinarySource {
public:
    enum : uint16_t {
        kName = 1, kString = 2, kInteger = 3, kGuid = 5, kIntegerList = 6, kFloatList = 7,
        kOBrace = 10, kCBrace = 11, kComma = 19, kSemicolon = 20, kTemplate = 31,
    };

    BinarySource(const uint8_t* begin, const uint8_t* end, bool doubles)
        : p_(begin), end_(end), floatBytes_(doubles ? 8 : 4) {}

    static constexpr size_t kMinValueBytes = 4;
    size_t remaining() const { return size_t(end_ - p_) + size_t(intLeft_) * 4 + size_t(floatLeft_) * floatBytes_; }
    std::string_view name() const { return name_; }

    Tok next() {
        // Values of a list that the structure did not ask for are dropped.
        intLeft_ = floatLeft_ = 0;
        return scan();
    }
    void skipGuid() {
        if (end_ - p_ >= 18 && p_[0] == kGuid && p_[1] == 0) p_ += 18;
    }

    bool readUInt(uint32_t& v) {
        while (intLeft_ == 0) {
            uint16_t t;
            if (!word(t)) return false;
            if (t == kComma || t == kSemicolon) continue;
            if (t == kInteger) return u32(v);
            if (t != kIntegerList) return false;
            uint32_t n;
            if (!u32(n) || uint64_t(n) * 4 > size_t(end_ - p_)) return false;
            intAt_ = p_;
            intLeft_ = n;
            p_ += size_t(n) * 4;
        }
        std::memcpy(&v, intAt_, 4);
        intAt_ += 4;
        --intLeft_;
        return true;
    }

    bool readUInts(uint32_t* dst, size_t n) {
        while (n > 0) {
            if (intLeft_ == 0) {
                if (!readUInt(*dst)) return false;
                ++dst;
                --n;
                continue;
            }
            const size_t k = n < intLeft_ ? n : intLeft_;
            std::memcpy(dst, intAt_, k * 4);
            intAt_ += k * 4;
            intLeft_ -= uint32_t(k);
            dst += k;
            n -= k;
        }
        return true;
    }

    // One face "k; i0, ..." whose count and corners stand in the integer list being read:
    // the corners into dst (room for `room`), the count into k. False, having read nothing,
    // otherwise.
    bool readPlainFace(uint32_t& k, uint32_t* dst, size_t room) {
        if (intLeft_ == 0) return false;
        uint32_t n;
        std::memcpy(&n, intAt_, 4);
        if (n > room || n >= intLeft_) return false;
        if (n == 3) std::memcpy(dst, intAt_ + 4, 12);  // the usual sizes without a call
        else if (n == 4) std::memcpy(dst, intAt_ + 4, 16);
        else std::memcpy(dst, intAt_ + 4, size_t(n) * 4);
        intAt_ += (size_t(n) + 1) * 4;
        intLeft_ -= n + 1;
        k = n;
        return true;
    }

    bool readFloats(float* dst, size_t n) {
        while (n > 0) {
            if (floatLeft_ == 0) {
                uint16_t t;
                if (!word(t)) return false;
                if (t == kComma || t == kSemicolon) continue;
                if (t != kFloatList) return false;
                uint32_t count;
                if (!u32(count) || uint64_t(count) * floatBytes_ > size_t(end_ - p_)) return false;
                floatAt_ = p_;
                floatLeft_ = count;
                p_ += size_t(count) * floatBytes_;
                continue;
            }
            const size_t k = n < floatLeft_ ? n : floatLeft_;
            if (floatBytes_ == 4) {
                std::memcpy(dst, floatAt_, k * 4);
            } else {
                for (size_t i = 0; i < k; ++i) {
                    double d;
                    std::memcpy(&d, floatAt_ + 8 * i, 8);
                    dst[i] = float(d);
                }
            }
            floatAt_ += k * floatBytes_;
            floatLeft_ -= uint32_t(k);
            dst += k;
            n -= k;
        }
        return true;
    }

    bool readString(std::string& s) {
        uint16_t t;
        do {
            if (!word(t)) return false;
        } while (t == kComma || t == kSemicolon);
        uint32_t n;
        if (t != kString || !u32(n) || n > size_t(end_ - p_)) return false;
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        // The string's terminator token.
        if (end_ - p_ >= 2 && p_[1] == 0 && (p_[0] == kComma || p_[0] == kSemicolon)) p_ += 2;
        return true;
    }

    bool skipBody() {
        for (int depth = 1;;) {
            switch (next()) {
                case Tok::OBrace: ++depth; break;
                case Tok::CBrace:
                    if (--depth == 0) return true;
                    break;
                case Tok::End: case Tok::Error: return false;
                default: break;
            }
        }
    }

    bool skipTemplate() {
        for (Tok t = next(); t != Tok::OBrace; t = next())
            if (t == Tok::End || t == Tok::Error || t == Tok::CBrace) return false;
        return skipBody();
    }

private:
    bool word(uint16_t& t) {
        if (end_ - p_ < 2) return false;
        t = uint16_t(p_[0] | p_[1] << 8);
        p_ += 2;
        return true;
    }
    bool u32(uint32_t& v) {
        if (end_ - p_ < 4) return false;
        std::memcpy(&v, p_, 4);
        p_ += 4;
        return true;
    }
    bool skipBytes(uint64_t n) {
        if (n > uint64_t(end_ - p_)) return false;
        p_ += n;
        return true;
    }

    Tok scan() {
        if (p_ >= end_) return Tok::End;
        uint16_t t;
        if (!word(t)) return Tok::Error;
        uint32_t n;
        switch (t) {
            case kName:
                if (!u32(n) || n > size_t(end_ - p_)) return Tok::Error;
                name_ = std::string_view(reinterpret_cast<const char*>(p_), n);
                p_ += n;
                return Tok::Name;
            case kString:
                return u32(n) && skipBytes(n) ? Tok::Other : Tok::Error;
            case kInteger:
                return skipBytes(4) ? Tok::Other : Tok::Error;
            case kGuid:
                return skipBytes(16) ? Tok::Guid : Tok::Error;
            case kIntegerList:
                return u32(n) && skipBytes(uint64_t(n) * 4) ? Tok::Other : Tok::Error;
            case kFloatList:
                return u32(n) && skipBytes(uint64_t(n) * floatBytes_) ? Tok::Other : Tok::Error;
            case kOBrace: return Tok::OBrace;
            case kCBrace: return Tok::CBrace;
            case kTemplate: return Tok::Template;
            default:
                // Punctuation (12..20) and the type words (40..52) carry no payload.
                if ((t >= 12 && t <= 20) || (t >= 40 && t <= 52)) return Tok::Other;
                return Tok::Error;
        }
    }

    const uint8_t* p_;
    const uint8_t* end_;
    size_t floatBytes_;
    const uint8_t* intAt_ = nullptr;
    const uint8_t* floatAt_ = nullptr;
    uint32_t intLeft_ = 0;
    uint32_t floatLeft_ = 0;
    std::string_view name_;
};

}  // namespace zt::xtok
