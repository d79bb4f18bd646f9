/*
 * Keeps the program's settings in one binary file and works out where the window reopens. The file
 * starts with a version word and fixed 32-bit fields, followed by a marked list of tagged entries
 * for folder, filter, framing and recent files. Reading applies defaults, decodes over them and
 * applies the defaults again when the version or the window rectangle is not accepted. Encoder and
 * decoder share the field table and the entry kinds, so a change to either alters the file format.
 */
#include "app/settings.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/paths.h"
#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "base/desktop.h"

namespace zt {

namespace {

// The fields in file order after the version word.
std::array<int32_t*, kSettingsWords - 1> fields(Settings& s) {
    // This order is the file layout, used for both writing and reading; moving an entry would
    // misread existing files. The pointers lead into s and are valid only as long as it is.
    return {&s.windowLeft,      &s.windowTop,        &s.windowWidth,      &s.windowHeight,
            &s.reservedWords[0], &s.reservedWords[1], &s.reservedWords[2], &s.reservedWords[3],
            &s.reservedWords[4], &s.reservedWords[5], &s.reservedWords[6], &s.reservedWords[7],
            &s.spareWord1,      &s.antiAliasing,     &s.globalLighting,   &s.spareWord2,
            &s.spareWord3,      &s.spareWord4,       &s.gridVisible,      &s.spareWord5,
            &s.spareWord6};
}

bool within(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

// The later settings follow the 22 words: this mark, then entries of a kind byte, a 16-bit
// length and that many bytes. Entries of kinds a program does not know are passed over.
constexpr char kLaterMark[4] = {'Z', 'T', 'X', '1'};
// These numbers are stored in the file, so an existing kind must keep its value.
enum LaterKind : uint8_t { kLaterFolder = 1, kLaterFilter = 2, kLaterFraming = 3, kLaterRecent = 4 };
constexpr size_t kEntryHead = 3;
constexpr size_t kMaxFilterText = 256;

// Accepts only absolute paths within the length limit and without a NUL. It is applied on writing
// as well as on reading.
bool usablePath(std::string_view p) {
    return !p.empty() && p.size() <= kSettingsMaxPath && p[0] == '/' &&
           p.find('\0') == std::string_view::npos;
}

// The length field has 16 bits, so bytes may hold at most 65535. A three-byte text takes six bytes
// in all.
void entry(ByteWriter& w, uint8_t kind, std::string_view bytes) {
    w.u8(kind);
    w.u16(uint16_t(bytes.size()));
    w.text(bytes);
}

// Without the mark the later settings stay as they were. An entry longer than what remains ends
// the reading, and the entries before it are kept.
void decodeLater(Settings& s, ByteCursor& c) {
    char mark[4] = {};
    if (c.remaining() < sizeof mark || !c.read(mark, sizeof mark) ||
        std::string_view(mark, 4) != std::string_view(kLaterMark, 4))
        return;
    s.recentFiles.clear();
    while (c.remaining() >= kEntryHead) {
        const uint8_t kind = c.u8();
        const size_t length = c.u16();
        if (length > c.remaining()) return;
        std::string bytes(length, '\0');
        // Read before the kind is looked at, so the cursor stands at the next entry even when this
        // one is unknown or refused.
        c.read(bytes.data(), length);
        switch (kind) {
            case kLaterFolder:
                if (usablePath(bytes)) s.lastOpenFolder = bytes;
                break;
            case kLaterFilter:
                if (length <= kMaxFilterText && bytes.find('\0') == std::string::npos)
                    s.openFilter = bytes;
                break;
            case kLaterFraming:
                if (length == 1) s.frameNewModels = bytes[0] ? 1 : 0;
                break;
            case kLaterRecent:
                if (usablePath(bytes) && int(s.recentFiles.size()) < kRecentFiles) s.recentFiles.push_back(bytes);
                break;
            default: break;
        }
    }
}

}  // namespace

// Removing the path first keeps it from appearing twice: with A, B, C listed, remembering C gives
// C, A, B. Past kRecentFiles the oldest drop off.
void rememberRecentFile(Settings& s, const std::string& path) {
    forgetRecentFile(s, path);
    s.recentFiles.insert(s.recentFiles.begin(), path);
    if (int(s.recentFiles.size()) > kRecentFiles) s.recentFiles.resize(size_t(kRecentFiles));
}

void forgetRecentFile(Settings& s, const std::string& path) {
    std::erase(s.recentFiles, path);
}

// Sets these four words only; the window rectangle, the folder and the recent files keep their
// values.
void applySettingsDefaults(Settings& s) {
    s.spareWord4 = 1;
    s.gridVisible = 1;
    s.spareWord5 = 0;
    s.spareWord6 = 10000;
}

void recordWindowRectangle(Settings& s, const Desktop& desktop) {
    WindowRect r;
    // A rectangle that cannot be read, or that lies this far left, leaves the last recorded place
    // untouched.
    if (!desktop.readWindowRect(r) || r.left <= -3200) return;
    s.windowLeft = r.left;
    s.windowTop = r.top;
    s.windowWidth = r.right - r.left;
    s.windowHeight = r.bottom - r.top;
}

std::vector<uint8_t> encodeSettings(const Settings& settings) {
    // A copy, because fields() hands out pointers to non-const members.
    Settings s = settings;
    ByteWriter w;
    w.i32(kSettingsVersion);
    for (int32_t* f : fields(s)) w.i32(*f);
    w.text(std::string_view(kLaterMark, sizeof kLaterMark));
    if (usablePath(s.lastOpenFolder)) entry(w, kLaterFolder, s.lastOpenFolder);
    if (s.openFilter.size() <= kMaxFilterText) entry(w, kLaterFilter, s.openFilter);
    // The zero byte needs its explicit length: a plain "\0" literal would make an empty view, and
    // decodeLater ignores a framing entry that is not one byte long.
    entry(w, kLaterFraming, s.frameNewModels ? "\x01" : std::string_view("\0", 1));
    for (int i = 0; i < int(s.recentFiles.size()) && i < kRecentFiles; ++i) {
        const std::string& path = s.recentFiles[size_t(i)];
        if (!usablePath(path)) continue;
        // Keeps the file within the size readSettings accepts. The list is newest first, so the
        // oldest paths are the ones left out.
        if (w.size() + kEntryHead + path.size() > kSettingsMaxBytes) break;
        entry(w, kLaterRecent, path);
    }
    return w.take();
}

// Returns the version word for the caller to judge, or 0 for fewer than four bytes. A short file
// fills only the fields it holds: 12 bytes give the version, windowLeft and windowTop.
int32_t decodeSettings(Settings& s, const std::vector<uint8_t>& bytes) {
    const size_t words = bytes.size() / 4;
    if (words == 0) return 0;
    ByteCursor c{std::span<const uint8_t>(bytes)};
    int32_t version = c.i32();
    auto f = fields(s);
    for (size_t i = 0; i + 1 < words && i < f.size(); ++i) *f[i] = c.i32();
    if (words >= kSettingsWords) {
        c.seek(kSettingsWords * 4);
        decodeLater(s, c);
    }
    return version;
}

bool windowRectangleValid(const Settings& s) {
    return within(s.windowLeft, -32, 1600) && within(s.windowTop, -32, 1200) &&
           within(s.windowWidth, -32, 1600) && within(s.windowHeight, -32, 1200);
}

// Returns false, with out untouched, when there is no screen or the recorded size is below the
// least.
bool restoredWindowPlace(const Settings& s, const std::vector<WindowRect>& screens, WindowRect& out) {
    // Smaller than the window's least size, or none recorded.
    constexpr int32_t kLeast = 100;
    // The middle of its top edge, a little below: the title bar just above it is where the
    // window is taken hold of.
    constexpr int32_t kTitleDepth = 12;
    if (screens.empty() || s.windowWidth < kLeast || s.windowHeight < kLeast) return false;
    // Widened to 64 bits so that extreme stored values cannot overflow. Left 100, top 50 and width
    // 800 give the point (500, 62); if a screen holds it, the place is kept even where parts hang
    // outside.
    const int64_t grabX = int64_t(s.windowLeft) + s.windowWidth / 2;
    const int64_t grabY = int64_t(s.windowTop) + kTitleDepth;
    for (const WindowRect& a : screens) {
        if (grabX >= a.left && grabX < a.right && grabY >= a.top && grabY < a.bottom) {
            out = {s.windowLeft, s.windowTop, s.windowLeft + s.windowWidth, s.windowTop + s.windowHeight};
            return true;
        }
    }
    // No screen holds the point: the window is shrunk to fit the first screen and centred there.
    // 800 x 600 on a 1920 x 1080 screen at the origin lands at (560, 240).
    const WindowRect& a = screens.front();
    const int32_t w = std::min(s.windowWidth, a.right - a.left);
    const int32_t h = std::min(s.windowHeight, a.bottom - a.top);
    out.left = a.left + (a.right - a.left - w) / 2;
    out.top = a.top + (a.bottom - a.top - h) / 2;
    out.right = out.left + w;
    out.bottom = out.top + h;
    return true;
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
    if (readWholeFile(settingsPath(dataDirectory), bytes, kSettingsMaxBytes)) version = decodeSettings(s, bytes);
    // A missing or unreadable file leaves version at 0. Fields already decoded are not undone,
    // apart from the four words the defaults set.
    if (version != kSettingsVersion || !windowRectangleValid(s)) applySettingsDefaults(s);
}

bool writeSettings(const Settings& s, const std::string& dataDirectory) {
    changeDirectory(dataDirectory);
    std::vector<uint8_t> bytes = encodeSettings(s);
    return writeFileAtomic(settingsPath(dataDirectory), bytes);
}

}  // namespace zt
