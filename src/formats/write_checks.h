// The checks every writer shares for the write report: what a format cannot hold (bones and
// motions, sounds, vertex colours, the mirror and double-sided settings), and files written
// beside a saved model (textures), never over a different file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace zt {

struct Library;
struct Model3;

// How a format keeps a group setting it has no flag for.
enum class SettingKept { kept, asGeometry, lost };

// What one format holds. `name` is the format as the user reads it (Shift-JIS).
struct FormatKeeps {
    const char* name = "";
    bool bones = false;         // bones and motions
    bool sounds = false;
    bool vertexColours = true;  // a colour per corner (false: one colour per face)
    SettingKept mirror = SettingKept::kept;
    SettingKept doubleSided = SettingKept::kept;
    bool pointsAndLines = false;  // groups drawn as points or wireframe (else written as faces)
};

// Adds to lib.saveReport one warning per kind of thing `model` has and the format cannot hold.
void reportLosses(Library& lib, const Model3& model, const FormatKeeps& keeps);

// Texture entries (1-127) that some drawn face's group uses, in entry order.
std::vector<int> usedTextures(const Model3& model);

// Puts `bytes` at `path` unless a different file is already there. `sjisTexture` names the
// texture in the notes: written (or already there with the same bytes) is true; a different
// file in the way, or a failed write, is reported and false.
bool writeTextureBeside(Library& lib, const std::string& path, std::span<const uint8_t> bytes,
                        const std::string& sjisTexture, bool copied);

// For a model saved at `savedPath` in another folder than the one its textures are found
// from: copies each texture it uses to where the saved file's name for it leads (the folders
// on the way made), or reports why not (not found, outside the folder, a different file there).
// With `fileNameOnly` the saved file names each texture by its file name alone: the copy goes
// beside it, whatever folder the model's name gives.
void bringTexturesBeside(Library& lib, const Model3& model, const std::string& savedPath,
                         bool fileNameOnly = false);

}  // namespace zt
