#include "formats/dxf_reader.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "formats/foreign_file.h"
#include "formats/format_texts.h"
#include "formats/text_lines.h"
#include "base/encoding.h"
#include "model/library.h"
#include "model/messages.h"
#include "model/prepare.h"

namespace zt {

namespace {

// Lines with every blank and tab removed; lines that are then empty are passed over where
// a group code or an entity name is expected. Lines are views into the file; only a line with
// a blank between other characters is copied to remove it. Counts the lines that read
// "3DFACE", wherever they stand.
class DxfLines {
public:
    explicit DxfLines(std::span<const uint8_t> bytes) : lines_(bytes) {}

    // The next non-empty cleaned line.
    bool next(std::string_view& out) {
        std::string_view raw;
        while (lines_.next(raw)) {
            out = clean(raw);
            if (!out.empty()) return true;
        }
        return false;
    }
    // The next line cleaned, empty or not (a value may be empty).
    bool value(std::string_view& out) {
        std::string_view raw;
        if (!lines_.next(raw)) return false;
        out = clean(raw);
        return true;
    }
    size_t lineNumber() const { return lines_.lineNumber(); }
    int64_t faceNames() const { return faceNames_; }

private:
    static bool blank(char c) { return c == ' ' || c == '\t'; }
    std::string_view clean(std::string_view raw) {
        size_t b = 0, e = raw.size();
        while (b < e && blank(raw[b])) ++b;
        while (e > b && blank(raw[e - 1])) --e;
        std::string_view out = raw.substr(b, e - b);
        // A DXF line holds at most 2049 characters; a longer one is no group code, number or
        // entity name, so it reads as one character none of them can be, and the buffer never
        // grows with what the file says.
        if (out.size() > kMaxLine) return std::string_view("\x01", 1);
        bool inner = false;
        for (char c : out) inner |= blank(c);
        if (inner) {
            buffer_.clear();
            for (char c : out)
                if (!blank(c)) buffer_.push_back(c);
            out = buffer_;
        }
        if (out == "3DFACE") ++faceNames_;
        return out;
    }
    static constexpr size_t kMaxLine = 4096;
    LineReader lines_;
    std::string buffer_;
    int64_t faceNames_ = 0;
};

bool groupCode(std::string_view line, int& code) {
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
    return ec == std::errc() && ptr == line.data() + line.size();
}

enum class FaceResult { Read, Damaged };

// Reads the group-code/value pairs of one 3DFACE up to the code 0 that starts the next
// entity, taking the twelve corner codes wherever they stand. Corner k of the drawing goes
// to buffer slot 3 - k.
FaceResult readFace(DxfLines& in, Vec3 (&corner)[4], std::string& why) {
    bool have[4][3] = {};
    std::string_view line;
    while (in.next(line)) {
        int code = 0;
        if (!groupCode(line, code)) {
            why = formatText(text::kDxfNoGroupCode, in.lineNumber());
            return FaceResult::Damaged;
        }
        if (code == 0) break;
        std::string_view value;
        if (!in.value(value)) break;
        const int axis = code / 10, which = code % 10;
        if (code < 10 || code > 33 || which > 3) continue;
        float v = 0;
        if (!leadingFloat(value, v)) {
            why = formatText(text::kDxfNotNumber, in.lineNumber());
            return FaceResult::Damaged;
        }
        Vec3& c = corner[3 - which];
        (axis == 1 ? c.x : axis == 2 ? c.y : c.z) = v;
        have[which][axis - 1] = true;
    }
    for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
            if (!have[k][a]) {
                why = formatText(text::kDxfMissingCode, in.lineNumber(), 10 * (a + 1) + k);
                return FaceResult::Damaged;
            }
        }
    }
    // A face given by three corners: the fourth is the third.
    for (int a = 0; a < 3; ++a) {
        if (have[3][a]) continue;
        Vec3& fourth = corner[0];
        const Vec3& third = corner[1];
        (a == 0 ? fourth.x : a == 1 ? fourth.y : fourth.z) = (a == 0 ? third.x : a == 1 ? third.y : third.z);
    }
    return FaceResult::Read;
}

}  // namespace

bool readDxf(Library& lib, int slot, const std::string& path) {
    return readForeign(lib, slot, path, parseDxf);
}

bool readDxfBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readForeignBytes(lib, slot, bytes, path, parseDxf);
}

bool parseDxf(Library& lib, Model3& m, std::span<const uint8_t> bytes, const std::string& path) {
    ReadReport& report = lib.report;

    constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(kBinarySentinel)) {
        report.fail(ReadStatus::NotThisFormat, text::kDxfBinary);
        return false;
    }

    // One pass: the corners of the first kMaxFaces faces; past them the 3DFACE lines are only
    // counted.
    DxfLines in(bytes);
    std::string_view line;
    int32_t faces = 0;
    std::string why;
    while (in.next(line)) {
        if (line != "3DFACE" || faces == kMaxFaces) continue;
        if (faces == 0) m.fileName.assign(pathToSjis(path));
        Vec3 corner[4];
        if (readFace(in, corner, why) != FaceResult::Read) {
            report.fail(ReadStatus::Damaged, why);
            return false;
        }
        // Buffer slots 1, 2, 3, 0: the drawing's third, second, first and fourth corner.
        const size_t base = size_t(faces) * 4;
        m.positions[base + 0] = corner[1];
        m.positions[base + 1] = corner[2];
        m.positions[base + 2] = corner[3];
        m.positions[base + 3] = corner[0];
        Face& face = m.faces[size_t(faces)];
        face.kind = 1;
        face.group = 0;
        face.cornerCount = 4;
        for (int c = 0; c < 4; ++c) face.corners[size_t(c)] = Corner{uint16_t(base + size_t(c)), 0, 0, 0};
        ++faces;
    }
    const int64_t count = in.faceNames();
    if (count == 0) {
        report.fail(ReadStatus::NotThisFormat, text::kDxfNo3dface);
        return false;
    }
    if (count > kMaxFaces) report.leave(LeftOut::Faces, count - kMaxFaces, count);
    m.faceCount = faces;
    m.positionCount = uint16_t(faces * 4);
    m.colours[0] = {255, 255, 255, 255};
    m.colourCount = 1;
    m.uvs[0] = {0, 0};
    m.uvCount = 1;
    // Corners name normal entry 0: the table gets that one entry.
    m.normals[0] = {0, 0, 0};
    m.normalCount = 1;
    Group& g = m.groups[0];
    g.colour = {200, 200, 200, 255};
    g.shading = 3;
    g.doubleSided = 1;

    prepareNormals(lib, m);
    m.buffersDirty = 1;
    if (lib.resetFrameClock) lib.resetFrameClock();
    return true;
}

}  // namespace zt
