#include "formats/mqo_reader.h"

#include <charconv>
#include <vector>

#include "base/paths.h"
#include "formats/foreign_file.h"
#include "formats/text_lines.h"
#include "base/encoding.h"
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
                // The file name after the last separator; double-byte characters are stepped over.
                const std::string file = full.substr(afterLastSeparator(full));
                if (nextTextureSlot < kMaxTextures) {
                    TextureEntry& t = m.textures[size_t(nextTextureSlot)];
                    t.kind = 1;
                    t.name.assign(file);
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
    if (kindChar != '2' && kindChar != '3' && kindChar != '4') return;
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
        if (lineInBlock == 0 && objectIndex < kMaxGroups && int64_t(material) + 1 >= 0 &&
            int64_t(material) + 1 < kMaxTextures)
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
    if (header.next(token) && objectIndex < kMaxGroups) m.groups[size_t(objectIndex)].name.assign(token);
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
            return;
        } else if (startsWith(token, "}")) {
            if (--depth == 0) return;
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
    m.fileName.assign(pathToSjis(path));
    MqoState st{lib, m, lib.report, LineReader(bytes)};

    std::string_view first, second;
    if (!st.lines.next(first) || first != "Metasequoia Document") {
        lib.report.fail(ReadStatus::NotThisFormat, "not a Metasequoia document");
        return false;
    }
    if (!st.lines.next(second) || second != "Format Text Ver 1.0") {
        lib.report.fail(ReadStatus::NotThisFormat,
                        "only \"Format Text Ver 1.0\" documents are read, this one says \"" +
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

    std::string_view text;
    while (st.line(text)) {
        MqoTokens tokens(text);
        std::string_view token;
        if (!tokens.next(token)) continue;
        if (token == "Material") st.material(tokens);
        else if (token == "Object") st.object(tokens);
    }
    if (!st.sawEof) lib.report.truncated = true;

    // Material numbers come from the file and may be as large as an int: counted in 64 bits.
    int64_t groupCount = int64_t(st.lastMaterialNumber) + st.objectIndex + 1;
    // Every face's group lies below the count, and the count within the groups.
    if (groupCount < int64_t(st.highestGroup) + 1) groupCount = int64_t(st.highestGroup) + 1;
    if (groupCount > kMaxGroups) {
        ++lib.report.clamped;
        groupCount = kMaxGroups;
    }
    if (groupCount < 1) groupCount = 1;
    m.groupCount = int32_t(groupCount);
    for (int g = 0; g < groupCount; ++g) m.groups[size_t(g)].auxByte = 10;
    m.textureCount = st.nextTextureSlot;
    if (lib.report.clamped)
        lib.report.detail = "kept what fits the record; " + std::to_string(lib.report.clamped) +
                            " vertices, faces, materials or textures dropped or mended";

    prepareNormals(lib, m);
    for (int t = 1; t < m.textureCount; ++t) {
        if (m.textures[size_t(t)].kind == 1) registerModelTexture(lib, m.slot, t, m.textures[size_t(t)].name.c_str());
    }
    m.buffersDirty = 1;
    return true;
}

}  // namespace zt
