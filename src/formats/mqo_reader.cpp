#include "formats/mqo_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/foreign_file.h"
#include "formats/format_texts.h"
#include "formats/mqoz_archive.h"
#include "formats/newer_format_texts.h"
#include "formats/text_lines.h"
#include "formats/texture_stage.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "model/messages.h"
#include "model/prepare.h"

namespace zt {

namespace {

bool isLineEnd(char c) { return c == '\0' || c == '\r' || c == '\n'; }

constexpr int kMaxVertexBlock = 4096;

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
    int32_t texture = 0;  // the entry its tex was given, 0 when none
};

struct MqoObject {
    std::string name;
    bool mirror = false;
};

struct MqoState {
    Library& lib;
    Model3& m;
    ReadReport& report;
    LineReader lines;
    int objectIndex = -1;
    int nextTextureSlot = 1;
    std::vector<MqoMaterial> materials{};
    std::vector<MqoObject> objects{};
    // One group per (object, material) pair, numbered in order of first use.
    struct Pair { int object; int64_t material; };
    std::vector<Pair> pairs{};
    std::unordered_map<uint64_t, int32_t> groupOfPair{};
    uint64_t lastPair = ~uint64_t(0);  // the pair of the last face and its group: runs of faces share one
    int32_t lastGroup = 0;
    int64_t pairsPastGroups = 0;  // pairs whose faces went into another group
    int64_t textureNames = 0, faceLines = 0, facesPastRecord = 0, badFaces = 0, longFaces = 0;
    int64_t vertexLines = 0, verticesPastRecord = 0, uvsWanted = 0, uvsPastRecord = 0;
    int64_t bigObjects = 0, bigObjectVertices = 0;
    bool sawEof = false;
    // Ver 1.1 and 1.2: blocks the reader does not know are passed over by brace depth.
    bool skipUnknownBlocks = false;
    // "CodePage utf8": names and texture paths are UTF-8 (else Shift-JIS, the record's own).
    bool utf8 = false;
    // The real file names of a UTF-8 document's textures (the record holds them in Shift-JIS).
    std::array<std::string, kMaxTextures> textureFiles{};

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
    void skipBlock(int depth);
    void binaryVertices(int64_t& objectVertices, int64_t& fileVertices);
    std::string recordName(std::string_view text) const { return utf8 ? utf8NameToSjis(text) : std::string(text); }
    void faceLine(std::string_view raw, int64_t vertexBase, int64_t objectVertices, int64_t fileVertices);
    int32_t groupOf(int object, int64_t material);
    void fillGroups();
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
// colour of a reset group and no texture), the object's name and mirror flag.
void MqoState::fillGroups() {
    for (size_t g = 0; g < pairs.size(); ++g) {
        Group& group = m.groups[g];
        const Pair& p = pairs[g];
        if (p.material >= 0 && p.material < int64_t(materials.size())) {
            group.colour = materials[size_t(p.material)].colour;
            group.texture = materials[size_t(p.material)].texture;
        }
        group.name.assign(objects[size_t(p.object)].name);
        group.mirrorX = objects[size_t(p.object)].mirror ? 1 : 0;
    }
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
                const std::string file = full.substr(cut);
                ++textureNames;
                if (nextTextureSlot < kMaxTextures) {
                    TextureEntry& t = m.textures[size_t(nextTextureSlot)];
                    t.kind = 1;
                    t.name.assign(recordName(file));
                    if (utf8) textureFiles[size_t(nextTextureSlot)] = file;
                    material.texture = nextTextureSlot;
                    ++nextTextureSlot;
                }
            }
        }
    }
}

void MqoState::faceLine(std::string_view raw, int64_t vertexBase, int64_t objectVertices, int64_t fileVertices) {
    MqoTokens tokens(raw);
    std::string_view token;
    if (!tokens.next(token) || token.empty()) return;
    // The corner count: 2, 3 or 4. Other lines are passed over; those of five and more
    // corners are counted, since a face holds four.
    const int k = leadingInt(token);
    if (k < 2 || k > kMaxCorners) {
        if (k > kMaxCorners) ++longFaces;
        return;
    }
    ++faceLines;
    std::string_view indexList;
    if (!tokens.more() || !tokens.next(indexList)) {
        ++badFaces;
        return;
    }
    int64_t index[kMaxCorners] = {};
    const bool indicesRead = indexList.size() > 2 && cornerIndices(indexList.substr(2), k, index);
    int material = 0;
    if (tokens.more() && tokens.next(token)) material = token.size() > 2 ? leadingInt(token.substr(2)) : 0;

    const size_t u = raw.rfind('U');
    float uv[2 * kMaxCorners] = {};
    if (u != std::string_view::npos) {
        std::string_view numbers = u + 3 <= raw.size() ? raw.substr(u + 3) : std::string_view();
        for (int i = 0; i < 2 * k; ++i) {
            if (!nextFloat(numbers, uv[i])) break;
        }
    }

    bool inFile = indicesRead, held = true;
    for (int c = 0; inFile && c < k; ++c) {
        inFile = index[c] >= 0 && index[c] < fileVertices;
        held = held && index[c] < objectVertices;
    }
    if (!inFile) {
        ++badFaces;
        return;
    }
    if (!held || m.faceCount >= kMaxFaces) {
        ++facesPastRecord;
        return;
    }

    Face& face = m.faces[size_t(m.faceCount)];
    face.kind = 1;
    face.cornerCount = uint8_t(k);
    face.group = groupOf(objectIndex, material);
    const bool uvFits = u != std::string_view::npos && m.uvCount + k <= kMaxVertices;
    if (u != std::string_view::npos) {
        uvsWanted += k;
        if (!uvFits) uvsPastRecord += k;
    }
    for (int c = 0; c < k; ++c) {
        Corner& corner = face.corners[size_t(c)];
        corner.position = uint16_t(vertexBase + index[c]);
        corner.colour = 0;
        corner.uv = 0;
        if (uvFits) {
            m.uvs[m.uvCount] = {uv[2 * c], uv[2 * c + 1]};
            corner.uv = m.uvCount++;
        }
    }
    ++m.faceCount;
}

void MqoState::object(MqoTokens& header) {
    ++objectIndex;
    std::string_view token;
    MqoObject& object = objects.emplace_back();
    if (header.next(token)) object.name.assign(recordName(token));
    const int64_t vertexBase = m.positionCount;
    int64_t objectVertices = 0;  // vertices of this object the record holds
    int64_t fileVertices = 0;    // vertices of this object the file holds
    int depth = 1;
    std::string_view text;
    while (line(text)) {
        MqoTokens tokens(text);
        if (!tokens.next(token)) continue;
        if (token == "mirror") {
            object.mirror = true;
        } else if (token == "vertex") {
            std::string_view countToken;
            const int n = tokens.more() && tokens.next(countToken) ? leadingInt(countToken) : 0;
            if (n > kMaxVertexBlock) {
                ++bigObjects;
                bigObjectVertices += n;
                return;
            }
            ++depth;
            for (int i = 0; i < n; ++i) {
                if (!line(text)) return;
                float x = 0, y = 0, z = 0;
                std::string_view numbers = text;
                (void)(nextFloat(numbers, x) && nextFloat(numbers, y) && nextFloat(numbers, z));
                ++vertexLines;
                ++fileVertices;
                if (m.positionCount >= kMaxVertices) {
                    ++verticesPastRecord;
                    continue;
                }
                m.positions[m.positionCount++] = {x * 0.1f, y * 0.1f, z * -0.1f};
                ++objectVertices;
            }
        } else if (token == "face") {
            std::string_view countToken;
            const int n = tokens.more() && tokens.next(countToken) ? leadingInt(countToken) : 0;
            ++depth;
            for (int i = 0; i < n; ++i) {
                if (!line(text)) return;
                faceLine(text, vertexBase, objectVertices, fileVertices);
            }
        } else if (token == "BVertex") {
            binaryVertices(objectVertices, fileVertices);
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
void MqoState::binaryVertices(int64_t& objectVertices, int64_t& fileVertices) {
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
            vertexLines += n;
            fileVertices += n;
            for (int64_t i = 0; i < n; ++i) {
                if (m.positionCount >= kMaxVertices) {
                    verticesPastRecord += n - i;
                    break;
                }
                float xyz[3];
                std::memcpy(xyz, data.data() + 12 * i, 12);  // little-endian floats, as the host's
                m.positions[m.positionCount++] = {xyz[0] * 0.1f, xyz[1] * 0.1f, xyz[2] * -0.1f};
                ++objectVertices;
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
    return readForeign(lib, slot, path, parseMqo);
}

bool readMqoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path) {
    return readForeignBytes(lib, slot, bytes, path, parseMqo);
}

bool parseMqo(Library& lib, Model3& m, std::span<const uint8_t> bytes, const std::string& path) {
    if (looksLikeZip(bytes)) return parseMqoz(lib, m, bytes, path);
    return parseMqoDocument(lib, m, bytes, path, nullptr);
}

bool parseMqoDocument(Library& lib, Model3& m, std::span<const uint8_t> bytes, const std::string& path,
                      MqoTextureSource* source) {
    m.fileName.assign(pathToSjis(path));
    MqoState st{lib, m, lib.report, LineReader(bytes)};

    std::string_view first, second;
    if (!st.lines.next(first) || first != "Metasequoia Document") {
        lib.report.fail(ReadStatus::NotThisFormat, text::kNotMqo);
        return false;
    }
    st.lines.next(second);
    const bool later = second == "Format Text Ver 1.1" || second == "Format Text Ver 1.2";
    if (!later && second != "Format Text Ver 1.0") {
        lib.report.fail(ReadStatus::NotThisFormat, formatText(text::kMqoVersions, std::string(second.substr(0, 40)).c_str()));
        return false;
    }

    m.colours[0] = {255, 255, 255, 255};
    m.colourCount = 1;
    m.uvs[0] = {0, 0};
    m.uvCount = 1;
    // Corners name normal entry 0: the table gets that one entry.
    m.normals[0] = {0, 0, 0};
    m.normalCount = 1;

    st.skipUnknownBlocks = later;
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
    if (!st.sawEof) lib.report.truncated = true;

    st.fillGroups();
    const int groupCount = st.pairs.empty() ? 1 : int(st.pairs.size());
    m.groupCount = groupCount;
    for (int g = 0; g < groupCount; ++g) m.groups[size_t(g)].auxByte = 10;
    m.textureCount = st.nextTextureSlot;

    ReadReport& r = lib.report;
    r.leave(LeftOut::Positions, st.verticesPastRecord, st.vertexLines);
    r.leave(LeftOut::Faces, st.facesPastRecord, st.faceLines);
    r.leave(LeftOut::LongFaces, st.longFaces);
    r.leave(LeftOut::BadFaces, st.badFaces);
    r.leave(LeftOut::TexCoords, st.uvsPastRecord, st.uvsWanted);
    r.leave(LeftOut::Groups, st.pairsPastGroups, int64_t(st.pairs.size()) + st.pairsPastGroups);
    r.leave(LeftOut::Textures, st.textureNames - (st.nextTextureSlot - 1), st.textureNames);
    r.leave(LeftOut::BigObjects, st.bigObjects, 0, st.bigObjectVertices);

    prepareNormals(lib, m);
    TextureStage stage;  // holds what the loader reads until it has read it
    for (int t = 1; t < m.textureCount; ++t) {
        if (m.textures[size_t(t)].kind != 1) continue;
        std::string name = m.textures[size_t(t)].name.c_str();
        const std::string& real = st.utf8 ? st.textureFiles[size_t(t)] : name;
        std::string found = source ? source->find(real) : std::string();
        // A UTF-8 name whose Shift-JIS form lost characters: the file beside the document.
        if (found.empty() && st.utf8 && sjisToUtf8(name) != real) {
            std::vector<uint8_t> image;
            const std::string folder = path.rfind('/') == std::string::npos ? "" : path.substr(0, path.rfind('/') + 1);
            if (readWholeFile(folder + real, image, kMaxStagedTexture)) found = stage.put(image, real);
        }
        if (!found.empty()) name = found;
        registerModelTexture(lib, m.slot, t, name);
    }
    m.buffersDirty = 1;
    return true;
}

}  // namespace zt
