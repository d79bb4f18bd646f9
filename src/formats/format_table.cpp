/*
 * Holds the constant tables of readable and writable formats and the lookups over them. A file
 * extension leads through formatOfExtension to a row with reader functions, and a type name leads
 * through writerOfType to a row with a writer function. Both searches ignore case, return the
 * first match in table order and give null when nothing fits. formatWords splits the
 * space-separated lists of the read rows, for the extension lookup as well as for dialogPatterns.
 */
#include "formats/format_table.h"

#include "base/paths.h"
#include "base/text_catalogue.h"
#include "formats/assimp_reader.h"
#include "formats/dxf_reader.h"
#include "formats/fbx_reader.h"
#include "formats/gltf/gltf_reader.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/lwo2_writer.h"
#include "formats/lwo_reader.h"
#include "formats/lwo_writer.h"
#include "formats/mqo_reader.h"
#include "formats/mx_reader.h"
#include "formats/mx_writer.h"
#include "formats/obj_reader.h"
#include "formats/obj_writer.h"
#include "formats/rok_reader.h"
#include "formats/x/x_file.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace zt {

namespace {

// The rows with a load command come in the order of the menu.
const FormatRow kFormats[] = {
    // Read by its version's reader.
    {"ZTP", "ztp", nullptr, nullptr, "application/x-ztp-model",
     {kCmdLoadZtp, text::kMenuLoadZtp, text::kTitleLoadZtp, text::kFilterZtp}},
    {"3DS", "3ds", readAssimpScene, readAssimp, "image/x-3ds"},
    {"DAE", "dae", readAssimpScene, readAssimp, "model/vnd.collada+xml"},
    {"DXF", "dxf", readDxfScene, readDxf, "image/vnd.dxf",
     {kCmdLoadDxf, text::kMenuLoadDxf, text::kTitleLoadDxf, text::kFilterDxf}},
    {"FBX", "fbx", readFbxScene, readFbx, "model/x-fbx"},
    {"GLTF", "glb gltf", readGltfScene, readGltf, "model/gltf-binary model/gltf+json"},
    {"LWO", "lwo", readLwoScene, readLwo, "image/x-lwo",
     {kCmdLoadLwo, text::kMenuLoadLwo, text::kTitleLoadLwo, text::kFilterLwo}},
    // The reader knows a zipped document by its signature.
    {"MQO", "mqo mqoz", readMqoScene, readMqo, "application/x-metasequoia application/x-metasequoia-zip",
     {kCmdLoadMqo, text::kMenuLoadMqo, text::kTitleLoadMqo, text::kFilterMqo}},
    {"MX", "mx", readMxScene, readMx, "application/x-hsp-mx-model",
     {kCmdLoadMx, text::kMenuLoadMx, text::kTitleLoadMx, text::kFilterMx}},
    {"OBJ", "obj", readObjScene, readObj, "model/obj"},
    {"PLY", "ply", readAssimpScene, readAssimp, "model/x-ply"},
    {"ROK", "rok", readRokScene, readRok, "application/x-rokkaku-model",
     {kCmdLoadRok, text::kMenuLoadRok, text::kTitleLoadRok, text::kFilterRok}},
    {"STL", "stl", readAssimpScene, readAssimp, "model/stl"},
    {"X", "x", readXScene, readX, "model/x-directx",
     {kCmdLoadX, text::kMenuLoadX, text::kTitleLoadX, text::kFilterX}},
};

// Gives writeZtp, which takes a model, the slot-based signature of ModelWriter so that it can
// stand in the table.
bool writeZtpSlot(Library& lib, int slot, const std::string& path) {
    return writeZtp(lib.table.model(slot), path);
}

// In the order of the save menu and of ztpconv's list of types.
const WriterRow kWriters[] = {
    {"ztp", writeZtpSlot, TextureNames::asGiven, "ZTP", {kCmdSaveZtp, text::kMenuSaveZtp, text::kNewModelName}},
    {"lwo", writeLwo, TextureNames::none, "lwo", {kCmdSaveLwo, text::kMenuSaveLwo, text::kNewLwo}},
    {"lwo2", writeLwo2, TextureNames::fileName, "lwo", {kCmdSaveLwo2, text::kMenuSaveLwo2, text::kNewLwo}},
    {"mx", writeMx, TextureNames::none, "mx", {kCmdSaveMx, text::kMenuSaveMx, text::kNewMx}},
    {"x", writeX, TextureNames::asGiven, "x", {kCmdSaveX, text::kMenuSaveX, text::kNewX}},
    {"glb", writeGlb, TextureNames::none, "glb", {kCmdSaveGltf, text::kMenuSaveGltf, text::kNewGlb, "gltf"}},
    {"gltf", writeGltf, TextureNames::none, "gltf"},  // offered by the glb row's dialog
    {"obj", writeObj, TextureNames::none, "obj", {kCmdSaveObj, text::kMenuSaveObj, text::kNewObj}},
};

}  // namespace

// The spans and the row pointers handed out below refer to constant arrays with static lifetime,
// so callers may keep them.
std::span<const FormatRow> formatTable() { return kFormats; }
std::span<const WriterRow> writerTable() { return kWriters; }

// `list` must be a null-terminated string, not a null pointer. Words come out in list order, which
// matters where two lists are matched word by word, as extensions and MIME types may be.
std::vector<std::string> formatWords(const char* list) {
    std::vector<std::string> out;
    std::string word;
    // The loop has no end condition because the terminating zero must also pass through the
    // separator branch: in "mqo mqoz" the space stores "mqo" and the zero stores "mqoz" before the
    // break.
    for (const char* p = list; ; ++p) {
        if (*p == ' ' || *p == 0) {
            // Leading, trailing or doubled spaces add no empty words, and an empty list gives an
            // empty vector.
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return out;
}

// Builds the patterns word by word: "glb gltf" becomes "*.GLB", then "*.GLB *.GLTF". An empty list
// gives an empty string.
std::string dialogPatterns(const char* extensions) {
    std::string out;
    for (std::string e : formatWords(extensions)) {
        // Only a to z change, whatever the locale: 'm' (109) becomes 'M' (77), while the 3 of
        // "3ds" stays.
        for (char& c : e) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        out += (out.empty() ? "*." : " *.") + e;
    }
    return out;
}

// Whole words are compared, so "mqoz" matches its own entry and not "mqo". The extension comes
// without its dot, and an empty one finds nothing. The ZTP row is returned like the others
// although its scene and read are null, so check these before calling them.
const FormatRow* formatOfExtension(std::string_view extension) {
    for (const FormatRow& row : kFormats)
        for (const std::string& e : formatWords(row.extensions))
            if (equalsIgnoreCase(std::string(extension), e)) return &row;
    return nullptr;
}

// Compares with the type and not with savedExtension: "lwo" finds the lwo writer, and the lwo2
// writer, whose files also end in lwo, is found only as "lwo2".
const WriterRow* writerOfType(std::string_view type) {
    for (const WriterRow& row : kWriters)
        if (equalsIgnoreCase(std::string(type), row.type)) return &row;
    return nullptr;
}

}  // namespace zt
