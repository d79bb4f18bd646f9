#include "base/encoding.h"

#include <iconv.h>

#include <cerrno>

#include "base/cp932_table.h"

namespace zt {

namespace {

bool isAscii(std::string_view in) {
    for (char c : in)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

// Shift-JIS to UTF-8 by the table made from the system's converter, as iconv gives it: a byte
// that does not begin a character that converts becomes '?' and the next byte goes on, or
// (`strict`) the whole text fails.
bool cp932ToUtf8(std::string_view in, std::string& out, bool strict) {
    out.clear();
    if (isAscii(in)) {
        out.assign(in);
        return true;
    }
    out.reserve(in.size() * 3 / 2 + 4);
    const auto put = [&out](const cp932::Utf8& c) { out.append(reinterpret_cast<const char*>(c.bytes), c.length); };
    for (size_t i = 0; i < in.size();) {
        const cp932::Byte& b = cp932::kBytes[static_cast<unsigned char>(in[i])];
        if (b.kind == 1) {
            put(b.utf8);
            ++i;
            continue;
        }
        if (b.kind >= 2 && i + 1 < in.size()) {
            const cp932::Utf8& pair = cp932::kPairs[size_t(b.kind - 2) * 256 + static_cast<unsigned char>(in[i + 1])];
            if (pair.length) {
                put(pair);
                i += 2;
                continue;
            }
        }
        if (strict) return false;
        out += '?';
        ++i;
    }
    return true;
}

std::string convert(std::string_view in, const char* to, const char* from) {
    // ASCII is the same in both encodings: copied without loading a converter.
    if (isAscii(in)) return std::string(in);
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    std::string out;
    out.resize(in.size() * 4 + 16);
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
        if (r != size_t(-1)) break;
        if (errno == E2BIG) {
            size_t used = size_t(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
            continue;
        }
        // Invalid or incomplete sequence: emit '?' for one byte and go on.
        if (dstLeft == 0) {
            size_t used = size_t(dst - out.data());
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
        *dst++ = '?';
        --dstLeft;
        ++src;
        --srcLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(size_t(dst - out.data()));
    iconv_close(cd);
    return out;
}

// Converts the whole text or nothing: false when a sequence is invalid. ASCII is the same in
// both encodings and is copied as it is.
bool strictConvert(std::string_view in, const char* to, const char* from, std::string& out) {
    if (isAscii(in)) {
        out.assign(in);
        return true;
    }
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    out.assign(in.size() * 3 + 4, '\0');
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    char* dst = out.data();
    size_t dstLeft = out.size();
    const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (r == size_t(-1) || srcLeft != 0) return false;
    out.resize(size_t(dst - out.data()));
    return true;
}

}  // namespace

std::string pathToSjis(std::string_view nativePath) {
    std::string out;
    return strictConvert(nativePath, "CP932", "UTF-8", out) ? out : std::string(nativePath);
}

std::string nameBeyondSjis(std::string_view nativePath) {
    std::string out;
    if (strictConvert(nativePath, "CP932", "UTF-8", out)) return {};
    if (!strictConvert(nativePath, "UTF-16LE", "UTF-8", out)) return {};
    return std::string(nativePath);
}

std::string sjisNameToPath(std::string_view sjisName) {
    std::string out;
    if (!cp932ToUtf8(sjisName, out, true)) return std::string(sjisName);
    // After conversion a backslash is a separator (a double-byte character's 0x5C second byte
    // has become part of its UTF-8 sequence).
    for (char& c : out)
        if (c == '\\') c = '/';
    return out;
}

std::string sjisToUtf8(std::string_view sjis) {
    std::string out;
    cp932ToUtf8(sjis, out, false);
    return out;
}
std::string utf8ToSjis(std::string_view utf8) { return convert(utf8, "CP932", "UTF-8"); }

}  // namespace zt
