// Metasequoia text documents (Format Text Ver 1.0, 1.1 and 1.2): materials, objects, vertices
// (text and binary), faces, UV; and .mqoz archives that hold such a document.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/scene.h"

namespace zt {

struct Library;

// Parses `bytes` into `scene`. False (reason in `report`) when its two header lines are not
// those of a Ver 1.0, 1.1 or 1.2 text document. Lines may end in CR LF or LF. Bytes that start
// as a zip archive are read as an .mqoz (mqoz_archive.h).
// Ver 1.1 and 1.2 documents pass over the blocks the record cannot hold (Thumbnail, BackImage,
// per-object attribute blocks, and any other) by brace depth, binary chunks by their size.
// With "CodePage utf8" names and texture paths are UTF-8: the record holds them in Shift-JIS,
// each character Shift-JIS cannot hold becoming '?', and such a texture is still read from
// the file of its real name. A "BVertex" block's binary vertices are the object's in every
// version. Objects of any size are read whole.
// Each (object, material) pair that faces use is one group, numbered in order of first use:
// the material's colour and texture, the object's name and mirror flag, auxByte 10. Past 128
// pairs, a new pair's faces join a group of the same material mirrored alike, else the last.
// Every corner names colour entry 0 (white) and normal entry 0, an entry of zero that the
// reader adds so that every corner index lies inside its table; the group colours the face,
// and normal preparation gives the vertex normals that drawing uses.
// An object its author hid ("visible 0") is left out, and a note says how many were.
// A mirror in x of separate halves ("mirror" 1, the x axis alone) is the group's mirrorX; a
// mirror of joined halves ("mirror" 2) or about other axes ("mirror_axis" 2, 4 and sums)
// becomes geometry (MqoState::mirrorObject). Coordinates that are not finite numbers read
// as 0, counted in report.clamped. Faces of five or more corners in Ver 1.0 and faces naming
// a vertex the object does not have are left out and counted.
bool readMqoScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);
// Reads `path` into `slot` through the import step; a refused file leaves the slot as it was.
bool readMqo(Library& lib, int slot, const std::string& path);
// The same over bytes already in memory; `path` only names the record.
bool readMqoBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);

// Where a document's textures are taken from before the import's own search beside the
// document (an archive's entries).
class MqoTextureSource {
public:
    virtual ~MqoTextureSource() = default;
    // The image bytes of the texture the document names `file` (its file name in the
    // document's own encoding); false when this source does not give it, with `refusal` (the
    // reason, Shift-JIS) set where it holds the image but cannot give it out.
    virtual bool take(const std::string& file, std::vector<uint8_t>& bytes, std::string& refusal) = 0;
};

// readMqoScene over one text document, its textures taken from `source` first (may be null).
bool readMqoDocument(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report,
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
