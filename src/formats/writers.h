// Saving by the target file's extension or a writer's type (ztpconv and the save commands),
// through the writer rows of the format table.
#pragma once

#include <string>

#include "formats/format_table.h"

namespace zt {

// Null when no writer handles the extension.
ModelWriter writerForExtension(const std::string& extension);

// A save as the window and ztpconv make it: lib.saveReport reset, slot `slot` written to
// `path` by the writer of the path's extension (or `extension` when given), and the textures
// brought beside it where the format names them. False when there is no such writer or the
// file could not be written (errno then names the cause); lib.saveReport tells what the file
// could not hold and which files were written beside it.
bool saveModelFile(Library& lib, int slot, const std::string& path, const std::string& extension = {});
// The extension of the files a type writes, in lower case ("lwo" for lwo2); "" for an unknown type.
std::string fileExtensionOfType(const std::string& type);
// Extensions that can be written, in menu order, separated by spaces ("ztp lwo ...").
std::string writableExtensions();

}  // namespace zt
