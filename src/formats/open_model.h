// Opening a model file of any supported type by its extension.
#pragma once

#include <span>
#include <string>

#include "formats/format_table.h"
#include "formats/import_scene.h"
#include "model/model3.h"

namespace zt {

struct Library;

// Opens `path` into slot `slot`, which must hold a record (resetSlot); the reader replaces it,
// so take the slot's record from the table afterwards. False when no name is given, the file
// cannot be opened, the slot holds no record, or the chosen reader failed; the reason is in
// lib.report, and nothing is shown: the caller tells the user (the report's headline, when
// set, names a read that ended before any reader).
// A model larger than the record is fitted as lib.simplifyLargeModels says.
bool openModelFile(Library& lib, int slot, const std::string& path);
// The same, fitting what a scene reader read as `options` say.
bool openModelFile(Library& lib, int slot, const std::string& path, const ImportOptions& options);

// True when opening by extension has a reader for this name's extension (ZTP or a foreign
// reader), compared ignoring case.
bool readableByExtension(const std::string& path);

// A reader that fills the slot (`read`) and, for readers that parse into a scene, the parse
// (`scene`): opening a file then parses first and fits the scene into the slot only when the
// file was read (the `read` of such a reader does the same).
struct ReaderEntry {
    const char* extension;
    ModelReader read;
    SceneReader scene = nullptr;
};

// The format table's readers by extension, in the order of the extensions ("ztp" is handled by
// the version dispatch and is not listed).
std::span<const ReaderEntry> foreignReaders();

}  // namespace zt
