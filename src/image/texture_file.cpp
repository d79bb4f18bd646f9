#include "image/texture_file.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "base/paths.h"
#include "base/encoding.h"

namespace zt {

namespace {

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> splitPath(const std::string& path) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) slash = path.size();
        if (slash > start) parts.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return parts;
}

// The one entry of `folder` named `name` ignoring ASCII case; "" when none or several.
std::string entryIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::string found;
    int matches = 0;
    while (const dirent* e = ::readdir(dir)) {
        if (equalsIgnoreCase(e->d_name, name)) {
            found = e->d_name;
            ++matches;
        }
    }
    ::closedir(dir);
    return matches == 1 ? found : std::string();
}

// `path` itself when it names a file; otherwise the file reached by matching each missing
// component ignoring case; "" when there is none.
std::string resolveIgnoringCase(const std::string& path) {
    if (isRegularFile(path)) return path;
    const std::vector<std::string> parts = splitPath(path);
    std::string at = !path.empty() && path[0] == '/' ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == "." && i + 1 < parts.size()) continue;
        const std::string prefix = at.empty() || at.back() == '/' ? at : at + "/";
        std::string next = prefix + part;
        const bool last = i + 1 == parts.size();
        const bool exists = last ? isRegularFile(next) : isDirectory(next);
        if (!exists) {
            if (part == "." || part == "..") return {};
            const std::string entry = entryIgnoringCase(at, part);
            if (entry.empty()) return {};
            next = prefix + entry;
            if (last ? !isRegularFile(next) : !isDirectory(next)) return {};
        }
        at = next;
    }
    return parts.empty() ? std::string() : at;
}

bool hasDriveLetter(const std::string& p) {
    return p.size() >= 2 && p[1] == ':' &&
           ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

// The name's own Shift-JIS bytes with its backslashes as '/' (a double-byte character's 0x5C
// second byte stays), for files whose names on disk are Shift-JIS bytes.
std::string sjisBytesAsPath(std::string_view name) {
    std::string out(name);
    for (size_t i = 0; i < out.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(out[i]);
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < out.size()) {
            ++i;
            continue;
        }
        if (c == '\\') out[i] = '/';
    }
    return out;
}

// The last component of a rooted name: after its last '/', or after the drive letter of a
// name without one ("C:skin.bmp").
std::string lastComponent(const std::string& name) {
    return name.find('/') == std::string::npos && hasDriveLetter(name) ? name.substr(2) : fileNameOf(name);
}

// Where a name may be: relative names in the model's folder, then the current directory; rooted
// names as they stand, then by their last component in those two folders.
void addCandidates(const std::string& name, const std::string& modelFolder,
                   std::vector<std::string>& candidates) {
    const bool rooted = hasDriveLetter(name) || (!name.empty() && name[0] == '/');
    if (!rooted) {
        if (!modelFolder.empty()) candidates.push_back(joinPath(modelFolder, name));
        candidates.push_back(name);
        return;
    }
    if (!hasDriveLetter(name)) candidates.push_back(name);
    const std::string last = lastComponent(name);
    if (last.empty()) return;
    if (!modelFolder.empty()) candidates.push_back(joinPath(modelFolder, last));
    candidates.push_back(last);
}

// The candidates of addCandidates that lie in `folder` (and a rooted name as it stands).
void addCandidatesIn(const std::string& name, const std::string& folder,
                     std::vector<std::string>& candidates) {
    const std::string at = folder.empty() ? std::string(".") : folder;
    const bool rooted = hasDriveLetter(name) || (!name.empty() && name[0] == '/');
    if (!rooted) {
        candidates.push_back(joinPath(at, name));
        return;
    }
    if (!hasDriveLetter(name)) candidates.push_back(name);
    const std::string last = lastComponent(name);
    if (!last.empty()) candidates.push_back(joinPath(at, last));
}

// A name of a BMP or TGA file with the extension .dds instead (tools that convert a model's
// textures to DDS keep the old names in the model), or empty.
std::string ddsName(std::string_view sjisName) {
    const std::string name(sjisName);
    const std::string ext = extensionOf(name);
    if (!equalsIgnoreCase(ext, "bmp") && !equalsIgnoreCase(ext, "tga")) return {};
    return name.substr(0, name.size() - ext.size()) + "dds";
}

// The name's file, or the DDS file of a missing BMP or TGA, by `find`.
template <class Find>
std::string findWithDds(std::string_view sjisName, Find&& find) {
    std::string found = find(sjisName);
    if (found.empty()) {
        const std::string dds = ddsName(sjisName);
        if (!dds.empty()) found = find(dds);
    }
    return found;
}

}  // namespace

std::string findImageFileIn(std::string_view name, const std::string& folder) {
    return findWithDds(name, [&](std::string_view sjisName) -> std::string {
        if (sjisName.empty()) return {};
        std::vector<std::string> candidates;
        addCandidatesIn(sjisNameToPath(sjisName), folder, candidates);
        const std::string raw = sjisBytesAsPath(sjisName);
        if (raw != sjisNameToPath(sjisName)) addCandidatesIn(raw, folder, candidates);
        for (const std::string& c : candidates) {
            std::string found = resolveIgnoringCase(c);
            if (!found.empty()) return found;
        }
        return {};
    });
}

std::string imageFilePlaceIn(std::string_view sjisName, const std::string& folder) {
    const std::string name = sjisNameToPath(sjisName);
    if (name.empty() || name[0] == '/') return {};
    std::string rel = name;
    if (hasDriveLetter(name)) rel = lastComponent(name);
    if (rel.empty() || rel.back() == '/') return {};
    return joinPath(folder, rel);
}

namespace {

bool escapesFolder(const std::string& name) {
    if (hasDriveLetter(name) || (!name.empty() && name[0] == '/')) return true;
    for (const std::string& part : splitPath(name))
        if (part == "..") return true;
    return false;
}

// The one place a confined name may be: the model's folder and below; a name that is rooted or
// climbs out by ".." is taken by its last component in the model's folder.
void addConfinedCandidate(const std::string& name, const std::string& modelFolder,
                          std::vector<std::string>& candidates, bool& escapes) {
    const std::string folder = modelFolder.empty() ? "." : modelFolder;
    if (!escapesFolder(name)) {
        candidates.push_back(joinPath(folder, name));
        return;
    }
    escapes = true;
    std::string last = fileNameOf(name);
    if (hasDriveLetter(last)) last = last.substr(2);
    if (!last.empty() && last != "." && last != "..") candidates.push_back(joinPath(folder, last));
}

// True when `file`, with every link followed, lies in `folder` or below.
bool insideFolder(const std::string& file, const std::string& folder) {
    char* realFile = ::realpath(file.c_str(), nullptr);
    char* realFolder = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
    bool inside = false;
    if (realFile && realFolder) {
        std::string root = realFolder;
        if (root.back() != '/') root += '/';
        inside = std::string_view(realFile).starts_with(root);
    }
    std::free(realFile);
    std::free(realFolder);
    return inside;
}

}  // namespace

std::string findConfinedImageFile(std::string_view name, const std::string& modelFolder,
                                  bool* pointsOutside) {
    bool escapes = false;
    const std::string found = findWithDds(name, [&](std::string_view sjisName) -> std::string {
        if (sjisName.empty()) return {};
        std::vector<std::string> candidates;
        addConfinedCandidate(sjisNameToPath(sjisName), modelFolder, candidates, escapes);
        const std::string raw = sjisBytesAsPath(sjisName);
        if (raw != sjisNameToPath(sjisName)) addConfinedCandidate(raw, modelFolder, candidates, escapes);
        for (const std::string& c : candidates) {
            std::string file = resolveIgnoringCase(c);
            if (!file.empty() && insideFolder(file, modelFolder)) return file;
        }
        return {};
    });
    if (pointsOutside) *pointsOutside = found.empty() && escapes;
    return found;
}

std::string findImageFile(std::string_view name, const std::string& modelFolder) {
    return findWithDds(name, [&](std::string_view sjisName) -> std::string {
        if (sjisName.empty()) return {};
        std::vector<std::string> candidates;
        addCandidates(sjisNameToPath(sjisName), modelFolder, candidates);
        const std::string raw = sjisBytesAsPath(sjisName);
        if (raw != sjisNameToPath(sjisName)) addCandidates(raw, modelFolder, candidates);
        for (const std::string& c : candidates) {
            std::string found = resolveIgnoringCase(c);
            if (!found.empty()) return found;
        }
        return {};
    });
}

}  // namespace zt
