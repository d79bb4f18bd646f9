// The start shared by the foreign readers when they read a file by name.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zt {

struct Library;

// Reads the whole file into `bytes`. On failure the slot is reset (as every read resets it),
// lib.report names the reason (cannot open, or larger than a model file may be) and the
// result is false.
bool readForeignFile(Library& lib, int slot, const std::string& path, std::vector<uint8_t>& bytes);

}  // namespace zt
