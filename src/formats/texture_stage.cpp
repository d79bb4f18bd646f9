#include "formats/texture_stage.h"

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "base/paths.h"


namespace zt {

TextureStage::~TextureStage() {
    for (const std::string& f : files_) ::unlink(f.c_str());
    if (!folder_.empty()) ::rmdir(folder_.c_str());
}

std::string TextureStage::put(std::span<const uint8_t> bytes, const std::string& nameForExtension) {
    if (folder_.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && tmp[0] == '/' ? tmp : "/tmp") + "/ztp-textures-XXXXXX";
        if (!::mkdtemp(pattern.data())) return {};
        folder_ = pattern;
    }
    std::string ext = extensionOf(nameForExtension);
    for (char c : ext) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!plain || ext.size() > 8) {
            ext.clear();
            break;
        }
    }
    std::string file = folder_ + "/tex" + std::to_string(files_.size() + 1);
    if (!ext.empty()) file += "." + ext;
    // The folder is the process's own (mode 0700); "x" refuses a file already there.
    std::FILE* f = std::fopen(file.c_str(), "wbx");
    if (!f) return {};
    // An empty entry has no data pointer to give fwrite (which must never see a null one).
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    files_.push_back(file);
    if (!written || !closed) return {};
    return file;
}

}  // namespace zt
