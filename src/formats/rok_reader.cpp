/*
 * Turns a line-based text model into a Scene of flat-coloured polygons. RokParser first reads the
 * whole input into its own tables, checking every number that later serves as an index, and
 * readRokScene then builds the scene from those tables without further range checks. The sections
 * share one line cursor, so they must be read in file order. Faces name edges rather than points,
 * so corner order is recovered by following shared edge ends.
 */
#include "formats/rok_reader.h"

#include <string_view>
#include <vector>

#include "base/text_catalogue.h"
#include "formats/import_scene.h"
#include "formats/text_lines.h"
#include "model/messages.h"

namespace zt {

namespace {

constexpr int kPaletteEntries = 13;

// Holds 1-based point numbers as the file gives them; readRokScene subtracts 1 when indexing.
struct RokEdge { int32_t a = 0, b = 0; };
// The edge numbers are 1-based too, and a triangle leaves the fourth at 0, which must not be used
// as an index.
struct RokFace {
    int corners = 3;
    int palette = 0;
    int32_t edge[4] = {};
};

// Good for one parse: the cursor only moves forward and the tables are appended to. The report is
// held by reference and must outlive the parser.
class RokParser {
public:
    RokParser(std::span<const uint8_t> bytes, ReadReport& report) : lines_(bytes), report_(report) {}

    std::vector<Vec3> points;
    std::vector<RokEdge> edges;
    std::vector<RokFace> faces;
    // Row 0 is a built-in grey for faces with palette index 0; the file fills rows 1 to 13.
    int32_t palette[kPaletteEntries + 1][6] = {{128, 128, 128, 128, 128, 128}};

    bool parse() {
        std::string_view line;
        // Lines before the first marker are skipped. Without that marker the input counts as
        // another format; later failures count as damage.
        do {
            if (!lines_.next(line))
                return fail(ReadStatus::NotThisFormat, text::kRokNoPoint);
        } while (line != "POINT");
        // The order matters: edges are checked against the number of points, and faces against the
        // number of edges.
        return readPoints() && readEdges() && readFaces() && readPalette();
    }

private:
    bool fail(ReadStatus s, const std::string& why) {
        report_.fail(s, why);
        return false;
    }
    bool damaged(const std::string& why) {
        return fail(ReadStatus::Damaged, formatText(report_.text(text::kRokAtLine), lines_.lineNumber(), why.c_str()));
    }
    bool line(std::string_view& out, const char* section) {
        if (lines_.next(out)) return true;
        report_.truncated = true;
        return fail(ReadStatus::Damaged, formatText(report_.text(text::kRokEndsInside), section));
    }
    bool intLine(int32_t& v, const char* section) {
        std::string_view s;
        if (!line(s, section)) return false;
        v = leadingInt(s);
        return true;
    }
    bool floatLine(float& v, const char* section) {
        std::string_view s;
        if (!line(s, section)) return false;
        // Set first, so v is defined even if leadingFloat finds no number to store.
        v = 0;
        leadingFloat(s, v);
        return true;
    }

    // A point takes eight lines: its number, four skipped lines, then x, y and z. Numbers must run
    // 1, 2, 3 without gaps, because edges refer to points by position in the table.
    bool readPoints() {
        std::string_view s;
        while (line(s, "POINT")) {
            if (s == "LINE0") break;
            if (leadingInt(s) != int64_t(points.size()) + 1) return damaged(text::kRokPointOrder);
            for (int i = 0; i < 4; ++i)
                if (!line(s, "POINT")) return false;
            float x, y, z;
            if (!floatLine(x, "POINT") || !floatLine(y, "POINT") || !floatLine(z, "POINT")) return false;
            // Y changes sign here and the scale comes later: 1, 2, 3 in the file ends as 10, -20,
            // 30 in the scene.
            points.push_back({x, -y, z});
        }
        // The loop ends at the marker or when the input runs out; only the status tells the two
        // apart.
        if (report_.status != ReadStatus::Ok) return false;
        return points.empty() ? damaged(text::kRokPointsEmpty) : true;
    }

    bool readEdges() {
        std::string_view s;
        while (line(s, "LINE0")) {
            if (s == "FACE0") break;
            RokEdge e;
            e.a = leadingInt(s);
            int32_t ignored;
            if (!intLine(e.b, "LINE0") || !intLine(ignored, "LINE0") || !intLine(ignored, "LINE0")) return false;
            if (e.a < 1 || e.b < 1 || e.a > int64_t(points.size()) || e.b > int64_t(points.size()))
                return damaged(formatText(report_.text(text::kRokLinePoint), points.size()));
            edges.push_back(e);
        }
        if (report_.status != ReadStatus::Ok) return false;
        return edges.empty() ? damaged(text::kRokLinesEmpty) : true;
    }

    bool readFaces() {
        std::string_view s;
        int64_t number = 0;
        while (line(s, "FACE0")) {
            if (s == "END00") break;
            RokFace f;
            f.corners = leadingInt(s);
            if (f.corners != 3 && f.corners != 4) return damaged(text::kRokCorners);
            int32_t paletteIndex, faceNumber;
            if (!intLine(paletteIndex, "FACE0") || !intLine(faceNumber, "FACE0")) return false;
            if (paletteIndex < 0 || paletteIndex > kPaletteEntries) return damaged(text::kRokPaletteIndex);
            // The counter rises only here, so after the loop a zero means that no face was read.
            if (faceNumber != ++number) return damaged(text::kRokFaceOrder);
            f.palette = paletteIndex;
            for (int e = 0; e < f.corners; ++e) {
                if (!intLine(f.edge[e], "FACE0")) return false;
                if (f.edge[e] < 1 || f.edge[e] > int64_t(edges.size()))
                    return damaged(formatText(report_.text(text::kRokFaceLine), edges.size()));
            }
            faces.push_back(f);
        }
        if (report_.status != ReadStatus::Ok) return false;
        return number == 0 ? damaged(text::kRokFacesEmpty) : true;
    }

    bool readPalette() {
        std::string_view s;
        // Anything between the end of the faces and the palette marker is passed over.
        do {
            if (!lines_.next(s)) return fail(ReadStatus::Damaged, text::kRokNoPalette);
        } while (s != "PALC0");
        int32_t count = 0, ignored = 0;
        if (!intLine(count, "PALC0")) return false;
        if (count != kPaletteEntries) return damaged(text::kRokPaletteCount);
        if (!intLine(ignored, "PALC0")) return false;
        int entries = 0;
        while (line(s, "PALC0")) {
            if (s == "ENDP0") break;
            // Checked before the row is taken, so a fourteenth entry cannot write past the table.
            if (++entries > kPaletteEntries) return damaged(text::kRokPaletteMore);
            int32_t* e = palette[entries];
            e[0] = leadingInt(s);
            for (int i = 1; i < 6; ++i)
                if (!intLine(e[i], "PALC0")) return false;
            if (!intLine(ignored, "PALC0")) return false;
        }
        if (report_.status != ReadStatus::Ok) return false;
        return entries == kPaletteEntries ? true : damaged(text::kRokPaletteFewer);
    }

    LineReader lines_;
    ReadReport& report_;
};

}  // namespace

bool readRokScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    (void)path;
    RokParser p(bytes, report);
    // Returning here leaves the scene untouched when parsing fails.
    if (!p.parse()) return false;

    // Each entry's colour is the mean of its two triples, on the 0..1 scale.
    float colour[kPaletteEntries + 1][3];
    // The factor is 1/510, half of 1/255: values 255 and 0 give 0.5. The sum is taken in 64 bits
    // because the file's values are not range-checked and could overflow 32.
    for (int e = 0; e <= kPaletteEntries; ++e) {
        for (int c = 0; c < 3; ++c)
            colour[e][c] = float(int64_t(p.palette[e][c]) + p.palette[e][c + 3]) * 0.0019607844f;
    }

    // Four positions and colours a face; a triangle leaves its fourth entry zero.
    scene.faces.resize(p.faces.size());
    scene.positions.resize(4 * p.faces.size());
    scene.colours.resize(4 * p.faces.size());
    for (size_t j = 0; j < p.faces.size(); ++j) {
        const RokFace& f = p.faces[j];
        // Chain the edges: v1 is the point the first edge shares with the second.
        const RokEdge& e0 = p.edges[size_t(f.edge[0] - 1)];
        const RokEdge& e1 = p.edges[size_t(f.edge[1] - 1)];
        const RokEdge& e2 = p.edges[size_t(f.edge[2] - 1)];
        // Edges 2-1, 2-3 and 3-4 start as points 1, 0. Point number 2 is shared, so the swap gives
        // 0, 1; the far ends of the next two edges then add 2 and 3. A quad's fourth edge is not
        // needed, as it only closes the outline.
        int32_t v[4] = {e0.a - 1, e0.b - 1, 0, 0};
        if (e0.a == e1.a || e0.a == e1.b) std::swap(v[0], v[1]);
        v[2] = e1.a == v[1] + 1 ? e1.b - 1 : e1.a - 1;
        if (f.corners == 4) v[3] = e2.a == v[2] + 1 ? e2.b - 1 : e2.a - 1;

        SceneFace& face = scene.faces[j];
        face.kind = kFacePolygon;
        face.group = 0;
        face.cornerCount = uint8_t(f.corners);
        const float* c = colour[f.palette];
        for (int k = 0; k < f.corners; ++k) {
            // Corners are not shared between faces, so each face keeps its own colour: face 2 owns
            // entries 8 to 11.
            const size_t index = 4 * j + size_t(k);
            const Vec3& point = p.points[size_t(v[k])];
            scene.positions[index] = {point.x * 10.0f, point.y * 10.0f, point.z * 10.0f};
            scene.colours[index] = {c[0] * 255.0f, c[1] * 255.0f, c[2] * 255.0f, 255.0f};
            face.corners[size_t(k)] = SceneCorner{uint32_t(index), 0, uint32_t(index), 0};
        }
    }
    // Corners name normal and texture-coordinate entry 0: each table gets that one entry.
    scene.uvs.assign(1, Uv{0, 0});
    scene.normals.assign(1, Vec3{0, 0, 0});
    SceneGroup group;
    group.doubleSided = 1;
    group.shading = kShadingFlat;  // drawn flat, lit by the prepared face normals
    scene.groups.assign(1, group);
    scene.useVertexColours = 1;
    return true;
}

bool readRok(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readRokScene);
}

bool readRokBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readRokScene);
}

}  // namespace zt
