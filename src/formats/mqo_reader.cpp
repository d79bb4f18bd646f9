#include "formats/mqo_reader.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <unordered_map>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/text_catalogue.h"
#include "formats/import_scene.h"
#include "formats/mqoz_archive.h"
#include "formats/polygon_split.h"
#include "formats/text_lines.h"
#include "model/messages.h"

namespace zt {

namespace {

bool isLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

// The most corners a Ver 1.1 polygon may have to be cut into triangles.
constexpr int kMaxPolygonCorners = 4096;

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// Integers separated by blanks, as in "0 1 2)"; false when fewer than `count` are there.
bool cornerIndices(std::string_view s, int count, int64_t* out) {
    for (int c = 0; c < count; ++c) {
        while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
        int64_t v = 0;
        auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        if (ec != std::errc()) return false;
        out[c] = v;
        s.remove_prefix(size_t(ptr - s.data()));
    }
    return true;
}

// The four blank-separated numbers inside the parentheses of col(r g b a), each × 255; a
// number that is missing reads 0. Both col(1.000 0.500 0.250 1.000) and col(0 0.568 0.568 1).
std::array<float, 4> colourOf(std::string_view token) {
    std::array<float, 4> c{};
    const size_t open = token.find('(');
    if (open == std::string_view::npos) return c;
    std::string_view numbers = token.substr(open + 1);
    if (const size_t close = numbers.find(')'); close != std::string_view::npos) numbers = numbers.substr(0, close);
    for (float& v : c) {
        if (!nextFloat(numbers, v)) break;
        v *= 255.0f;
    }
    return c;
}

// The line opens a block: its last non-blank character is '{'.
bool opensBlock(std::string_view line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    return end > 0 && line[end - 1] == '{';
}

bool closesBlock(std::string_view line) {
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    return i < line.size() && line[i] == '}';
}

// A line of a binary chunk ends in "[size]"; -1 when it does not.
int64_t binarySize(std::string_view line) {
    size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    if (end < 3 || line[end - 1] != ']') return -1;
    const size_t open = line.rfind('[', end - 1);
    if (open == std::string_view::npos || open + 1 == end - 1) return -1;
    int64_t n = 0;
    for (size_t i = open + 1; i + 1 < end; ++i) {
        if (line[i] < '0' || line[i] > '9') return -1;
        n = n * 10 + (line[i] - '0');
        if (n > (int64_t(1) << 40)) return -1;
    }
    return n;
}

// A UTF-8 name in Shift-JIS, character by character: a character Shift-JIS cannot hold (and a
// byte that is not UTF-8) becomes one '?'.
std::string utf8NameToSjis(std::string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (i + len > text.size()) len = 1;
        for (size_t k = 1; k < len; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) len = 1;
        }
        const std::string sjis = len > 1 ? utf8ToSjis(text.substr(i, len)) : std::string("?");
        out += sjis.find('?') == std::string::npos && !sjis.empty() ? sjis : std::string("?");
        i += len;
    }
    return out;
}

struct MqoMaterial {
    std::array<float, 4> colour{255, 255, 255, 255};
    int32_t texture = -1;  // the scene texture its tex names, -1 when none
};

struct MqoObject {
    std::string name;
    bool mirror = false;  // drawn mirrored in x by the record (the group's mirrorX)
};

// An object's mirror as the document states it: "mirror" 1 (separate halves) or 2 (halves
// joined), "mirror_axis" a sum of 1 (x), 2 (y) and 4 (z), "mirror_dis" the joining distance.
struct MqoMirror {
    bool stated = false;
    int type = 1;
    int axes = 1;
    float distance = -1;  // in model units; below 0 when the document gives none
};

struct MqoState {
    Scene& scene;
    ReadReport& report;
    MqoTextureSource* source;
    std::string folder;  // the document's folder
    LineReader lines;
    int objectIndex = -1;
    std::vector<MqoMaterial> materials{};
    std::vector<MqoObject> objects{};
    // One group per (object, material) pair, numbered in order of first use.
    struct Pair { int object; int64_t material; };
    std::vector<Pair> pairs{};
    std::unordered_map<uint64_t, int32_t> groupOfPair{};
    uint64_t lastPair = ~uint64_t(0);  // the pair of the last face and its group: runs of faces share one
    int32_t lastGroup = 0;
    int64_t pairsPastGroups = 0;  // pairs whose faces went into another group
    int64_t badFaces = 0, longFaces = 0, mended = 0;
    int64_t hiddenObjects = 0, hiddenVertices = 0;
    bool sawEof = false;
    // Ver 1.1 and 1.2: blocks the reader does not know are passed over by brace depth.
    bool skipUnknownBlocks = false;
    // "CodePage utf8": names and texture paths are UTF-8 (else Shift-JIS, the record's own).
    bool utf8 = false;
    // Ver 1.1 and 1.2: polygons of more than four corners are cut into triangles.
    bool splitLongFaces = false;
    // Working lists of the face line being read.
    std::vector<int64_t> index{};
    std::vector<float> uv{};
    std::vector<Vec3> polygon{};
    std::vector<std::array<uint32_t, 3>> triangles{};

    bool line(std::string_view& out) {
        if (!lines.next(out)) return false;
        if (startsWith(out, "Eof")) {
            sawEof = true;
            return false;
        }
        return true;
    }

    void material(MqoTokens& header);
    void object(MqoTokens& header);
    void objectBody(MqoObject& object, MqoMirror& mirror, bool& hidden, int64_t& fileVertices);
    void skipBlock(int depth);
    void binaryVertices(int64_t& fileVertices, bool hidden);
    std::string recordName(std::string_view text) const { return utf8 ? utf8NameToSjis(text) : std::string(text); }
    void faceLine(std::string_view raw, uint32_t vertexBase, int64_t fileVertices);
    void mirrorObject(size_t firstFace, size_t firstVertex, const MqoMirror& mirror);
    int32_t groupOf(int object, int64_t material);
    void fillGroups();
    SceneTexture texture(const std::string& file);
};

// The group of an (object, material) pair. Past the record's groups a new pair joins a group
// that looks the same (the same material, mirrored alike), else the last group.
int32_t MqoState::groupOf(int object, int64_t material) {
    const uint64_t key = uint64_t(uint32_t(object)) << 32 | uint32_t(int32_t(material));
    if (key == lastPair) return lastGroup;
    lastPair = key;
    if (auto it = groupOfPair.find(key); it != groupOfPair.end()) return lastGroup = it->second;
    int32_t group = int32_t(pairs.size());
    if (pairs.size() < size_t(kMaxGroups)) {
        pairs.push_back({object, material});
    } else {
        ++pairsPastGroups;
        group = kMaxGroups - 1;
        for (size_t g = 0; g < pairs.size(); ++g) {
            if (pairs[g].material == material && objects[size_t(pairs[g].object)].mirror == objects[size_t(object)].mirror) {
                group = int32_t(g);
                break;
            }
        }
    }
    groupOfPair.emplace(key, group);
    return lastGroup = group;
}

// Each pair's group: the material's colour and texture (a material past the list keeps the
// colour of a reset group and no texture), the object's name and mirror flag, auxByte 10.
// A document without faces has one such group.
void MqoState::fillGroups() {
    scene.groups.resize(pairs.empty() ? 1 : pairs.size());
    for (size_t g = 0; g < pairs.size(); ++g) {
        SceneGroup& group = scene.groups[g];
        const Pair& p = pairs[g];
        if (p.material >= 0 && p.material < int64_t(materials.size())) {
            group.colour = materials[size_t(p.material)].colour;
            group.texture = materials[size_t(p.material)].texture;
        }
        group.name = objects[size_t(p.object)].name;
        group.mirrorX = objects[size_t(p.object)].mirror ? 1 : 0;
    }
    for (SceneGroup& group : scene.groups) group.auxByte = kAuxByteImported;
}

// The texture a material's tex names (its file name in the record's Shift-JIS): from the
// archive when the document came in one, else beside the document. A UTF-8 name whose
// Shift-JIS form lost characters is read from the file of its real name.
SceneTexture MqoState::texture(const std::string& file) {
    SceneTexture t;
    t.name = recordName(file);
    if (source && source->take(file, t.bytes, t.refusal)) return t;
    if (utf8 && sjisToUtf8(t.name) != file) {
        std::error_code error;
        const std::string place = joinPath(folder, file);
        if (std::filesystem::is_regular_file(place, error)) t.file = place;
    }
    return t;
}

void MqoState::material(MqoTokens& header) {
    std::string_view token;
    const int count = header.next(token) ? leadingInt(token) : 0;
    // A later Material chunk describes the materials from number 0 again.
    materials.clear();
    for (int mat = 0; mat < count; ++mat) {
        std::string_view text;
        if (!line(text)) return;
        MqoTokens tokens(text);
        if (!tokens.next(token) || startsWith(token, "}")) return;
        MqoMaterial& material = materials.emplace_back();
        while (tokens.more() && tokens.next(token)) {
            if (startsWith(token, "col")) {
                material.colour = colourOf(token);
            } else if (startsWith(token, "tex")) {
                std::string_view name = token.size() > 5 ? token.substr(5) : std::string_view();
                const size_t quote = name.find('"');
                if (quote != std::string_view::npos) name = name.substr(0, quote);
                std::string full(name);
                // The file name after the last separator; double-byte Shift-JIS characters are
                // stepped over (a UTF-8 name has no 0x5C inside a character; npos + 1 is 0).
                const size_t cut = utf8 ? full.find_last_of("\\/") + 1 : afterLastSeparator(full);
                material.texture = int32_t(scene.textures.size());
                scene.textures.push_back(texture(full.substr(cut)));
            }
        }
    }
}

void MqoState::faceLine(std::string_view raw, uint32_t vertexBase, int64_t fileVertices) {
    MqoTokens tokens(raw);
    std::string_view token;
    if (!tokens.next(token) || token.empty()) return;
    // The corner count: 2, 3 or 4 fill one face. Ver 1.1 and 1.2 polygons of more corners are
    // cut into triangles in their plane; in Ver 1.0, and past kMaxPolygonCorners, such lines
    // are passed over and counted. Other lines are passed over.
    const int k = leadingInt(token);
    const bool split = k > kMaxCorners && splitLongFaces && k <= kMaxPolygonCorners;
    if (k < 2 || (k > kMaxCorners && !split)) {
        if (k > kMaxCorners) ++longFaces;
        return;
    }
    std::string_view indexList;
    if (!tokens.more() || !tokens.next(indexList)) {
        ++badFaces;
        return;
    }
    index.assign(size_t(k), 0);
    const bool indicesRead = indexList.size() > 2 && cornerIndices(indexList.substr(2), k, index.data());
    int material = 0;
    if (tokens.more() && tokens.next(token)) material = token.size() > 2 ? leadingInt(token.substr(2)) : 0;

    const size_t u = raw.rfind('U');
    uv.assign(2 * size_t(k), 0.0f);
    if (u != std::string_view::npos) {
        std::string_view numbers = u + 3 <= raw.size() ? raw.substr(u + 3) : std::string_view();
        for (int i = 0; i < 2 * k; ++i) {
            if (!nextFloat(numbers, uv[size_t(i)])) break;
        }
    }

    bool inFile = indicesRead;
    for (int c = 0; inFile && c < k; ++c) inFile = index[size_t(c)] >= 0 && index[size_t(c)] < fileVertices;
    if (!inFile) {
        ++badFaces;
        return;
    }

    // The faces this line becomes: itself, or the triangles of its polygon.
    triangles.clear();
    if (split) {
        polygon.clear();
        for (int c = 0; c < k; ++c) polygon.push_back(scene.positions[size_t(vertexBase + index[size_t(c)])]);
        splitPolygon(polygon, triangles);
    }
    const int64_t faces = split ? int64_t(triangles.size()) : 1;
    const int corners = split ? 3 : k;
    const int32_t group = groupOf(objectIndex, material);
    for (int64_t t = 0; t < faces; ++t) {
        SceneFace& face = scene.faces.emplace_back();
        face.kind = kFacePolygon;
        face.cornerCount = uint8_t(corners);
        face.group = uint32_t(group);
        for (int c = 0; c < corners; ++c) {
            const size_t from = split ? size_t(triangles[size_t(t)][size_t(c)]) : size_t(c);
            SceneCorner& corner = face.corners[size_t(c)];
            corner.position = uint32_t(vertexBase + index[from]);
            if (u != std::string_view::npos) {
                corner.uv = uint32_t(scene.uvs.size());
                scene.uvs.push_back({uv[2 * from], uv[2 * from + 1]});
            }
        }
    }
}

// Mirrors of an object the record cannot draw by its mirrorX: the object's faces (and its
// vertices) copied across each stated axis in turn (x, then y, then z; so two axes give four
// copies), the copies wound the other way. Halves that are joined (mirror 2) share the
// vertices on the mirror plane, and each open edge of the object that lies within the joining
// distance of the plane is joined to its mirror image by a face. Without a stated distance the
// open edges nearest the plane are joined (those no further than the nearest open vertex).
void MqoState::mirrorObject(size_t firstFace, size_t firstVertex, const MqoMirror& mirror) {
    std::vector<uint32_t> image;
    for (int axis = 0; axis < 3; ++axis) {
        if (!(mirror.axes >> axis & 1)) continue;
        auto along = [axis](const Vec3& p) { return axis == 0 ? p.x : axis == 1 ? p.y : p.z; };
        const size_t faceEnd = scene.faces.size(), vertexEnd = scene.positions.size();
        const bool joined = mirror.type == 2;
        image.assign(vertexEnd - firstVertex, 0);
        for (size_t v = firstVertex; v < vertexEnd; ++v) {
            Vec3 p = scene.positions[v];
            if (joined && along(p) == 0.0f) {
                image[v - firstVertex] = uint32_t(v);
                continue;
            }
            (axis == 0 ? p.x : axis == 1 ? p.y : p.z) = -along(p);
            image[v - firstVertex] = uint32_t(scene.positions.size());
            scene.positions.push_back(p);
        }
        auto mirrored = [&](uint32_t v) { return image[v - firstVertex]; };
        // Open edges: used by one face of the object only.
        std::unordered_map<uint64_t, int> uses;
        auto edgeKey = [](uint32_t a, uint32_t b) { return a < b ? uint64_t(a) << 32 | b : uint64_t(b) << 32 | a; };
        if (joined) {
            for (size_t f = firstFace; f < faceEnd; ++f) {
                const SceneFace& face = scene.faces[f];
                if (face.cornerCount < 3) continue;
                for (int c = 0; c < face.cornerCount; ++c)
                    ++uses[edgeKey(face.corners[size_t(c)].position, face.corners[size_t((c + 1) % face.cornerCount)].position)];
            }
        }
        float reach = mirror.distance;
        if (joined && reach < 0) {
            reach = std::numeric_limits<float>::infinity();
            for (size_t f = firstFace; f < faceEnd; ++f) {
                const SceneFace& face = scene.faces[f];
                for (int c = 0; face.cornerCount >= 3 && c < face.cornerCount; ++c) {
                    const uint32_t a = face.corners[size_t(c)].position;
                    const uint32_t b = face.corners[size_t((c + 1) % face.cornerCount)].position;
                    if (uses[edgeKey(a, b)] != 1) continue;
                    for (uint32_t v : {a, b})
                        if (const float d = std::fabs(along(scene.positions[v])); d > 0) reach = std::min(reach, d);
                }
            }
            reach *= 1.0001f;
        }
        for (size_t f = firstFace; f < faceEnd; ++f) {
            const SceneFace face = scene.faces[f];
            SceneFace copy = face;
            for (int c = 0; c < face.cornerCount; ++c) {
                SceneCorner corner = face.corners[size_t(face.cornerCount - 1 - c)];
                corner.position = mirrored(corner.position);
                copy.corners[size_t(c)] = corner;
            }
            scene.faces.push_back(copy);
            if (!joined || face.cornerCount < 3) continue;
            for (int c = 0; c < face.cornerCount; ++c) {
                const SceneCorner& a = face.corners[size_t(c)];
                const SceneCorner& b = face.corners[size_t((c + 1) % face.cornerCount)];
                if (uses[edgeKey(a.position, b.position)] != 1) continue;
                const float da = std::fabs(along(scene.positions[a.position]));
                const float db = std::fabs(along(scene.positions[b.position]));
                if (da > reach || db > reach || (da == 0 && db == 0)) continue;
                // An edge that runs towards the plane would join as a face of no area.
                const Vec3& pa = scene.positions[a.position];
                const Vec3& pb = scene.positions[b.position];
                const Vec3 e{pb.x - pa.x, pb.y - pa.y, pb.z - pa.z};
                const float across = axis == 0 ? e.x : axis == 1 ? e.y : e.z;
                const float length2 = e.x * e.x + e.y * e.y + e.z * e.z;
                if (!(length2 - across * across > 1e-6f * length2)) continue;
                // The edge runs a to b in this face: the joining face runs b, a, a', b'.
                SceneFace join = face;
                join.cornerCount = 0;
                auto add = [&join](SceneCorner k) { join.corners[join.cornerCount++] = k; };
                add(b);
                add(a);
                SceneCorner a2 = a, b2 = b;
                a2.position = mirrored(a.position);
                b2.position = mirrored(b.position);
                if (a2.position != a.position) add(a2);
                if (b2.position != b.position) add(b2);
                scene.faces.push_back(join);
            }
        }
    }
}

void MqoState::object(MqoTokens& header) {
    ++objectIndex;
    std::string_view token;
    MqoObject& object = objects.emplace_back();
    if (header.next(token)) object.name = recordName(token);
    const size_t firstFace = scene.faces.size(), firstVertex = scene.positions.size();
    MqoMirror mirror;
    bool hidden = false;
    int64_t fileVertices = 0;  // vertices of this object the file holds
    objectBody(object, mirror, hidden, fileVertices);
    if (hidden) {
        // Not drawn by its author: left out, and told. Its vertices and faces are only
        // counted (a "visible 0" after them takes back what was read).
        scene.faces.resize(firstFace);
        scene.positions.resize(firstVertex);
        ++hiddenObjects;
        hiddenVertices += fileVertices;
        return;
    }
    // The record draws a mirror in x by its groups' flag; other mirrors become geometry.
    if (mirror.stated && (mirror.type == 2 || mirror.axes != 1) && (mirror.axes & 7) != 0) {
        object.mirror = false;
        mirrorObject(firstFace, firstVertex, mirror);
    }
}

void MqoState::objectBody(MqoObject& object, MqoMirror& mirror, bool& hidden, int64_t& fileVertices) {
    const uint32_t vertexBase = uint32_t(scene.positions.size());
    std::string_view token;
    int depth = 1;
    std::string_view text;
    while (line(text)) {
        MqoTokens tokens(text);
        if (!tokens.next(token)) continue;
        std::string_view value;
        const bool hasValue = tokens.more() && tokens.next(value);
        if (token == "mirror") {
            // Any mirror line mirrors (the record's rule, "mirror 0" included); 2 joins.
            object.mirror = true;
            mirror.stated = true;
            mirror.type = hasValue && leadingInt(value) == 2 ? 2 : 1;
        } else if (token == "mirror_axis") {
            mirror.axes = hasValue ? leadingInt(value) : 1;
        } else if (token == "mirror_dis") {
            float d = -1;
            if (hasValue && leadingFloat(value, d) && d >= 0) mirror.distance = d * 0.1f;
        } else if (token == "visible") {
            hidden = hasValue && leadingInt(value) == 0;
        } else if (token == "vertex") {
            const int n = hasValue ? leadingInt(value) : 0;
            ++depth;
            for (int i = 0; i < n; ++i) {
                if (!line(text)) return;
                ++fileVertices;
                if (hidden) continue;
                float x = 0, y = 0, z = 0;
                std::string_view numbers = text;
                (void)(nextCoordinate(numbers, x, mended) && nextCoordinate(numbers, y, mended) &&
                       nextCoordinate(numbers, z, mended));
                scene.positions.push_back({x * 0.1f, y * 0.1f, z * -0.1f});
            }
        } else if (token == "face") {
            const int n = hasValue ? leadingInt(value) : 0;
            ++depth;
            for (int i = 0; i < n; ++i) {
                if (!line(text)) return;
                if (!hidden) faceLine(text, vertexBase, fileVertices);
            }
        } else if (token == "BVertex") {
            binaryVertices(fileVertices, hidden);
        } else if (startsWith(token, "}")) {
            if (--depth == 0) return;
        } else if (skipUnknownBlocks && opensBlock(text)) {
            skipBlock(1);
        } else if (skipUnknownBlocks && binarySize(text) >= 0) {
            lines.takeBytes(size_t(binarySize(text)));
        }
    }
}

// Passes over the lines of a block whose opening line has been read, nested blocks and binary
// chunks included, up to its closing brace.
void MqoState::skipBlock(int depth) {
    std::string_view text;
    while (depth > 0 && line(text)) {
        if (closesBlock(text)) --depth;
        else if (opensBlock(text)) ++depth;
        else if (const int64_t n = binarySize(text); n >= 0) lines.takeBytes(size_t(n));
    }
}

// A "BVertex" block: a "Vector n [bytes]" line, then n little-endian float triples as raw
// bytes, perhaps further chunks, then the closing brace. The vertices are the object's.
void MqoState::binaryVertices(int64_t& fileVertices, bool hidden) {
    std::string_view text;
    int depth = 1;
    while (depth > 0 && line(text)) {
        MqoTokens tokens(text);
        std::string_view token;
        tokens.next(token);
        const int64_t size = binarySize(text);
        if (token == "Vector" && size >= 0) {
            std::string_view countToken;
            const int64_t stated = tokens.more() && tokens.next(countToken) ? leadingInt(countToken) : 0;
            const std::string_view data = lines.takeBytes(size_t(size));
            int64_t n = int64_t(data.size() / 12);
            if (stated >= 0 && stated < n) n = stated;
            fileVertices += n;
            for (int64_t i = 0; !hidden && i < n; ++i) {
                float xyz[3];
                std::memcpy(xyz, data.data() + 12 * i, 12);  // little-endian floats, as the host's
                for (float& v : xyz) {
                    if (std::isfinite(v)) continue;
                    v = 0;
                    ++mended;
                }
                scene.positions.push_back({xyz[0] * 0.1f, xyz[1] * 0.1f, xyz[2] * -0.1f});
            }
        } else if (closesBlock(text)) {
            --depth;
        } else if (opensBlock(text)) {
            ++depth;
        } else if (size >= 0) {
            lines.takeBytes(size_t(size));
        }
    }
}

}  // namespace

bool MqoTokens::next(std::string_view& token) {
    if (ended_) return false;
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    size_t start = pos_, end = pos_;
    if (pos_ < line_.size() && line_[pos_] == '"') {
        start = ++pos_;
        while (pos_ < line_.size() && line_[pos_] != '"') ++pos_;
        end = pos_;
        if (pos_ < line_.size()) ++pos_;  // the closing quote
    } else {
        while (pos_ < line_.size()) {
            const char c = line_[pos_];
            if (c == ' ' || c == '\t' || isLineEnd(c)) break;
            if (c == '(') {
                int depth = 0;
                for (; pos_ < line_.size() && !isLineEnd(line_[pos_]); ++pos_) {
                    if (line_[pos_] == '(') ++depth;
                    else if (line_[pos_] == ')' && --depth == 0) break;
                }
                if (pos_ < line_.size() && line_[pos_] == ')') ++pos_;
                continue;
            }
            ++pos_;
        }
        end = pos_;
    }
    token = line_.substr(start, end - start);
    if (pos_ >= line_.size() || isLineEnd(line_[pos_])) ended_ = true;
    return true;
}

bool readMqo(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readMqoScene);
}

bool readMqoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readSceneBytes(lib, slot, bytes, path, readMqoScene);
}

bool readMqoScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    if (looksLikeZip(bytes)) return readMqozScene(bytes, path, scene, report);
    return readMqoDocument(bytes, path, scene, report, nullptr);
}

bool readMqoDocument(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report,
                     MqoTextureSource* source) {
    MqoState st{scene, report, source, folderOf(path), LineReader(bytes)};

    std::string_view first, second;
    if (!st.lines.next(first) || first != "Metasequoia Document") {
        report.fail(ReadStatus::NotThisFormat, text::kNotMqo);
        return false;
    }
    st.lines.next(second);
    const bool later = second == "Format Text Ver 1.1" || second == "Format Text Ver 1.2";
    if (!later && second != "Format Text Ver 1.0") {
        report.fail(ReadStatus::NotThisFormat, formatText(report.text(text::kMqoVersions), std::string(second.substr(0, 40)).c_str()));
        return false;
    }

    // Corners name colour entry 0 (white), normal entry 0 (zero) and, without texture
    // coordinates, texture-coordinate entry 0.
    scene.colours.assign(1, Colour4{255, 255, 255, 255});
    scene.uvs.assign(1, Uv{0, 0});
    scene.normals.assign(1, Vec3{0, 0, 0});

    st.skipUnknownBlocks = later;
    st.splitLongFaces = later;
    std::string_view text;
    while (st.line(text)) {
        MqoTokens tokens(text);
        std::string_view token;
        if (!tokens.next(token)) continue;
        if (token == "Material") st.material(tokens);
        else if (token == "Object") st.object(tokens);
        else if (later && token == "CodePage") st.utf8 = tokens.more() && tokens.next(token) && token == "utf8";
        else if (later && opensBlock(text)) st.skipBlock(1);
        else if (later && binarySize(text) >= 0) st.lines.takeBytes(size_t(binarySize(text)));
    }
    if (!st.sawEof) report.truncated = true;
    st.fillGroups();

    report.leave(LeftOut::LongFaces, st.longFaces);
    report.leave(LeftOut::BadFaces, st.badFaces);
    report.leave(LeftOut::Groups, st.pairsPastGroups, int64_t(st.pairs.size()) + st.pairsPastGroups);
    report.clamped += int(std::min<int64_t>(st.mended, INT_MAX - int64_t(report.clamped)));
    if (st.hiddenObjects > 0)
        report.notes.push_back(formatText(report.text(text::kNoteHiddenObjects), (long long)st.hiddenObjects,
                                          (long long)st.hiddenVertices));
    return true;
}

}  // namespace zt
