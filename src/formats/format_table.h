// Every model format the program opens or writes, one row each. The read rows give the
// extensions a type goes by, its reader, the type its dialogs show, the MIME types the desktop
// files give it and, where the window has one, its own load command; the writer rows give the
// type ztpconv's -t takes, the writer, the extension of its files and its save command.
// Opening by extension, ztpconv's lists of types, the window's menus and dialogs and the
// desktop files (checked by a test) follow these tables: a new reader or writer is its own
// files plus one row.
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
// Writes slot `slot` to `path`; false when the file could not be written.
using ModelWriter = bool (*)(Library& lib, int slot, const std::string& path);

// The window's commands of the rows (the menu's item ids).
enum FormatCommandId : int {
    kCmdLoadZtp = 40023,
    kCmdLoadDxf = 40046,
    kCmdLoadLwo = 40032,
    kCmdLoadMqo = 40062,
    kCmdLoadMx = 40044,
    kCmdLoadRok = 40047,
    kCmdLoadX = 40053,
    kCmdSaveZtp = 40024,
    kCmdSaveLwo = 40048,
    kCmdSaveMx = 40045,
    kCmdSaveX = 40054,
    kCmdSaveGltf = 40101,
    kCmdSaveObj = 40102,
    kCmdSaveLwo2 = 40103,
};

// A type's own load command: its menu item, its open dialog (of the row's type and extensions,
// read by the row's reader whatever the file is named) and its line in the every-model dialog.
// The texts are catalogue ids (text::k...). Without one (id 0) the type is still opened by
// extension and is among the every-model dialog's first patterns.
struct LoadCommandRow {
    int id = 0;
    const char* menuText = nullptr;
    const char* title = nullptr;   // of the open dialog
    const char* filter = nullptr;  // the every-model dialog's description of the type
};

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
    LoadCommandRow load = {};
};

// How a file names the model's textures, so that a save brings them where it looks.
enum class TextureNames {
    none,      // the writer puts its images beside the file itself, or the format has none
    asGiven,   // the names as the model gives them (relative to the file's folder)
    fileName,  // only their file names (beside the file)
};

// A writer's save command: its menu item, the name its dialog proposes when the record has
// none of its own (a catalogue id), and the type of a second writer the dialog offers, which
// a chosen name of that writer's extension picks ("gltf" beside "glb").
struct SaveCommandRow {
    int id = 0;
    const char* menuText = nullptr;
    const char* newName = nullptr;
    const char* alternative = nullptr;
};

struct WriterRow {
    // What ztpconv's -t takes and the extension a save picks the writer by (ignoring case).
    const char* type;
    ModelWriter write;
    TextureNames textureNames;
    // Of the files it writes as saves propose them ("ZTP"; "lwo" for lwo2); the save dialog
    // shows it in capitals as the type ("LWO Files (*.LWO)").
    const char* savedExtension;
    SaveCommandRow save = {};
};

std::span<const FormatRow> formatTable();
std::span<const WriterRow> writerTable();

// The row whose extensions hold `extension` (compared ignoring case), or null.
const FormatRow* formatOfExtension(std::string_view extension);
// The writer whose type is `type` (compared ignoring case), or null.
const WriterRow* writerOfType(std::string_view type);

// The words of a space-separated list ("mqo mqoz" -> mqo, mqoz).
std::vector<std::string> formatWords(const char* list);
// A dialog's patterns for a list of extensions ("mqo mqoz" -> "*.MQO *.MQOZ").
std::string dialogPatterns(const char* extensions);

}  // namespace zt
