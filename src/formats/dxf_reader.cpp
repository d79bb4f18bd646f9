#include "formats/dxf_reader.h"

#include <array>
#include <algorithm>
#include <charconv>
#include <climits>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/text_catalogue.h"
#include "formats/import_scene.h"
#include "formats/text_lines.h"
#include "model/messages.h"

namespace zt {

namespace {

// The AutoCAD colour index: entries 1..255 as RGB (0 and 7 stand for the drawing's own
// foreground and are drawn in the default grey).
constexpr uint32_t kAci[256] = {
    0x000000, 0xFF0000, 0xFFFF00, 0x00FF00, 0x00FFFF, 0x0000FF, 0xFF00FF, 0xFFFFFF,
    0x414141, 0x808080, 0xFF0000, 0xFFAAAA, 0xBD0000, 0xBD7E7E, 0x810000, 0x815656,
    0x680000, 0x684545, 0x4F0000, 0x4F3535, 0xFF3F00, 0xFFBFAA, 0xBD2E00, 0xBD8D7E,
    0x811F00, 0x816056, 0x681900, 0x684E45, 0x4F1300, 0x4F3B35, 0xFF7F00, 0xFFD4AA,
    0xBD5E00, 0xBD9D7E, 0x814000, 0x816B56, 0x683400, 0x685645, 0x4F2700, 0x4F4235,
    0xFFBF00, 0xFFEAAA, 0xBD8D00, 0xBDAD7E, 0x816000, 0x817656, 0x684E00, 0x685F45,
    0x4F3B00, 0x4F4935, 0xFFFF00, 0xFFFFAA, 0xBDBD00, 0xBDBD7E, 0x818100, 0x818156,
    0x686800, 0x686845, 0x4F4F00, 0x4F4F35, 0xBFFF00, 0xEAFFAA, 0x8DBD00, 0xADBD7E,
    0x608100, 0x768156, 0x4E6800, 0x5F6845, 0x3B4F00, 0x494F35, 0x7FFF00, 0xD4FFAA,
    0x5EBD00, 0x9DBD7E, 0x408100, 0x6B8156, 0x346800, 0x566845, 0x274F00, 0x424F35,
    0x3FFF00, 0xBFFFAA, 0x2EBD00, 0x8DBD7E, 0x1F8100, 0x608156, 0x196800, 0x4E6845,
    0x134F00, 0x3B4F35, 0x00FF00, 0xAAFFAA, 0x00BD00, 0x7EBD7E, 0x008100, 0x568156,
    0x006800, 0x456845, 0x004F00, 0x354F35, 0x00FF3F, 0xAAFFBF, 0x00BD2E, 0x7EBD8D,
    0x00811F, 0x568160, 0x006819, 0x45684E, 0x004F13, 0x354F3B, 0x00FF7F, 0xAAFFD4,
    0x00BD5E, 0x7EBD9D, 0x008140, 0x56816B, 0x006834, 0x456856, 0x004F27, 0x354F42,
    0x00FFBF, 0xAAFFEA, 0x00BD8D, 0x7EBDAD, 0x008160, 0x568176, 0x00684E, 0x45685F,
    0x004F3B, 0x354F49, 0x00FFFF, 0xAAFFFF, 0x00BDBD, 0x7EBDBD, 0x008181, 0x568181,
    0x006868, 0x456868, 0x004F4F, 0x354F4F, 0x00BFFF, 0xAAEAFF, 0x008DBD, 0x7EADBD,
    0x006081, 0x567681, 0x004E68, 0x455F68, 0x003B4F, 0x35494F, 0x007FFF, 0xAAD4FF,
    0x005EBD, 0x7E9DBD, 0x004081, 0x566B81, 0x003468, 0x455668, 0x00274F, 0x35424F,
    0x003FFF, 0xAABFFF, 0x002EBD, 0x7E8DBD, 0x001F81, 0x566081, 0x001968, 0x454E68,
    0x00134F, 0x353B4F, 0x0000FF, 0xAAAAFF, 0x0000BD, 0x7E7EBD, 0x000081, 0x565681,
    0x000068, 0x454568, 0x00004F, 0x35354F, 0x3F00FF, 0xBFAAFF, 0x2E00BD, 0x8D7EBD,
    0x1F0081, 0x605681, 0x190068, 0x4E4568, 0x13004F, 0x3B354F, 0x7F00FF, 0xD4AAFF,
    0x5E00BD, 0x9D7EBD, 0x400081, 0x6B5681, 0x340068, 0x564568, 0x27004F, 0x42354F,
    0xBF00FF, 0xEAAAFF, 0x8D00BD, 0xAD7EBD, 0x600081, 0x765681, 0x4E0068, 0x5F4568,
    0x3B004F, 0x49354F, 0xFF00FF, 0xFFAAFF, 0xBD00BD, 0xBD7EBD, 0x810081, 0x815681,
    0x680068, 0x684568, 0x4F004F, 0x4F354F, 0xFF00BF, 0xFFAAEA, 0xBD008D, 0xBD7EAD,
    0x810060, 0x815676, 0x68004E, 0x68455F, 0x4F003B, 0x4F3549, 0xFF007F, 0xFFAAD4,
    0xBD005E, 0xBD7E9D, 0x810040, 0x81566B, 0x680034, 0x684556, 0x4F0027, 0x4F3542,
    0xFF003F, 0xFFAABF, 0xBD002E, 0xBD7E8D, 0x81001F, 0x815660, 0x680019, 0x68454E,
    0x4F0013, 0x4F353B, 0x333333, 0x505050, 0x696969, 0x828282, 0xBEBEBE, 0xFFFFFF,
};

// The look of faces without a colour of their own (and of ACI 0 and 7).
constexpr uint32_t kDefaultLook = 0xFFFFFFFFu;

// Lines with every blank and tab removed; lines that are then empty are passed over where
// a group code or an entity name is expected. Lines are views into the file; only a line with
// a blank between other characters is copied to remove it.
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
        return out;
    }
    static constexpr size_t kMaxLine = 4096;
    LineReader lines_;
    std::string buffer_;
};

bool groupCode(std::string_view line, int& code) {
    auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), code);
    return ec == std::errc() && ptr == line.data() + line.size();
}

// Layer names compare without regard to the case of ASCII letters, as the drawing programs
// compare them.
std::string layerKey(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return key;
}

// What an entity says of its colour: ACI (62), a true colour (420) and its layer (8).
struct ColourCodes {
    int aci = 256;         // 256: by layer (also when the entity gives none)
    int64_t trueColour = -1;
    std::string layer;
    bool take(int code, std::string_view value) {
        if (code == 62) aci = leadingInt(value);
        else if (code == 420) trueColour = leadingInt(value) & 0xFFFFFF;
        else if (code == 8) layer.assign(value);
        else return false;
        return true;
    }
};

// One group-code/value pair of an entity; false at its end (the code 0 that starts the next
// entity, consumed, or the end of the file).
struct Pairs {
    DxfLines& in;
    std::string& why;
    TextLanguage language;
    bool damaged = false;
    bool next(int& code, std::string_view& value) {
        std::string_view line;
        if (!in.next(line)) return false;
        if (!groupCode(line, code)) {
            why = formatText(localText(text::kDxfNoGroupCode, language), in.lineNumber());
            damaged = true;
            return false;
        }
        if (code == 0) return false;
        return in.value(value);
    }
};

struct DxfFace {
    uint8_t corners = 0;
    std::array<uint32_t, 4> position{};  // scene positions, in the record's order
    ColourCodes colour;
};

class DxfReader {
public:
    DxfReader(std::span<const uint8_t> bytes, Scene& scene, ReadReport& report)
        : in_(bytes), scene_(scene), report_(report) {}

    bool read();

private:
    bool face();
    bool layer();
    bool polyline(std::string& next);
    bool coordinate(std::string_view value, float& out) {
        if (leadingCoordinate(value, out, mended_)) return true;
        return damaged(formatText(report_.text(text::kDxfNotNumber), in_.lineNumber()));
    }
    bool damaged(std::string why) {
        report_.fail(ReadStatus::Damaged, std::move(why));
        return false;
    }
    uint32_t look(const ColourCodes& c) const;
    void finish();

    DxfLines in_;
    Scene& scene_;
    ReadReport& report_;
    std::string why_;
    std::vector<DxfFace> faces_;
    std::unordered_map<std::string, int> layerColours_;  // ACI of each layer, by layerKey
    int64_t mended_ = 0;
    int64_t badFaces_ = 0;
    bool sawFaces_ = false;
};

bool DxfReader::read() {
    std::string_view line;
    std::string pending;  // an entity name a polyline stopped at
    std::string name;
    bool afterZero = false;
    for (;;) {
        if (!pending.empty()) {
            name = std::move(pending);
            pending.clear();
            line = name;
        } else if (!in_.next(line)) {
            break;
        }
        if (line == "3DFACE") {
            if (!face()) return false;
            afterZero = true;
        } else if (afterZero && line == "LAYER") {
            if (!layer()) return false;
            afterZero = true;
        } else if (afterZero && line == "POLYLINE") {
            if (!polyline(pending)) return false;
            afterZero = pending.empty();
        } else {
            afterZero = line == "0";
        }
    }
    if (!sawFaces_) {
        report_.fail(ReadStatus::NotThisFormat, text::kDxfNoFaces);
        return false;
    }
    finish();
    return true;
}

// The group-code/value pairs of one 3DFACE up to the code 0 that starts the next entity,
// taking the twelve corner codes wherever they stand. Its corners are stored third, second,
// first, fourth (the drawing's winding reversed); a fourth corner that repeats the third (or
// is not given) makes it a triangle.
bool DxfReader::face() {
    sawFaces_ = true;
    Vec3 corner[4];
    bool have[4][3] = {};
    ColourCodes colour;
    Pairs pairs{in_, why_, report_.language};
    int code = 0;
    std::string_view value;
    while (pairs.next(code, value)) {
        if (colour.take(code, value)) continue;
        const int axis = code / 10, which = code % 10;
        if (code < 10 || code > 33 || which > 3) continue;
        float v = 0;
        if (!coordinate(value, v)) return false;
        Vec3& c = corner[which];
        (axis == 1 ? c.x : axis == 2 ? c.y : c.z) = v;
        have[which][axis - 1] = true;
    }
    if (pairs.damaged) return damaged(why_);
    for (int k = 0; k < 3; ++k) {
        for (int a = 0; a < 3; ++a) {
            if (!have[k][a]) return damaged(formatText(report_.text(text::kDxfMissingCode), in_.lineNumber(), 10 * (a + 1) + k));
        }
    }
    for (int a = 0; a < 3; ++a) {
        if (have[3][a]) continue;
        float& fourth = a == 0 ? corner[3].x : a == 1 ? corner[3].y : corner[3].z;
        fourth = a == 0 ? corner[2].x : a == 1 ? corner[2].y : corner[2].z;
    }
    const bool triangle = corner[3].x == corner[2].x && corner[3].y == corner[2].y && corner[3].z == corner[2].z;
    DxfFace f;
    f.corners = triangle ? 3 : 4;
    for (uint32_t k = 0; k < 4; ++k) f.position[k] = uint32_t(scene_.positions.size()) + k;
    f.colour = std::move(colour);
    scene_.positions.push_back(corner[2]);
    scene_.positions.push_back(corner[1]);
    scene_.positions.push_back(corner[0]);
    if (!triangle) scene_.positions.push_back(corner[3]);
    faces_.push_back(std::move(f));
    return true;
}

// An entry of the LAYER table: its name (2) and colour (62; negative while the layer is off).
bool DxfReader::layer() {
    Pairs pairs{in_, why_, report_.language};
    int code = 0;
    std::string_view value;
    std::string name;
    int aci = 7;
    bool named = false;
    while (pairs.next(code, value)) {
        if (code == 2) {
            name.assign(value);
            named = true;
        } else if (code == 62) {
            aci = leadingInt(value);
            if (aci < 0) aci = aci == INT32_MIN ? 7 : -aci;
        }
    }
    if (pairs.damaged) return damaged(why_);
    if (named) layerColours_.insert_or_assign(layerKey(name), aci);
    return true;
}

// A POLYLINE and the VERTEX entities after it up to SEQEND. Of a polyface mesh (flag 64) the
// vertices of flag 128 without 64 are its faces: up to four 1-based indices (71 to 74, negative
// for an edge that is not drawn, 0 for none) into the mesh's own vertices. Other polylines are
// lines and are passed over. `next` gets the entity name it stopped at when that is not one
// of its own (a file without SEQEND).
bool DxfReader::polyline(std::string& next) {
    Pairs pairs{in_, why_, report_.language};
    int code = 0;
    std::string_view value;
    int flags = 0;
    ColourCodes colour;
    while (pairs.next(code, value)) {
        if (code == 70) flags = leadingInt(value);
        else colour.take(code, value);
    }
    if (pairs.damaged) return damaged(why_);
    const bool polyface = (flags & 64) != 0;
    const uint32_t base = uint32_t(scene_.positions.size());
    uint32_t vertices = 0;
    std::string_view name;
    while (in_.next(name)) {
        if (name == "SEQEND") {
            while (pairs.next(code, value)) {
            }
            return !pairs.damaged || damaged(why_);
        }
        if (name != "VERTEX") {
            next.assign(name);
            return true;
        }
        Vec3 p{};
        int vertexFlags = 0;
        int index[4] = {0, 0, 0, 0};
        ColourCodes own;
        bool ownColour = false, ownLayer = false;
        while (pairs.next(code, value)) {
            if (code == 10 || code == 20 || code == 30) {
                float v = 0;
                if (!coordinate(value, v)) return false;
                (code == 10 ? p.x : code == 20 ? p.y : p.z) = v;
            } else if (code == 70) {
                vertexFlags = leadingInt(value);
            } else if (code >= 71 && code <= 74) {
                index[code - 71] = leadingInt(value);
            } else if (own.take(code, value)) {
                ownColour |= code != 8;
                ownLayer |= code == 8;
            }
        }
        if (pairs.damaged) return damaged(why_);
        if (!polyface) continue;
        if ((vertexFlags & 128) == 0 || (vertexFlags & 64) != 0) {
            scene_.positions.push_back(p);
            ++vertices;
            continue;
        }
        sawFaces_ = true;
        // A face record: its corners in the order given, the winding reversed as a 3DFACE's.
        uint32_t corner[4];
        int n = 0;
        bool inside = true;
        for (int k = 0; k < 4; ++k) {
            const int64_t i = index[k] < 0 ? -int64_t(index[k]) : index[k];
            if (i == 0) continue;
            if (i > int64_t(vertices)) inside = false;
            else corner[n++] = base + uint32_t(i - 1);
        }
        if (!inside || n < 3) {
            ++badFaces_;
            continue;
        }
        // Faces of a mesh share its vertices. The face's own colour, else the polyline's; by
        // layer its own layer, else the polyline's.
        DxfFace f;
        f.corners = uint8_t(n);
        const int order[4] = {2, 1, 0, 3};
        for (int k = 0; k < n; ++k) f.position[size_t(k)] = corner[order[k]];
        f.colour = ownColour ? own : colour;
        f.colour.layer = ownLayer ? own.layer : colour.layer;
        faces_.push_back(std::move(f));
    }
    return true;
}

uint32_t DxfReader::look(const ColourCodes& c) const {
    if (c.trueColour >= 0) return uint32_t(c.trueColour);
    int aci = c.aci;
    if (aci == 256) {
        auto it = layerColours_.find(layerKey(c.layer));
        aci = it == layerColours_.end() ? 7 : it->second;
    }
    if (aci < 0) aci = aci == INT32_MIN ? 7 : -aci;
    if (aci <= 0 || aci == 7 || aci > 255) return kDefaultLook;
    return kAci[aci];
}

// One group per look, in order of first use; faces without a colour of their own keep the
// default look (grey, flat, double-sided), so a drawing without colours reads as one group.
// Back faces of a double-sided group are drawn in their corners' colour entry: entry 0 is
// white (the default look's back, as ever), and each other look has an entry of its colour.
void DxfReader::finish() {
    std::unordered_map<uint32_t, uint32_t> groupOfLook;
    std::vector<uint32_t> entryOfGroup;
    scene_.colours.assign(1, Colour4{255, 255, 255, 255});
    scene_.faces.resize(faces_.size());
    for (size_t j = 0; j < faces_.size(); ++j) {
        const DxfFace& in = faces_[j];
        const uint32_t rgb = look(in.colour);
        auto [it, added] = groupOfLook.try_emplace(rgb, uint32_t(scene_.groups.size()));
        if (added) {
            SceneGroup g;
            g.colour = {200, 200, 200, 255};
            uint32_t entry = 0;
            if (rgb != kDefaultLook) {
                g.colour = {float(rgb >> 16 & 0xFF), float(rgb >> 8 & 0xFF), float(rgb & 0xFF), 255};
                entry = uint32_t(scene_.colours.size());
                scene_.colours.push_back(Colour4{g.colour[0], g.colour[1], g.colour[2], 255});
            }
            g.shading = kShadingFlat;
            g.doubleSided = 1;
            scene_.groups.push_back(g);
            entryOfGroup.push_back(entry);
        }
        SceneFace& f = scene_.faces[j];
        f.kind = kFacePolygon;
        f.group = it->second;
        f.cornerCount = in.corners;
        for (size_t c = 0; c < in.corners; ++c) f.corners[c] = SceneCorner{in.position[c], 0, entryOfGroup[it->second], 0};
    }
    // Corners name texture-coordinate entry 0 and normal entry 0.
    scene_.uvs.assign(1, Uv{0, 0});
    scene_.normals.assign(1, Vec3{0, 0, 0});
    report_.clamped += int(std::min<int64_t>(mended_, INT_MAX - int64_t(report_.clamped)));
    report_.leave(LeftOut::BadFaces, badFaces_);
}

}  // namespace

bool readDxfScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    (void)path;
    constexpr std::string_view kBinarySentinel = "AutoCAD Binary DXF";
    if (std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()).starts_with(kBinarySentinel)) {
        report.fail(ReadStatus::NotThisFormat, text::kDxfBinary);
        return false;
    }
    return DxfReader(bytes, scene, report).read();
}

bool readDxf(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readDxfScene);
}

bool readDxfBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readDxfScene);
}

}  // namespace zt
