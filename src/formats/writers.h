// The writers chosen by the target file's extension (ztpconv and the save commands).
#pragma once

#include <string>

namespace zt {

struct Library;

// Writes slot `slot` to `path`; false when the file could not be written.
using ModelWriter = bool (*)(Library& lib, int slot, const std::string& path);

// How a file names the model's textures, so that a save brings them where it looks.
enum class TextureNames {
    none,      // the writer puts its images beside the file itself, or the format has none
    asGiven,   // the names as the model gives them (relative to the file's folder)
    fileName,  // only their file names (beside the file)
};

struct WriterEntry {
    const char* type;  // the type ztpconv's -t takes, compared ignoring case
    ModelWriter write;
    TextureNames textureNames = TextureNames::none;
    const char* fileExtension = nullptr;  // of the files it writes, when not the type ("lwo" for lwo2)
};

// Null when no writer handles the extension.
ModelWriter writerForExtension(const std::string& extension);

// A save as the window and ztpconv make it: lib.saveReport reset, slot `slot` written to
// `path` by the writer of the path's extension (or `extension` when given), and the textures
// brought beside it where the format names them. False when there is no such writer or the
// file could not be written (errno then names the cause); lib.saveReport tells what the file
// could not hold and which files were written beside it.
bool saveModelFile(Library& lib, int slot, const std::string& path, const std::string& extension = {});
// The extension of the files a type writes ("lwo" for lwo2); "" for an unknown type.
std::string fileExtensionOfType(const std::string& type);
// Extensions that can be written, in menu order, separated by spaces ("ztp lwo ...").
std::string writableExtensions();

}  // namespace zt
