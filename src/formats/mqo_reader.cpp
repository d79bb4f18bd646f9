#include "formats/mqo_reader.h"

#include <array>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/foreign_file.h"
#include "formats/mqoz_archive.h"
#include "formats/text_lines.h"
#include "formats/texture_stage.h"
#include "image/image_pool.h"
#include "model/library.h"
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

float fieldValue(std::string_view token, size_t offset) {
    float v = 0;
    if (offset < token.size()) leadingFloat(token.substr(offset, 5), v);
    return v;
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

struct MqoState {
    Library& lib;
    Model3& m;
    ReadReport& report;
    LineReader lines;
    int objectIndex = -1;
    int nextTextureSlot = 1;
    int lastMaterialNumber = 0;
    int highestGroup = -1;
    bool sawEof = false;
    // Ver 1.1 and 1.2: blocks the reader does not know are passed over by brace depth.
    bool skipUnknownBlocks = false;
    // "CodePage utf8": names and texture paths are UTF-8 (else Shift-JIS, the record's own).
    bool utf8 = false;
    // The real file names of a UTF-8 document's textures (the record holds them in Shift-JIS).
    std::array<std::string, kMaxTextures> textureFiles;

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
    void binaryVertices(int64_t& objectVertices);
    std::string recordName(std::string_view text) const { return utf8 ? utf8NameToSjis(text) : std::string(text); }
    void faceLine(std::string_view raw, int lineInBlock, int64_t vertexBase, int64_t objectVertices);
};

void MqoState::material(MqoTokens& header) {
    std::string_view token;
    const int count = header.next(token) ? leadingInt(token) : 0;
    for (int mat = 0; mat < count; ++mat) {
        std::string_view text;
        if (!line(text)) return;
        const bool held = mat < kMaxGroups;
        if (held) m.groups[size_t(mat)].colour = {255, 255, 255, 255};
        else ++report.clamped;
        MqoTokens tokens(text);
        if (!tokens.next(token) || startsWith(token, "}")) return;
        while (tokens.more() && tokens.next(token)) {
            if (startsWith(token, "col")) {
                if (held)
                    m.groups[size_t(mat)].colour = {fieldValue(token, 4) * 255.0f, fieldValue(token, 10) * 255.0f,
                                                    fieldValue(token, 16) * 255.0f, fieldValue(token, 22) * 255.0f};
            } else if (startsWith(token, "tex")) {
                std::string_view name = token.size() > 5 ? token.substr(5) : std::string_view();
                const size_t quote = name.find('"');
                if (quote != std::string_view::npos) name = name.substr(0, quote);
                std::string full(name);
                // The file name after the last separator; double-byte Shift-JIS characters are
                // stepped over (a UTF-8 name has no 0x5C inside a character).
                const size_t cut = utf8 ? full.find_last_of("\\/") + 1 : afterLastSeparator(full);
                const std::string file = full.substr(cut);
                if (nextTextureSlot < kMaxTextures) {
                    TextureEntry& t = m.textures[size_t(nextTextureSlot)];
                    t.kind = 1;
                    t.name.assign(recordName(file));
                    if (utf8) textureFiles[size_t(nextTextureSlot)] = file;
                    ++nextTextureSlot;
                } else {
                    ++report.clamped;
                }
            }
        }
    }
}

void MqoState::faceLine(std::string_view raw, int lineInBlock, int64_t vertexBase, int64_t objectVertices) {
    MqoTokens tokens(raw);
    std::string_view token;
    if (!tokens.next(token) || token.empty()) return;
    const char kindChar = token.front();
    if (kindChar != '2' && kindChar != '3' && kindChar != '4') {
        // Ver 1.1 writes polygons of five and more corners; the record's faces hold four.
        if (skipUnknownBlocks && leadingInt(token) > kMaxCorners) ++report.clamped;
        return;
    }
    const int k = kindChar - '0';
    std::string_view indexList;
    if (!tokens.more() || !tokens.next(indexList)) {
        ++report.clamped;
        return;
    }
    int64_t index[kMaxCorners] = {};
    const bool indicesRead = indexList.size() > 2 && cornerIndices(indexList.substr(2), k, index);
    int material = 0;
    if (tokens.more() && tokens.next(token)) material = token.size() > 2 ? leadingInt(token.substr(2)) : 0;
    lastMaterialNumber = material;

    const size_t u = raw.rfind('U');
    float uv[2 * kMaxCorners] = {};
    if (u != std::string_view::npos) {
        std::string_view numbers = u + 3 <= raw.size() ? raw.substr(u + 3) : std::string_view();
        for (int i = 0; i < 2 * k; ++i) {
            if (!nextFloat(numbers, uv[i])) break;
        }
        if (lineInBlock == 0 && objectIndex < kMaxGroups && material + 1 >= 0 && material + 1 < kMaxTextures)
            m.groups[size_t(objectIndex)].texture = material + 1;
    }

    bool valid = indicesRead && m.faceCount < kMaxFaces;
    for (int c = 0; valid && c < k; ++c) valid = index[c] >= 0 && index[c] < objectVertices;
    if (!valid) {
        ++report.clamped;
        return;
    }
    int64_t group = int64_t(material) + objectIndex;
    if (group < 0 || group >= kMaxGroups) {
        ++report.clamped;
        group = group < 0 ? 0 : kMaxGroups - 1;
    }
    if (group > highestGroup) highestGroup = int(group);

    Face& face = m.faces[size_t(m.faceCount)];
    face.kind = 1;
    face.cornerCount = uint8_t(k);
    face.group = int32_t(group);
    const bool uvFits = u != std::string_view::npos && m.uvCount + k <= kMaxVertices;
    if (u != std::string_view::npos && !uvFits) ++report.clamped;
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
    if (header.next(token) && objectIndex < kMaxGroups) m.groups[size_t(objectIndex)].name.assign(recordName(token));
    const int64_t vertexBase = m.positionCount;
    int64_t objectVertices = 0;  // vertices of this object the record holds
    int depth = 1;
    std::string_view text;
    while (line(text)) {
        MqoTokens tokens(text);
        if (!tokens.next(token)) continue;
        if (token == "mirror") {
            if (objectIndex < kMaxGroups) m.groups[size_t(objectIndex)].mirrorX = 1;
        } else if (token == "vertex") {
            std::string_view countToken;
            const int n = tokens.more() && tokens.next(countToken) ? leadingInt(countToken) : 0;
            if (n > kMaxVertexBlock) return;
            ++depth;
            for (int i = 0; i < n; ++i) {
                if (!line(text)) return;
                float x = 0, y = 0, z = 0;
                std::string_view numbers = text;
                (void)(nextFloat(numbers, x) && nextFloat(numbers, y) && nextFloat(numbers, z));
                if (m.positionCount >= kMaxVertices) {
                    ++report.clamped;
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
                faceLine(text, i, vertexBase, objectVertices);
            }
        } else if (token == "BVertex") {
            binaryVertices(objectVertices);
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
void MqoState::binaryVertices(int64_t& objectVertices) {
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
            if (stated > n) ++report.clamped;  // fewer bytes than vertices
            for (int64_t i = 0; i < n; ++i) {
                if (m.positionCount >= kMaxVertices) {
                    report.clamped += int(n - i);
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
    MqoState st{lib, m, lib.report, LineReader(bytes), -1, 1, 0, -1, false, false, false, {}};

    std::string_view first, second;
    if (!st.lines.next(first) || first != "Metasequoia Document") {
        lib.report.fail(ReadStatus::NotThisFormat, "not a Metasequoia document");
        return false;
    }
    st.lines.next(second);
    const bool later = second == "Format Text Ver 1.1" || second == "Format Text Ver 1.2";
    if (!later && second != "Format Text Ver 1.0") {
        lib.report.fail(ReadStatus::NotThisFormat,
                        "only \"Format Text Ver 1.0\" to \"Ver 1.2\" documents are read, this one says \"" +
                            std::string(second.substr(0, 40)) + "\"");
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

    int groupCount = st.lastMaterialNumber + st.objectIndex + 1;
    // Every face's group lies below the count, and the count within the groups.
    if (groupCount < st.highestGroup + 1) groupCount = st.highestGroup + 1;
    if (groupCount > kMaxGroups) {
        ++lib.report.clamped;
        groupCount = kMaxGroups;
    }
    if (groupCount < 1) groupCount = 1;
    m.groupCount = groupCount;
    for (int g = 0; g < groupCount; ++g) m.groups[size_t(g)].auxByte = 10;
    m.textureCount = st.nextTextureSlot;
    if (lib.report.clamped)
        lib.report.detail = "kept what fits the record; " + std::to_string(lib.report.clamped) +
                            " vertices, faces, materials or textures dropped or mended";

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
