// Metasequoia text documents (Format Text Ver 1.0): materials, objects, vertices, faces, UV.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`. False (reason in lib.report) when the file cannot be read or its
// two header lines are not those of a Ver 1.0 text document. Lines may end in CR LF or LF.
// Each (object, material) pair that faces use is one group, numbered in order of first use:
// the material's colour and texture, the object's name and mirror flag, auxByte 10. Past 128
// pairs, a new pair's faces join a group of the same material mirrored alike, else the last.
// Every corner names colour entry 0 (white) and normal entry 0, an entry of zero that the
// reader adds so that every corner index lies inside its table; the group colours the face,
// and normal preparation gives the vertex normals that drawing uses.
// What does not fit the record is left out and counted by kind in lib.report.leftOut:
// vertices after the 40000th, faces after the 10000th or naming a vertex not held, faces of
// five or more corners, texture coordinates past the table, textures after the 127th, objects
// of more than 4096 vertices.
bool readMqo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readMqoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseMqo(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

// The document's token reader over one line: blank- or tab-separated tokens; a quoted token
// loses its quotes; a parenthesised part, blanks included, belongs to its token.
class MqoTokens {
public:
    explicit MqoTokens(std::string_view line) : line_(line) {}
    // The next token; false once the line has ended. The last token of a line is returned
    // together with the end, so `more()` is false after it.
    bool next(std::string_view& token);
    bool more() const { return !ended_; }

private:
    std::string_view line_;
    size_t pos_ = 0;
    bool ended_ = false;
};

}  // namespace zt
