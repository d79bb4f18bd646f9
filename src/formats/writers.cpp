#include "formats/writers.h"

#include "base/paths.h"
#include "formats/gltf/gltf_writer.h"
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
    {"ztp", writeZtpSlot},
    {"lwo", writeLwo},
    {"mx", writeMx},
    {"x", writeX},
    {"glb", writeGlb},
    {"gltf", writeGltf},
    {"obj", writeObj},
};

}  // namespace

ModelWriter writerForExtension(const std::string& extension) {
    for (const WriterEntry& e : kWriters)
        if (equalsIgnoreCase(extension, e.extension)) return e.write;
    return nullptr;
}

std::string writableExtensions() {
    std::string out;
    for (const WriterEntry& e : kWriters) {
        if (!out.empty()) out += ' ';
        out += e.extension;
    }
    return out;
}

}  // namespace zt
