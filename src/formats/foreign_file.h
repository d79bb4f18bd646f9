// The start shared by the foreign readers: read the file, reset the slot with a pre-allocated
// record, then hand the bytes to the format's parser.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/model3.h"

namespace zt {

struct Library;

// Fills `model` from the file's bytes; false (with lib.report set) when the file is refused.
using ForeignParser = bool (*)(Library& lib, Model3& model, std::span<const uint8_t> bytes,
                               const std::string& path);

// Reads the whole file into `bytes`. On failure the slot is reset (as every read resets it),
// lib.report names the reason (cannot open, or larger than a model file may be) and the
// result is false.
bool readForeignFile(Library& lib, int slot, const std::string& path, std::vector<uint8_t>& bytes);

// Resets `slot` with a pre-allocated record and parses `bytes` into it.
bool readForeignBytes(Library& lib, int slot, std::span<const uint8_t> bytes,
                      const std::string& path, ForeignParser parse);

// readForeignFile, then readForeignBytes.
bool readForeign(Library& lib, int slot, const std::string& path, ForeignParser parse);

}  // namespace zt
