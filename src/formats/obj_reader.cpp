/*
 * Turns the text of an OBJ file into a Scene. The same bytes are read twice: tinyobj supplies the
 * vertex tables and the materials, while looseElements collects faces, lines and points together
 * with the material name in force at each. readObjScene fills the scene's tables first, because
 * corner indices are checked against their sizes, and then walks faces, lines and points in that
 * order. A group is made when its material is first met, and the accepted corners go to
 * addScenePolygon. An element with a bad index is counted and reported; it does not fail the read.
 */
#include "formats/obj_reader.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <sstream>

#include <tiny_obj_loader.h>

#include "base/encoding.h"
#include "base/paths.h"
#include "base/file_io.h"
#include "formats/import_scene.h"
#include "formats/scene_polygon.h"
#include "image/texture_file.h"

namespace zt {

namespace {

constexpr float kUnitsPerMetre = 10.0f;
constexpr size_t kMaxMaterialFile = size_t(16) << 20;

// Names in the file: UTF-8 when they are, else taken as the Shift-JIS they likely are.
std::string sjisName(const std::string& s) {
    // The converted name is kept only if converting it back gives the same bytes. Any loss on the
    // way, such as a character that Shift-JIS lacks, returns the name as it came.
    const std::string converted = utf8ToSjis(s);
    return sjisToUtf8(converted) == s ? converted : s;
}

// Material libraries beside the model, found as texture names are (any letter case,
// backslashes), regular files of bounded size only.
class LibraryFiles final : public tinyobj::MaterialReader {
public:
    explicit LibraryFiles(std::string folder) : folder_(std::move(folder)) {}
    bool operator()(const std::string& name, std::vector<tinyobj::material_t>* materials,
                    std::map<std::string, int>* index, std::string* warn, std::string* err) override {
        const std::string file = findImageFile(sjisName(name), folder_);
        std::vector<uint8_t> bytes;
        // A library that cannot be read does not end the import: tinyobj adds a warning and goes
        // on, and elements naming its materials fall into the group without a material.
        if (file.empty() || !readWholeFile(file, bytes, kMaxMaterialFile)) {
            missing_.push_back(name);
            return false;
        }
        std::istringstream in(std::string(bytes.begin(), bytes.end()));
        tinyobj::LoadMtl(index, materials, &in, warn, err);
        return true;
    }
    const std::vector<std::string>& missing() const { return missing_; }

private:
    std::string folder_;
    std::vector<std::string> missing_;
};

// Faces, lines and points of the file, read here: the loader keeps neither the materials of
// lines and points nor the lines of all but the last object, and cuts faces at 255 corners.
struct LooseElement {
    // The name from the last usemtl above the element, empty when there was none.
    std::string material;
    std::vector<tinyobj::index_t> corners;  // one (a point) or a polyline
};

// Turns one written index into one counted from 0. Positive numbers count from 1 and negative ones
// back from the `count` entries read so far: with a count of 8, "3" gives 2 and "-1" gives 7. `ok`
// only says that a digit was found; the caller must check the range, since "0" gives -1.
int64_t objIndex(const char* p, const char* end, int64_t count, bool& ok) {
    bool negative = false;
    if (p < end && (*p == '-' || *p == '+')) negative = *p++ == '-';
    int64_t v = 0;
    // Digits are taken up to the first other character, so "7/2/5" gives 7. The loop also stops
    // once v reaches 2^40, which keeps a very long number from overflowing.
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9' && v < (int64_t(1) << 40)) v = v * 10 + (*p++ - '0');
    ok = p != start;
    return negative ? count - v : v - 1;
}

// Makes one pass with running counts of v, vt and vn lines. Negative indices therefore count back
// from the element's own line, and an index to an entry defined further down is out of range and
// becomes -1.
void looseElements(std::span<const uint8_t> bytes, std::vector<LooseElement>& faces, std::vector<LooseElement>& lines,
                   std::vector<LooseElement>& points) {
    std::string current;
    int64_t vertices = 0, texcoords = 0, normals = 0;
    const char* text = reinterpret_cast<const char*>(bytes.data());
    size_t at = 0;
    while (at < bytes.size()) {
        // Either '\n' or '\r' ends a line, so "\r\n" yields one more, empty line, which matches no
        // keyword.
        size_t end = at;
        while (end < bytes.size() && text[end] != '\n' && text[end] != '\r') ++end;
        size_t i = at;
        while (i < end && (text[i] == ' ' || text[i] == '\t')) ++i;
        // The keyword must be followed by a blank, so "v" does not match a "vt" line. The length
        // test comes first and keeps text[i + n] inside the line.
        const auto word = [&](const char* w) {
            const size_t n = std::strlen(w);
            return end - i > n && std::memcmp(text + i, w, n) == 0 && (text[i + n] == ' ' || text[i + n] == '\t');
        };
        if (word("v")) {
            ++vertices;
        } else if (word("vt")) {
            ++texcoords;
        } else if (word("vn")) {
            ++normals;
        } else if (word("usemtl")) {
            // The name starts after the six letters of the keyword and runs to the end of the line
            // without its trailing blanks, so blanks inside a name are kept.
            size_t b = i + 6;
            while (b < end && (text[b] == ' ' || text[b] == '\t')) ++b;
            size_t e = end;
            while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
            current.assign(text + b, e - b);
        } else if (word("l") || word("p") || word("f")) {
            // True for faces too: "f" and "l" gather all their corners in one element, while each
            // corner of a "p" line becomes an element of its own.
            const bool line = text[i] != 'p';
            LooseElement element;
            element.material = current;
            size_t k = i + 1;
            while (k < end) {
                while (k < end && (text[k] == ' ' || text[k] == '\t')) ++k;
                if (k >= end) break;
                size_t t = k;
                while (t < end && text[t] != ' ' && text[t] != '\t') ++t;
                bool ok = false;
                tinyobj::index_t index{-1, -1, -1};
                const int64_t v = objIndex(text + k, text + t, vertices, ok);
                // -1 here makes readObjScene drop the element, whereas -1 for a texture coordinate
                // or a normal only means that the corner has none.
                index.vertex_index = ok && v >= 0 && v < vertices ? int(v) : -1;
                const char* slash = static_cast<const char*>(std::memchr(text + k, '/', t - k));
                if (slash) {
                    const int64_t u = objIndex(slash + 1, text + t, texcoords, ok);
                    index.texcoord_index = ok && u >= 0 && u < texcoords ? int(u) : -1;
                    // In "5//2" the text after the first slash starts with no digit, so the
                    // texture coordinate stays -1; the second slash then leads to normal 2, stored
                    // as 1.
                    const char* second = static_cast<const char*>(std::memchr(slash + 1, '/', size_t(text + t - slash - 1)));
                    if (second) {
                        const int64_t n = objIndex(second + 1, text + t, normals, ok);
                        index.normal_index = ok && n >= 0 && n < normals ? int(n) : -1;
                    }
                }
                if (line) {
                    element.corners.push_back(index);
                } else {
                    points.push_back({current, {index}});
                }
                k = t;
            }
            if (line) (text[i] == 'f' ? faces : lines).push_back(std::move(element));
        }
        at = end + 1;
    }
}

float finite(float f) { return std::isfinite(f) ? f : 0.0f; }
float channel(float f) { return std::clamp(finite(f), 0.0f, 1.0f) * 255.0f; }

}  // namespace

bool readObjScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    // Emptied before anything can fail, so a failed read leaves no data from an earlier one.
    scene = Scene{};
    tinyobj::attrib_t attrib;
    std::vector<tinyobj::shape_t> shapes;
    std::vector<tinyobj::material_t> materials;
    std::string warn, err;
    LibraryFiles libraries(folderOf(path));
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    // The first false keeps faces from being triangulated. The second stops tinyobj from filling
    // in white for vertices without colours, so attrib.colors is empty unless the file gives
    // colours; the vertexColours test below depends on that.
    if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, &in, &libraries, false, false)) {
        report.fail(ReadStatus::Damaged, sjisName(err.substr(0, err.find('\n')).substr(0, 200)));
        return false;
    }

    // The tables as the file holds them, in the record's space.
    const size_t positions = attrib.vertices.size() / 3;
    // The vertex (1, 2, 3) is stored as (10, 20, -30). Entries keep their order, so the file's
    // indices stay valid.
    scene.positions.resize(positions);
    for (size_t i = 0; i < positions; ++i)
        scene.positions[i] = {finite(attrib.vertices[3 * i]) * kUnitsPerMetre,
                              finite(attrib.vertices[3 * i + 1]) * kUnitsPerMetre,
                              -finite(attrib.vertices[3 * i + 2]) * kUnitsPerMetre};
    const size_t normals = attrib.normals.size() / 3;
    scene.normals.resize(normals + 1);  // the last: none (the prepared vertex normal)
    for (size_t i = 0; i < normals; ++i) {
        // Normals get the same z flip as positions but not the scale, and are brought to length 1.
        // One of practically no length becomes the default Vec3, which avoids dividing by zero.
        const Vec3 n{finite(attrib.normals[3 * i]), finite(attrib.normals[3 * i + 1]), -finite(attrib.normals[3 * i + 2])};
        const float l = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        scene.normals[i] = l > 1e-20f ? Vec3{n.x / l, n.y / l, n.z / l} : Vec3{};
    }
    const size_t uvs = attrib.texcoords.size() / 2;
    // The last entry keeps its default value and serves corners without a texture coordinate. The
    // others have v flipped: 0.25 becomes 0.75.
    scene.uvs.resize(uvs + 1);
    for (size_t i = 0; i < uvs; ++i)
        scene.uvs[i] = {finite(attrib.texcoords[2 * i]), 1.0f - finite(attrib.texcoords[2 * i + 1])};
    const bool vertexColours = attrib.colors.size() == attrib.vertices.size() && positions > 0;

    // One group per material used (faces of none share one more), in the order of use.
    std::map<std::string, int> textureOf;
    // -1 marks a material whose group is not made yet, so a material that no element names gets no
    // group.
    std::vector<int> groupOf(materials.size() + 1, -1);
    bool allUnlit = true;
    // Gives the index of a material's group, making the group on the first request. Any number
    // outside the materials, -1 included, maps to the extra last key.
    auto group = [&](int material) {
        const size_t key = material >= 0 && size_t(material) < materials.size() ? size_t(material) : materials.size();
        if (groupOf[key] >= 0) return groupOf[key];
        SceneGroup g;
        g.colour = {255, 255, 255, 255};
        bool unlit = false;
        if (key < materials.size()) {
            const tinyobj::material_t& m = materials[key];
            g.name = sjisName(m.name);
            g.colour = {channel(m.diffuse[0]), channel(m.diffuse[1]), channel(m.diffuse[2]), channel(m.dissolve)};
            for (float& c : g.colour) c = std::round(c);
            g.specularEnabled = m.specular[0] + m.specular[1] + m.specular[2] > 0 ? 1 : 0;
            unlit = m.illum == 0;
            if (!m.diffuse_texname.empty()) {
                // The size is taken before the texture is added, so it is the index the new one
                // will have. Materials naming the same image share one texture.
                auto [it, fresh] = textureOf.try_emplace(m.diffuse_texname, int(scene.textures.size()));
                if (fresh) {
                    SceneTexture t;
                    t.name = sjisName(m.diffuse_texname);
                    scene.textures.push_back(std::move(t));
                }
                g.texture = it->second;
            }
        }
        // One lit group is enough to clear this, and the group without a material counts as lit.
        allUnlit = allUnlit && unlit;
        groupOf[key] = int(scene.groups.size());
        scene.groups.push_back(g);
        return groupOf[key];
    };
    // Colours: the vertices' own, or one entry per group colour after them.
    if (vertexColours) {
        scene.colours.resize(positions);
        for (size_t i = 0; i < positions; ++i)
            scene.colours[i] = {std::round(channel(attrib.colors[3 * i])), std::round(channel(attrib.colors[3 * i + 1])),
                                std::round(channel(attrib.colors[3 * i + 2])), 255};
    }
    // Gives the index into scene.colours for a corner. With vertex colours that table runs
    // parallel to the positions, so the position index serves. Otherwise the group's colour is
    // looked up and added when new, so groups of equal colour share an entry.
    const auto colourOf = [&](int g, int position) {
        const SceneGroup& sg = scene.groups[size_t(g)];
        if (vertexColours) return uint32_t(position);
        const Colour4 c{sg.colour[0], sg.colour[1], sg.colour[2], sg.colour[3]};
        for (size_t i = 0; i < scene.colours.size(); ++i) {
            const Colour4& x = scene.colours[i];
            if (x.r == c.r && x.g == c.g && x.b == c.b && x.a == c.a) return uint32_t(i);
        }
        scene.colours.push_back(c);
        return uint32_t(scene.colours.size() - 1);
    };

    int64_t badFaces = 0;
    std::vector<SceneCorner> corners;
    // Fills one scene corner, or returns false for an index outside the tables. The upper bounds
    // are checked again because looseElements counted lines itself, while these sizes come from
    // tinyobj. A missing normal or texture coordinate points at the extra last entry: with 4
    // normals, index 4.
    const auto corner = [&](const tinyobj::index_t& i, int g, SceneCorner& c) {
        if (i.vertex_index < 0 || size_t(i.vertex_index) >= positions) return false;
        if (i.normal_index >= int(normals) || i.texcoord_index >= int(uvs)) return false;
        c.position = uint32_t(i.vertex_index);
        c.normal = i.normal_index >= 0 ? uint32_t(i.normal_index) : uint32_t(normals);
        c.uv = i.texcoord_index >= 0 ? uint32_t(i.texcoord_index) : uint32_t(uvs);
        c.colour = colourOf(g, i.vertex_index);
        return true;
    };
    const auto addFace = [&](int g, size_t n) {
        addScenePolygon(scene, std::span<const SceneCorner>(corners.data(), n), uint32_t(g), true);
    };
    std::vector<LooseElement> faces, lines, points;
    looseElements(bytes, faces, lines, points);
    std::map<std::string, int> materialByName;
    // try_emplace keeps the first of several materials with the same name. Names are compared as
    // the file spells them, before sjisName.
    for (size_t i = 0; i < materials.size(); ++i) materialByName.try_emplace(materials[i].name, int(i));
    const auto materialOf = [&](const std::string& name) {
        auto it = materialByName.find(name);
        return it == materialByName.end() ? -1 : it->second;
    };
    for (const LooseElement& face : faces) {
        // The group is made before the corners are checked, so a material gets one even if all its
        // faces are then dropped.
        const int g = group(materialOf(face.material));
        const size_t n = face.corners.size();
        corners.resize(n);
        bool ok = n > 0;
        // Stops at the first bad corner: the whole face is dropped and counted once.
        for (size_t k = 0; k < n && ok; ++k) ok = corner(face.corners[k], g, corners[k]);
        if (ok) addFace(g, n);
        else ++badFaces;
    }
    // Lines as two-corner faces, points as one-corner faces, in the group of their material.
    for (const LooseElement& line : lines) {
        const int g = group(materialOf(line.material));
        // A line of 4 corners gives 3 segments. A bad corner in its middle drops the two segments
        // that touch it, each counted, and leaves the rest.
        for (size_t k = 0; k + 1 < line.corners.size(); ++k) {
            corners.resize(2);
            if (corner(line.corners[k], g, corners[0]) && corner(line.corners[k + 1], g, corners[1])) addFace(g, 2);
            else ++badFaces;
        }
    }
    for (const LooseElement& point : points) {
        const int g = group(materialOf(point.material));
        corners.resize(1);
        if (corner(point.corners[0], g, corners[0])) addFace(g, 1);
        else ++badFaces;
    }
    // The count includes dropped line segments and points as well as faces.
    report.leave(LeftOut::BadFaces, badFaces);
    scene.useVertexColours = vertexColours ? 1 : 0;
    // Lighting goes off only when there is at least one group and every group is unlit; a scene
    // without groups stays lit.
    scene.lightingEnabled = allUnlit && !scene.groups.empty() ? 0 : 1;
    return true;
}

bool readObj(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readObjScene);
}

}  // namespace zt
