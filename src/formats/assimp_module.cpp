// The formats read through assimp, from a module loaded the first time one is opened
// (ztassimp.so: the reader of assimp_reader.cpp with assimp and its libraries), so that no other
// command or file type pays for loading them at every start.
#include <dlfcn.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "base/text_catalogue.h"
#include "formats/assimp_reader.h"
#include "base/paths.h"
#include "formats/import_scene.h"

namespace zt {

namespace {

using ModuleReader = bool (*)(std::span<const uint8_t>, const std::string&, Scene&, ReadReport&);

// The module beside the program, in the library folder of its prefix, where it is installed,
// or (for the programs and tests of a build folder) where the build puts it. Loaded once; the
// handle stays for the process.
ModuleReader moduleReader() {
    static const ModuleReader reader = []() -> ModuleReader {
        std::vector<std::string> candidates;
        char self[4096];
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            const std::string folder = folderOf(std::string(self, size_t(n)));
            candidates.push_back(joinPath(folder, "ztassimp.so"));
            candidates.push_back(joinPath(folder, "../" ZT_LIBDIR_NAME "/ztpconverter/ztassimp.so"));
        }
        candidates.push_back(ZT_ASSIMP_MODULE_INSTALLED);
        candidates.push_back(ZT_ASSIMP_MODULE_BUILT);
        for (const std::string& path : candidates) {
            if (::access(path.c_str(), R_OK) != 0) continue;
            if (void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
                if (void* entry = ::dlsym(module, "ztReadAssimpScene")) return reinterpret_cast<ModuleReader>(entry);
        }
        return nullptr;
    }();
    return reader;
}

}  // namespace

bool readAssimpScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    const ModuleReader read = moduleReader();
    if (!read) {
        scene = Scene{};
        report.fail(ReadStatus::NotThisFormat, text::kNoAssimpModule);
        return false;
    }
    return read(bytes, path, scene, report);
}

bool readAssimp(Library& lib, int slot, const std::string& path) {
    return readSceneFile(lib, slot, path, readAssimpScene);
}

}  // namespace zt
