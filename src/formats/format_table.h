// Every model format the program opens, one row each: the extensions it goes by, its reader,
// the type its dialogs show and the MIME types the desktop files give it. Opening by
// extension, ztpconv's list of readable types, the open dialog's every-model patterns and the
// desktop files (checked by a test) follow this table: a new reader is its own files plus one
// row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/scene.h"

namespace zt {

struct Library;

// A reader that fills the slot itself (`slot` reset by it).
using ModelReader = bool (*)(Library& lib, int slot, const std::string& path);

struct FormatRow {
    const char* type;        // what dialogs and menus call it ("MQO")
    const char* extensions;  // lower case, separated by spaces ("mqo mqoz")
    // The reader: its parse into a scene (opening then replaces the slot only when the file
    // was read), and the entry that reads a file into a slot (the same through the import
    // step). ZTP, read by its version's reader, has neither.
    SceneReader scene = nullptr;
    ModelReader read = nullptr;
    // One MIME type for every extension, or one per extension in their order, separated by
    // spaces ("" when the desktop gives the type none).
    const char* mimeTypes = "";
};

std::span<const FormatRow> formatTable();

// The row whose extensions hold `extension` (compared ignoring case), or null.
const FormatRow* formatOfExtension(std::string_view extension);

// The words of a space-separated list ("mqo mqoz" -> mqo, mqoz).
std::vector<std::string> formatWords(const char* list);

}  // namespace zt
