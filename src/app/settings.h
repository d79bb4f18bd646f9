// The settings file "ZTP_Cnv_2005.dat": 22 little-endian 32-bit words in the data folder, read
// once at start-up and written when the window is destroyed.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zt {

class Desktop;

inline constexpr int32_t kSettingsVersion = 2003041;
inline constexpr char kSettingsFileName[] = "ZTP_Cnv_2005.dat";
inline constexpr size_t kSettingsWords = 22;

struct Settings {
    int32_t windowLeft = 0;
    int32_t windowTop = 0;
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
    std::array<int32_t, 8> reservedWords{};
    int32_t spareWord1 = 0;
    int32_t antiAliasing = 0;
    int32_t globalLighting = 1;
    int32_t spareWord2 = 0;
    int32_t spareWord3 = 0;
    int32_t spareWord4 = 1;
    int32_t gridVisible = 1;
    int32_t spareWord5 = 0;
    int32_t spareWord6 = 10000;
};

// Words 19-22 back to 1, 1, 0, 10000.
void applySettingsDefaults(Settings& s);

// Stores the window's outer rectangle unless it cannot be read or the window is minimised
// (left edge at -3200 or below).
void recordWindowRectangle(Settings& s, const Desktop& desktop);

// The 22 words in file order, the first the version.
std::vector<uint8_t> encodeSettings(const Settings& s);
// Reads as many whole words as `bytes` holds into the fields; returns the version word read
// (0 when the file is too short to hold it).
int32_t decodeSettings(Settings& s, const std::vector<uint8_t>& bytes);
bool windowRectangleValid(const Settings& s);

// Changes to `dataDirectory` and reads the file there; a missing file, another version or an
// out-of-range rectangle reset words 19-22.
void readSettings(Settings& s, const std::string& dataDirectory);
// Changes to `dataDirectory` and replaces the file there through a temporary file; false when
// it could not be written (nothing is shown).
bool writeSettings(const Settings& s, const std::string& dataDirectory);

}  // namespace zt
