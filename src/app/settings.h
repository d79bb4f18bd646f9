// The settings file "ZTP_Cnv_2005.dat": 22 little-endian 32-bit words in the data folder, read
// once at start-up and written when the window is destroyed, followed by the later settings
// (last folder and filter, the framing switch, the recent files) in tagged entries. A file of 88
// bytes still loads (the later settings keep their defaults), and a program that knows only the
// 22 words reads them as before: the whole file stays within the 4096 bytes it reads.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace zt {

class Desktop;
struct WindowRect;

inline constexpr int32_t kSettingsVersion = 2003041;
inline constexpr char kSettingsFileName[] = "ZTP_Cnv_2005.dat";
inline constexpr size_t kSettingsWords = 22;
inline constexpr size_t kSettingsMaxBytes = 4096;
inline constexpr int kRecentFiles = 10;
// Longer paths are not remembered.
inline constexpr size_t kSettingsMaxPath = 1024;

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

    // After the 22 words.
    std::string lastOpenFolder;  // folder of the last file opened (native path)
    std::string openFilter;      // pattern of the filter the any-type dialog showed last
    int32_t frameNewModels = 1;  // frame an opened model that does not fit the view
    std::vector<std::string> recentFiles;  // native absolute paths, newest first
};

// Puts `path` first in the recent files (once), keeping kRecentFiles.
void rememberRecentFile(Settings& s, const std::string& path);
void forgetRecentFile(Settings& s, const std::string& path);

// Words 19-22 back to 1, 1, 0, 10000.
void applySettingsDefaults(Settings& s);

// Stores the window's outer rectangle unless it cannot be read or the window is minimised
// (left edge at -3200 or below).
void recordWindowRectangle(Settings& s, const Desktop& desktop);

// The 22 words in file order, the first the version, then the later settings (recent files
// that would take the file past kSettingsMaxBytes are left out, the oldest first).
std::vector<uint8_t> encodeSettings(const Settings& s);
// Reads as many whole words as `bytes` holds into the fields, then the later settings where
// they follow; returns the version word read (0 when the file is too short to hold it).
int32_t decodeSettings(Settings& s, const std::vector<uint8_t>& bytes);
bool windowRectangleValid(const Settings& s);

// Where the window opens: the rectangle recorded last, when a screen of `screens` (their
// usable areas, the primary first) holds the middle of its top edge; else that size (at most the first
// screen's) centred on the first screen. False without a recorded rectangle or without screens
// (the window stays where it was made).
bool restoredWindowPlace(const Settings& s, const std::vector<WindowRect>& screens, WindowRect& out);

// Changes to `dataDirectory` and reads the file there; a missing file, another version or an
// out-of-range rectangle reset words 19-22.
void readSettings(Settings& s, const std::string& dataDirectory);
// Changes to `dataDirectory` and replaces the file there through a temporary file; false when
// it could not be written (nothing is shown).
bool writeSettings(const Settings& s, const std::string& dataDirectory);

}  // namespace zt
