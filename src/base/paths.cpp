/*
 * Cuts and joins path strings and makes a few direct system calls. The helpers for native paths
 * search for '/' from the end, while the two for Shift-JIS names walk from the front, because only
 * a forward walk can tell a separator from the second byte of a character.
 */
#include "base/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>

namespace zt {

std::string extensionOf(const std::string& name) {
    std::string::size_type dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string baseNameOf(const std::string& name) {
    std::string::size_type dot = name.rfind('.');
    // "a.b.c" gives "a.b" and ".cfg" gives ""; stemOf differs in the last case and keeps ".cfg".
    if (dot == std::string::npos || dot == 0) return {};
    return name.substr(0, dot);
}

std::string folderOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    // The root keeps its slash: "/a" gives "/", since "" would mean no folder.
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string fileNameOf(const std::string& path) {
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string stemOf(const std::string& path) {
    std::string name = fileNameOf(path);
    const std::string::size_type dot = name.rfind('.');
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    return name;
}

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

bool fileExists(const std::string& name) {
    if (name.empty()) return false;
    // Opened without blocking, so a FIFO of that name cannot hang the caller.
    int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

int changeDirectory(const std::string& path) { return ::chdir(path.c_str()); }

std::string currentDirectory() {
    // A path too long for the buffer makes getcwd fail and so reads as "".
    char buf[4096];
    return ::getcwd(buf, sizeof buf) ? std::string(buf) : std::string();
}

size_t afterLastSeparator(const std::string& s) {
    size_t after = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        bool lead = (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
        // The second byte is skipped unread: in 0x95 0x5C the 0x5C is half a character, not a
        // backslash.
        if (lead && i + 1 < s.size()) { ++i; continue; }
        if (c == '\\' || c == '/') after = i + 1;
    }
    return after;
}

std::string_view sjisFileNameOf(std::string_view s) {
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i) {
        const uint8_t c = uint8_t(s[i]);
        if ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/' || c == ':') start = i + 1;
    }
    // start is at most s.size(), so a name ending in a separator gives an empty view. The view
    // points into the caller's bytes.
    return s.substr(start);
}

bool equalsIgnoreCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
        // Only A to Z are folded, whatever the locale; other bytes must match exactly.
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace zt
