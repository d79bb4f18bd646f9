#include "formats/dxf_reader.h"

#include <charconv>
#include <string_view>
#include <vector>

#include "formats/foreign_file.h"
#include "formats/text_lines.h"
#include "base/encoding.h"
#include "model/library.h"
#include "model/prepare.h"

namespace zt {

namespace {

// Lines with every blank and tab removed; lines that are then empty are passed over where
// a group code or an entity name is expected.
class DxfLines {
public:
    explicit DxfLines(std::span<const uint8_t> bytes) : lines_(bytes) {}

    // The next non-empty cleaned line.
    bool next(std::string_view& out) {
        std::string_view raw;
        while (lines_.next(raw)) {
            clean(raw);
            if (!buffer_.empty()) {
                out = buffer_;
                return true;
            }
        }
        return false;
    }
    // The next line cleaned, empty or not (a value may be empty).
    bool value(std::string_view& out) {
        std::string_view raw;
        if (!lines_.next(raw)) return false;
        clean(raw);
        out = buffer_;
        return true;
    }
    size_t lineNumber() const { return lines_.lineNumber(); }

private:
    // A DXF line holds at most 2049 characters; a longer one is no group code, number or
    // entity name, so it is held as one character that none of them can be, and the buffer
    // never grows with what the file says.
    void clean(std::string_view raw) {
        buffer_.clear();
        for (char c : raw) {
            if (c == ' ' || c == '\t') continue;
            if (buffer_.size() == kMaxLine) {
                buffer_.assign(1, '\x01');
                return;
            }
            buffer_.push_back(c);
        }
    }
    static constexpr size_t kMaxLine = 4096;
    LineReader lines_;
    std::string buffer_;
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
            why = "line " + std::to_string(in.lineNumber()) + ": a group code was expected";
            return FaceResult::Damaged;
        }
        if (code == 0) break;
        std::string_view value;
        if (!in.value(value)) break;
        const int axis = code / 10, which = code % 10;
        if (code < 10 || code > 33 || which > 3) continue;
        float v = 0;
        if (!leadingFloat(value, v)) {
            why = "line " + std::to_string(in.lineNumber()) + ": corner coordinate is not a number";
            return FaceResult::Damaged;
        }
        Vec3& c = corner[3 - which];
        (axis == 1 ? c.x : axis == 2 ? c.y : c.z) = v;
        have[which][axis - 1] = true;
    }
    for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
            if (!have[k][a]) {
                why = "a 3DFACE ending before line " + std::to_string(in.lineNumber()) + " lacks group code " +
                      std::to_string(10 * (a + 1) + k);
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
        report.fail(ReadStatus::NotThisFormat, "binary DXF is not read; only ASCII DXF");
        return false;
    }

    // First pass: how many 3DFACE entities there are.
    int64_t count = 0;
    {
        DxfLines in(bytes);
        std::string_view line;
        while (in.next(line))
            if (line == "3DFACE") ++count;
    }
    if (count == 0) {
        report.fail(ReadStatus::NotThisFormat, "no 3DFACE entity (only 3DFACE entities are read)");
        return false;
    }
    int64_t wanted = count;
    if (wanted > kMaxFaces) {
        report.clamped = int(count - kMaxFaces);
        wanted = kMaxFaces;
    }
    m.fileName.assign(pathToSjis(path));

    // Second pass: the corners of each face.
    DxfLines in(bytes);
    std::string_view line;
    int32_t faces = 0;
    std::string why;
    while (faces < wanted && in.next(line)) {
        if (line != "3DFACE") continue;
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
    if (report.clamped)
        report.detail = "kept the first " + std::to_string(kMaxFaces) + " of " + std::to_string(count) + " 3DFACE entities";

    prepareNormals(lib, m);
    m.buffersDirty = 1;
    if (lib.resetFrameClock) lib.resetFrameClock();
    return true;
}

}  // namespace zt
