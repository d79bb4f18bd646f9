/*
 * Picks the writer for a save from the format table and runs the whole save around it. The report
 * is reset, the writer runs, and only after it succeeds are the textures brought beside the file.
 */
#include "formats/writers.h"

#include <cerrno>

#include "base/paths.h"
#include "formats/write_checks.h"
#include "model/library.h"
#include "model/messages.h"

namespace zt {

ModelWriter writerForExtension(const std::string& extension) {
    const WriterRow* row = writerOfType(extension);
    return row ? row->write : nullptr;
}

bool saveModelFile(Library& lib, int slot, const std::string& path, const std::string& extension) {
    lib.saveReport.reset();
    lib.saveReport.language = messageLanguage(lib);
    const WriterRow* row = writerOfType(extension.empty() ? extensionOf(path) : extension);
    if (!row) return false;
    if (!row->write(lib, slot, path)) return false;
    // The texture step makes file calls of its own, so the writer's errno is put back after it. A
    // texture that cannot be placed shows in the report only; the save still counts as done.
    const int saved = errno;
    if (row->textureNames != TextureNames::none)
        if (const Model3* m = lib.table.model(slot))
            bringTexturesBeside(lib, *m, path, row->textureNames == TextureNames::fileName);
    errno = saved;
    return true;
}

std::string fileExtensionOfType(const std::string& type) {
    const WriterRow* row = writerOfType(type);
    if (!row) return {};
    std::string out = row->savedExtension;
    // Only ASCII capitals change ('A' is 65, 'a' is 97), whatever the locale.
    for (char& c : out) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return out;
}

std::string writableExtensions() {
    std::string out;
    for (const WriterRow& row : writerTable()) {
        if (!out.empty()) out += ' ';
        out += row.type;
    }
    return out;
}

}  // namespace zt
