#include "formats/writers.h"

#include <cerrno>

#include "base/paths.h"
#include "formats/write_checks.h"
#include "model/messages.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/lwo2_writer.h"
#include "formats/lwo_writer.h"
#include "formats/mx_writer.h"
#include "formats/obj_writer.h"
#include "formats/x/x_file.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"

namespace zt {

namespace {

bool writeZtpSlot(Library& lib, int slot, const std::string& path) {
    return writeZtp(lib.table.model(slot), path);
}

const WriterEntry kWriters[] = {
    {"ztp", writeZtpSlot, TextureNames::asGiven},
    {"lwo", writeLwo},
    {"lwo2", writeLwo2, TextureNames::fileName, "lwo"},
    {"mx", writeMx},
    {"x", writeX, TextureNames::asGiven},
    {"glb", writeGlb},
    {"gltf", writeGltf},
    {"obj", writeObj},
};

const WriterEntry* entryFor(const std::string& extension) {
    for (const WriterEntry& e : kWriters)
        if (equalsIgnoreCase(extension, e.type)) return &e;
    return nullptr;
}

}  // namespace

ModelWriter writerForExtension(const std::string& extension) {
    const WriterEntry* e = entryFor(extension);
    return e ? e->write : nullptr;
}

bool saveModelFile(Library& lib, int slot, const std::string& path, const std::string& extension) {
    lib.saveReport.reset();
    lib.saveReport.language = messageLanguage(lib);
    const WriterEntry* e = entryFor(extension.empty() ? extensionOf(path) : extension);
    if (!e) return false;
    if (!e->write(lib, slot, path)) return false;
    const int saved = errno;
    if (e->textureNames != TextureNames::none)
        if (const Model3* m = lib.table.model(slot))
            bringTexturesBeside(lib, *m, path, e->textureNames == TextureNames::fileName);
    errno = saved;
    return true;
}

std::string fileExtensionOfType(const std::string& type) {
    const WriterEntry* e = entryFor(type);
    if (!e) return {};
    return e->fileExtension ? e->fileExtension : e->type;
}

std::string writableExtensions() {
    std::string out;
    for (const WriterEntry& e : kWriters) {
        if (!out.empty()) out += ' ';
        out += e.type;
    }
    return out;
}

}  // namespace zt
