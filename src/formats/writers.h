// The writers chosen by the target file's extension (ztpconv and the save commands).
#pragma once

#include <string>

namespace zt {

struct Library;

// Writes slot `slot` to `path`; false when the file could not be written.
using ModelWriter = bool (*)(Library& lib, int slot, const std::string& path);

struct WriterEntry {
    const char* extension;  // compared ignoring case
    ModelWriter write;
    // The file stores the model's texture names as they are: a save into another folder
    // brings the textures beside it.
    bool namesTextures = false;
};

// Null when no writer handles the extension.
ModelWriter writerForExtension(const std::string& extension);

// A save as the window and ztpconv make it: lib.saveReport reset, slot `slot` written to
// `path` by the writer of the path's extension (or `extension` when given), and the textures
// brought beside it where the format names them. False when there is no such writer or the
// file could not be written (errno then names the cause); lib.saveReport tells what the file
// could not hold and which files were written beside it.
bool saveModelFile(Library& lib, int slot, const std::string& path, const std::string& extension = {});
// Extensions that can be written, in menu order, separated by spaces ("ztp lwo ...").
std::string writableExtensions();

}  // namespace zt
