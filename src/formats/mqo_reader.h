// Metasequoia text documents (Format Text Ver 1.0, 1.1 and 1.2): materials, objects, vertices
// (text and binary), faces, UV; and .mqoz archives that hold such a document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace zt {

struct Library;
struct Model3;

// Reads `path` into `slot`. False (reason in lib.report) when the file cannot be read or its
// two header lines are not those of a Ver 1.0, 1.1 or 1.2 text document. Lines may end in CR LF
// or LF. A file that starts as a zip archive is read as an .mqoz (mqoz_archive.h).
// Ver 1.1 and 1.2 documents pass over the blocks the record cannot hold (Thumbnail, BackImage,
// per-object attribute blocks, and any other) by brace depth, binary chunks by their size.
// With "CodePage utf8" names and texture paths are UTF-8: the record holds them in Shift-JIS,
// each character Shift-JIS cannot hold becoming '?', and such a texture is still looked up
// under its real name. A "BVertex" block's binary vertices are the object's in every version.
// Each (object, material) pair that faces use is one group, numbered in order of first use:
// the material's colour and texture, the object's name and mirror flag, auxByte 10. Past 128
// pairs, a new pair's faces join a group of the same material mirrored alike, else the last.
// Every corner names colour entry 0 (white) and normal entry 0, an entry of zero that the
// reader adds so that every corner index lies inside its table; the group colours the face,
// and normal preparation gives the vertex normals that drawing uses.
// What does not fit the record is left out and counted by kind in lib.report.leftOut:
// vertices after the 40000th, faces after the 10000th or naming a vertex not held, faces of
// five or more corners (which Ver 1.1 allows), texture coordinates past the table, textures
// after the 127th, objects of more than 4096 vertices.
bool readMqo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readMqoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
// The reader's work after the slot has been reset: fills `model`, a freshly pre-allocated record.
bool parseMqo(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path);

// Where a document's textures are looked up before the texture loader's own search beside the
// document (an archive's entries).
class MqoTextureSource {
public:
    virtual ~MqoTextureSource() = default;
    // A path the texture loader can open for the texture the document names `file` (its file
    // name in the document's own encoding); "" when this source does not hold it.
    virtual std::string find(const std::string& file) = 0;
};

// parseMqo over one text document, its textures looked up in `source` first (may be null).
bool parseMqoDocument(Library& lib, Model3& model, std::span<const uint8_t> bytes, const std::string& path,
                      MqoTextureSource* source);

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
