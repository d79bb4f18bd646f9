// The native ZTP format: version dispatch, readers of every version, the writer.
#pragma once

#include <cstdint>
#include <string>

#include "model/model3.h"

namespace zt {

struct Library;

// Dispatches on `version` (bytes 3..6 of the file) to the reader of that version, after
// resetting `slot`; refused versions show their message and give false.
bool readZtp(Library& lib, int slot, int32_t version, const std::string& path);
bool readZtp2005000(Library& lib, Model3& model, const std::string& path);

// Writes version 2005000 through a temporary file; false when the file cannot be written.
bool writeZtp(Model3* model, const std::string& path);

// Loads one WAV file into the model's sound entry (only stored, never played).
bool loadModelSound(Library& lib, Model3* model, int index, const std::string& name);

}  // namespace zt
