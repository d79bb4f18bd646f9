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
};

// Null when no writer handles the extension.
ModelWriter writerForExtension(const std::string& extension);
// Extensions that can be written, in menu order, separated by spaces ("ztp lwo ...").
std::string writableExtensions();

}  // namespace zt
