#include "app/settings.h"

#include "base/paths.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "base/desktop.h"

namespace zt {

namespace {

// The fields in file order after the version word.
std::array<int32_t*, kSettingsWords - 1> fields(Settings& s) {
    return {&s.windowLeft,      &s.windowTop,        &s.windowWidth,      &s.windowHeight,
            &s.reservedWords[0], &s.reservedWords[1], &s.reservedWords[2], &s.reservedWords[3],
            &s.reservedWords[4], &s.reservedWords[5], &s.reservedWords[6], &s.reservedWords[7],
            &s.spareWord1,      &s.antiAliasing,     &s.globalLighting,   &s.spareWord2,
            &s.spareWord3,      &s.spareWord4,       &s.gridVisible,      &s.spareWord5,
            &s.spareWord6};
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

void applySettingsDefaults(Settings& s) {
    s.spareWord4 = 1;
    s.gridVisible = 1;
    s.spareWord5 = 0;
    s.spareWord6 = 10000;
}

void recordWindowRectangle(Settings& s, const Desktop& desktop) {
    WindowRect r;
    if (!desktop.readWindowRect(r) || r.left <= -3200) return;
    s.windowLeft = r.left;
    s.windowTop = r.top;
    s.windowWidth = r.right - r.left;
    s.windowHeight = r.bottom - r.top;
}

std::vector<uint8_t> encodeSettings(const Settings& settings) {
    Settings s = settings;
    ByteWriter w;
    w.i32(kSettingsVersion);
    for (int32_t* f : fields(s)) w.i32(*f);
    return w.take();
}

int32_t decodeSettings(Settings& s, const std::vector<uint8_t>& bytes) {
    const size_t words = bytes.size() / 4;
    if (words == 0) return 0;
    ByteCursor c{std::span<const uint8_t>(bytes)};
    int32_t version = c.i32();
    auto f = fields(s);
    for (size_t i = 0; i + 1 < words && i < f.size(); ++i) *f[i] = c.i32();
    return version;
}

bool windowRectangleValid(const Settings& s) {
    return within(s.windowLeft, -32, 1600) && within(s.windowTop, -32, 1200) &&
           within(s.windowWidth, -32, 1600) && within(s.windowHeight, -32, 1200);
}

// The file in the data folder, named in full so that a data folder that has gone missing
// never sends the file into another folder.
std::string settingsPath(const std::string& dataDirectory) {
    return dataDirectory.empty() ? std::string(kSettingsFileName)
                                 : dataDirectory + "/" + kSettingsFileName;
}

void readSettings(Settings& s, const std::string& dataDirectory) {
    applySettingsDefaults(s);
    changeDirectory(dataDirectory);
    std::vector<uint8_t> bytes;
    int32_t version = 0;
    if (readWholeFile(settingsPath(dataDirectory), bytes, 4096)) version = decodeSettings(s, bytes);
    if (version != kSettingsVersion || !windowRectangleValid(s)) applySettingsDefaults(s);
}

bool writeSettings(const Settings& s, const std::string& dataDirectory) {
    changeDirectory(dataDirectory);
    std::vector<uint8_t> bytes = encodeSettings(s);
    return writeFileAtomic(settingsPath(dataDirectory), bytes);
}

}  // namespace zt
