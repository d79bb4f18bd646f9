// The native ZTP format: version dispatch, readers of every version, the writer.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/model3.h"

namespace zt {

struct Library;
struct WaveSound;

// Dispatches on `version` (bytes 3..6 of the file) to the reader of that version, after
// resetting `slot`; refused versions show their message and give false.
bool readZtp(Library& lib, int slot, int32_t version, const std::string& path);

// The same dispatch on bytes already in memory (version taken from bytes 3..6, 0 when the
// data is shorter); `path` is used for the record's file name and the messages only.
bool readZtpFromBytes(Library& lib, int slot, std::span<const uint8_t> bytes,
                      const std::string& path);

// One reader per stored layout, each filling a record created without pre-allocation.
// False only when the file cannot be read; damage is mended and noted in lib.report.
bool readZtp2000080(Library& lib, Model3& model, const std::string& path);
bool readZtp2001010(Library& lib, Model3& model, const std::string& path);  // also 2001050
bool readZtp2001060(Library& lib, Model3& model, const std::string& path);
bool readZtp2002000(Library& lib, Model3& model, const std::string& path);
bool readZtp2002020(Library& lib, Model3& model, const std::string& path);
bool readZtp2002100(Library& lib, Model3& model, const std::string& path);
bool readZtp2003030(Library& lib, Model3& model, const std::string& path);
bool readZtp2004002(Library& lib, Model3& model, const std::string& path);
bool readZtp2005000(Library& lib, Model3& model, const std::string& path);

// Parses the bytes of a file of `version` into `model` with the layout of that version
// (false when no reader handles the version). `path` names the file in messages.
bool parseZtp(Library& lib, Model3& model, int32_t version, std::span<const uint8_t> bytes,
              const std::string& path);

// The bytes of a version-2005000 file for the record; sets the record's `version`.
std::vector<uint8_t> encodeZtp(Model3& model);

// Writes version 2005000 through a temporary file; false when the file cannot be written.
bool writeZtp(Model3* model, const std::string& path);

// Fills `out` from the bytes of a RIFF/WAVE file; fields a short or foreign file lacks stay.
void parseWave(std::span<const uint8_t> file, WaveSound& out);

// Loads one WAV file into the model's sound entry (only stored, never played).
bool loadModelSound(Library& lib, Model3* model, int index, const std::string& name);

}  // namespace zt
