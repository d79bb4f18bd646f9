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
// or LF. A file that starts as a zip archive is read as an .mqoz (see readMqozBytes).
// Ver 1.1 and 1.2 documents pass over the blocks the record cannot hold (Thumbnail, BackImage,
// per-object attribute blocks, and any other) by brace depth, binary chunks by their size.
// With "CodePage utf8" names and texture paths are UTF-8: the record holds them in Shift-JIS,
// each character Shift-JIS cannot hold becoming '?', and such a texture is still looked up
// under its real name. A "BVertex" block's binary vertices are the object's in every version.
// Faces of more than four corners (which Ver 1.1 allows) are passed over; in a Ver 1.1 or 1.2
// document they are counted in lib.report.clamped.
// What does not fit the record is left out and counted in lib.report.clamped: vertices after
// the 40000th, faces after the 10000th or naming a vertex not held, texture coordinates past
// the table, materials after the 128th, textures after the 127th; a face group outside the
// 128 groups is cut to the nearest one.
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
