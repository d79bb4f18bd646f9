// Image bytes handed to the texture loader as files of a private temporary folder, for images
// that do not lie on disk under a name the loader can open: inside an archive, or named in
// characters the record's Shift-JIS cannot hold. The folder and its files go with the object.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

class TextureStage {
public:
    TextureStage() = default;
    TextureStage(const TextureStage&) = delete;
    TextureStage& operator=(const TextureStage&) = delete;
    ~TextureStage();

    // An absolute path of ASCII characters only (the folder, "texN" and the extension of
    // `nameForExtension` when it is letters and digits) holding `bytes`; "" when it cannot
    // be written. Nothing of the name but its extension reaches the path.
    std::string put(std::span<const uint8_t> bytes, const std::string& nameForExtension);

private:
    std::string folder_;
    std::vector<std::string> files_;
};

}  // namespace zt
