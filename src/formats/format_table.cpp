#include "formats/format_table.h"

#include "base/paths.h"
#include "formats/assimp_reader.h"
#include "formats/dxf_reader.h"
#include "formats/gltf/gltf_reader.h"
#include "formats/lwo_reader.h"
#include "formats/mqo_reader.h"
#include "formats/mx_reader.h"
#include "formats/obj_reader.h"
#include "formats/rok_reader.h"
#include "formats/x/x_file.h"

namespace zt {

namespace {

const FormatRow kFormats[] = {
    {"ZTP", "ztp", nullptr, nullptr, "application/x-ztp-model"},  // read by its version's reader
    {"3DS", "3ds", readAssimpScene, readAssimp, "image/x-3ds"},
    {"DAE", "dae", readAssimpScene, readAssimp, "model/vnd.collada+xml"},
    {"DXF", "dxf", readDxfScene, readDxf, "image/vnd.dxf"},
    {"FBX", "fbx", readAssimpScene, readAssimp, "model/x-fbx"},
    {"GLTF", "glb gltf", readGltfScene, readGltf, "model/gltf-binary model/gltf+json"},
    {"LWO", "lwo", readLwoScene, readLwo, "image/x-lwo"},
    // The reader knows a zipped document by its signature.
    {"MQO", "mqo mqoz", readMqoScene, readMqo, "application/x-metasequoia application/x-metasequoia-zip"},
    {"MX", "mx", readMxScene, readMx, "application/x-hsp-mx-model"},
    {"OBJ", "obj", readObjScene, readObj, "model/obj"},
    {"PLY", "ply", readAssimpScene, readAssimp, "model/x-ply"},
    {"ROK", "rok", readRokScene, readRok, "application/x-rokkaku-model"},
    {"STL", "stl", readAssimpScene, readAssimp, "model/stl"},
    {"X", "x", readXScene, readX, "model/x-directx"},
};

}  // namespace

std::span<const FormatRow> formatTable() { return kFormats; }

std::vector<std::string> formatWords(const char* list) {
    std::vector<std::string> out;
    std::string word;
    for (const char* p = list; ; ++p) {
        if (*p == ' ' || *p == 0) {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*p == 0) break;
        } else {
            word += *p;
        }
    }
    return out;
}

const FormatRow* formatOfExtension(std::string_view extension) {
    for (const FormatRow& row : kFormats)
        for (const std::string& e : formatWords(row.extensions))
            if (equalsIgnoreCase(std::string(extension), e)) return &row;
    return nullptr;
}

}  // namespace zt
