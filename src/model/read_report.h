// Why the last read failed or what it had to mend. Readers keep their bool results; the
// report tells the caller (the converter window, ztpconv, tests) the reason.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

enum class ReadStatus {
    Ok,
    NoFileName,
    CannotOpen,
    NotThisFormat,       // signature or form type of another format or variant
    UnsupportedVersion,  // a version refused by the ZTP dispatch
    Damaged,             // structure the reader cannot follow
    TooLarge,            // larger than the record's capacities and refused
    NoRecord,            // no record in the slot
    NoMemory,            // memory ran out while reading; the slot is left empty
};

// What a reader had to leave out of the record, by kind. Each is told to the user with its count.
enum class LeftOut {
    Positions,   // past the record's vertices
    Faces,       // past the record's faces, or naming a vertex that was left out
    LongFaces,   // more corners than a face holds
    BadFaces,    // naming a vertex the file does not have
    TexCoords,   // past the record's texture coordinates
    Surfaces,    // past the groups: drawn in another group
    Groups,      // material groups past the record's groups, merged into others
    Textures,    // past the record's texture entries
    BigObjects,  // objects of more vertices than an object may have
    OtherPolygons,  // polygons that are not faces (curves, patches)
    Bones,       // past the record's bones
    Motions,     // past the record's motions
    Influences,  // vertices moved by more than two bones: the two largest kept
    MorphTargets,  // shape targets of meshes (the record has no morphs)
    Cameras,
    Lights,
    UvSets,        // texture coordinate sets past the first
    NodeMotions,   // animations that move no bone
};
inline constexpr int kLeftOutKinds = 18;

struct LeftOutCount {
    int64_t dropped = 0;
    int64_t total = 0;  // how many the file held (0 where no total is told)
    int64_t extra = 0;  // a further figure of some kinds (the vertices of the objects left out)
};

struct ReadReport {
    ReadStatus status = ReadStatus::Ok;
    bool truncated = false;  // the file ended before its stated contents
    int clamped = 0;         // values mended to fit the record (nothing left out)
    std::array<LeftOutCount, kLeftOutKinds> leftOut{};
    std::string detail;      // the reason of a refusal (Shift-JIS in Japanese)
    // The headline of a read that ended before any reader (no name, not opened, no record),
    // Shift-JIS with kFileNameMark for the file's name; empty: the caller's own headline.
    std::string headline;
    // What was read otherwise than the file has it, though nothing was left out (objects the
    // file hides, patches shown as their cage, mended numbers): sentences in Shift-JIS.
    std::vector<std::string> notes;
    // Texture names (Shift-JIS) whose image could not be found or read; their slots stay empty.
    std::vector<std::string> missingTextures;
    // The reason of each (Shift-JIS, in the user's words), by the same index; empty: none told.
    std::vector<std::string> missingTextureReasons;
    // Sentences (Shift-JIS) about textures loaded otherwise than their files hold (smaller).
    std::vector<std::string> textureWarnings;
    int error = 0;  // errno (or kNotRegularFile) of a file that could not be opened or read
    // A model of more faces than the record holds, simplified to fit: the faces of the file,
    // the faces kept, and the shape's error as a fraction of the model's size.
    int64_t simplifiedFrom = 0;
    int64_t simplifiedTo = 0;
    float simplifiedError = 0;
    // The language of the texts readers write here, set by whoever reads (openModelFile: the
    // desktop's); reset() keeps it. Readers write a catalogue text as text(text::kX), or
    // format with it as the pattern.
    TextLanguage language = TextLanguage::Japanese;

    const char* text(const char* catalogueText) const { return localText(catalogueText, language); }
    void reset() {
        const TextLanguage keep = language;
        *this = ReadReport{};
        language = keep;
    }
    // `why` is shown as it is, or in the report's language when it is a catalogue text.
    void fail(ReadStatus s, const std::string& why) {
        status = s;
        detail = localText(why.c_str(), language);
    }
    // A file that could not be opened or read, with the cause readWholeFile gave.
    void failFile(int why);
    // Records that `dropped` of `total` items of a kind were left out (nothing when none was).
    void leave(LeftOut what, int64_t dropped, int64_t total = 0, int64_t extra = 0) {
        if (dropped > 0) leftOut[size_t(what)] = {dropped, total, extra};
    }
    bool leftAnythingOut() const {
        for (const LeftOutCount& c : leftOut)
            if (c.dropped > 0) return true;
        return false;
    }
};

const char* readStatusName(ReadStatus s);
// The reason in the user's words (Shift-JIS in Japanese), for the line under a failed load's
// message.
const char* readStatusText(ReadStatus s, TextLanguage language = TextLanguage::Japanese);

// One sentence (Shift-JIS in Japanese) per kind left out, with its counts, in the report's
// language, after the one saying that the model was simplified (when it was); empty when
// nothing was.
std::vector<std::string> leftOutTexts(const ReadReport& report);

}  // namespace zt
