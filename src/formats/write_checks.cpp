/*
 * Works out what a save would drop and puts the texture images the saved model names within its
 * reach. Both jobs first find the groups that polygon faces use, so unused groups cause no warning
 * and no copy. Warnings and notes gather in lib.saveReport, and a texture that fails is reported
 * while the others go on. For textures, images embedded in the model's file are written first,
 * then the rest are looked up from the model's folder and copied. File identity is taken from
 * device and inode, so two spellings of one path count as the same file.
 */
#include "formats/write_checks.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "base/encoding.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "formats/export_scene.h"
#include "image/texture_file.h"
#include "model/library.h"
#include "model/messages.h"
#include "base/text_catalogue.h"

namespace zt {

namespace {

// Bounds the record's own count by the faces really held: a count of 10 with 8 faces gives 8, a
// negative one gives 0. Loops that use it can index m.faces without a further check.
int usedFaceCount(const Model3& m) { return std::clamp<int>(m.faceCount, 0, int(m.faces.size())); }

// Groups that some face of kind 1 uses.
std::vector<bool> groupsInUse(const Model3& m) {
    // Sized to kMaxGroups, not to groupCount, so callers may index it with any group number below
    // kMaxGroups. A face whose group lies outside that range marks nothing.
    std::vector<bool> used(kMaxGroups, false);
    for (int f = 0; f < usedFaceCount(m); ++f) {
        const Face& face = m.faces[size_t(f)];
        if (face.kind == kFacePolygon && face.group >= 0 && face.group < kMaxGroups) used[size_t(face.group)] = true;
    }
    return used;
}

// Compares colour values, not indices: two corners naming different entries that hold the same
// colour do not differ. Testing each corner against the first is enough, since one mismatch
// already means the face has more than one colour.
bool cornerColoursDiffer(const Model3& m) {
    // An index past the colour table reads as a default Colour4, so a damaged corner cannot read
    // outside the table.
    auto colour = [&m](uint16_t i) { return i < m.colours.size() ? m.colours[i] : Colour4{}; };
    for (int f = 0; f < usedFaceCount(m); ++f) {
        const Face& face = m.faces[size_t(f)];
        const Colour4 c0 = colour(face.corners[0].colour);
        for (int k = 1; k < std::min<int>(face.cornerCount, kMaxCorners); ++k) {
            const Colour4 c = colour(face.corners[size_t(k)].colour);
            if (c.r != c0.r || c.g != c0.g || c.b != c0.b || c.a != c0.a) return true;
        }
    }
    return false;
}

// `exists` starts false and sameFile asks for it on both sides, so two missing files never count
// as the same one.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool exists = false;
};
FileId fileId(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0) return {};
    return {st.st_dev, st.st_ino, true};
}
bool sameFile(const FileId& a, const FileId& b) {
    return a.exists && b.exists && a.device == b.device && a.inode == b.inode;
}

// Makes the folders of `path` below `root` (which exists).
bool makeFoldersBelow(const std::string& root, const std::string& path) {
    const std::string folder = folderOf(path);
    // A folder no longer than the root has nothing below it to make.
    if (folder.empty() || folder.size() <= root.size()) return true;
    // Makes one level at a time, as mkdir needs the parent to be there. With root "/a" and folder
    // "/a/b/c" it makes "/a/b", then "/a/b/c". An empty root starts at 1, so the leading slash of
    // an absolute path is not taken as a folder of its own.
    for (size_t at = root.empty() ? 1 : root.size() + 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        // EEXIST is no failure: the folder may be from before, or another save may have made it a
        // moment ago.
        if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// Looks for a path component that is exactly "..": "/../a.bmp" is caught at its second component,
// after the empty one before the slash, while "a..b/c.bmp" passes. Callers hand over the part
// after the saved folder, so a match means the name climbs out of a folder on its way.
bool leavesFolder(const std::string& relative) {
    size_t start = 0;
    while (start <= relative.size()) {
        size_t slash = relative.find('/', start);
        if (slash == std::string::npos) slash = relative.size();
        if (relative.compare(start, slash - start, "..") == 0 && slash - start == 2) return true;
        start = slash + 1;
    }
    return false;
}

std::string sjisPath(const std::string& path) { return pathToSjis(path); }

}  // namespace

// Marks entries first and lists them afterwards, so a texture shared by several groups comes out
// once and the result is in rising order. Entry 0 stands for no texture and is left out, as are
// entries of another kind and those without a name.
std::vector<int> usedTextures(const Model3& m) {
    const std::vector<bool> groups = groupsInUse(m);
    std::vector<bool> seen(kMaxTextures, false);
    for (int g = 0; g < std::clamp(m.groupCount, 0, kMaxGroups); ++g) {
        const int t = m.groups[size_t(g)].texture;
        if (groups[size_t(g)] && t > 0 && t < kMaxTextures && m.textures[size_t(t)].kind == kTextureFile &&
            !m.textures[size_t(t)].name.empty())
            seen[size_t(t)] = true;
    }
    std::vector<int> out;
    for (int t = 1; t < kMaxTextures; ++t)
        if (seen[size_t(t)]) out.push_back(t);
    return out;
}

void reportLosses(Library& lib, const Model3& m, const FormatKeeps& keeps) {
    WriteReport& report = lib.saveReport;
    if (!keeps.bones && modelHasSkeleton(m)) {
        // The motion count picks the message: bones without any animated motion get the text that
        // speaks of bones alone.
        const int bones = std::clamp(m.boneCount, 0, kMaxBones), motions = animatedMotionCount(m);
        report.warn(motions ? formatText(report.text(text::kLosesBones), report.text(keeps.name), bones, motions)
                            : formatText(report.text(text::kLosesBonesOnly), report.text(keeps.name), bones));
    }
    if (!keeps.sounds) {
        int sounds = 0;
        for (int s = 0; s < std::clamp(m.soundCount, 0, kMaxSounds); ++s) {
            // A new record's one entry is the placeholder "none".
            const Name& n = m.soundNames[size_t(s)];
            sounds += !n.empty() && n.view() != text::kNoSound;
        }
        if (sounds) report.warn(formatText(report.text(text::kLosesSounds), report.text(keeps.name), sounds));
    }
    // A face with one colour on all its corners survives in a format that keeps a colour per face,
    // so the warning needs a face whose corners really differ, and vertex colours switched on.
    if (!keeps.vertexColours && m.useVertexColours == 1 && cornerColoursDiffer(m))
        report.warn(formatText(report.text(text::kLosesVertexColours), report.text(keeps.name)));
    const std::vector<bool> groups = groupsInUse(m);
    int mirrored = 0, doubleSided = 0, curves = 0, pointsAndLines = 0;
    for (int g = 0; g < std::clamp(m.groupCount, 0, kMaxGroups); ++g) {
        const Group& group = m.groups[size_t(g)];
        // Hidden groups and groups without polygon faces are left out, so the numbers in the
        // warnings cover only groups that would show.
        if (!groups[size_t(g)] || group.shading == kShadingHidden) continue;
        mirrored += group.mirrorX == 1;
        doubleSided += group.doubleSided == 1;
        curves += group.shading == kShadingCurved;
        pointsAndLines += group.shading == kShadingPoints || group.shading == kShadingWireframe;
    }
    // Every format but ZTP draws curved patches as the polygons they are made of.
    if (curves) report.warn(formatText(report.text(text::kCurvesAsPolygons), report.text(keeps.name), curves));
    if (pointsAndLines && !keeps.pointsAndLines)
        report.warn(formatText(report.text(text::kDrawModesAsFaces), report.text(keeps.name), pointsAndLines));
    // FormatKeeps has no setting for the shell, so each format that reports its losses here warns
    // of it.
    if (m.shellEnabled == 1) report.warn(formatText(report.text(text::kLosesShell), report.text(keeps.name)));
    if (mirrored && keeps.mirror == SettingKept::asGeometry)
        report.warn(formatText(report.text(text::kMirroredAsGeometry), report.text(keeps.name), mirrored));
    if (doubleSided && keeps.doubleSided == SettingKept::asGeometry)
        report.warn(formatText(report.text(text::kDoubleSidedAsGeometry), report.text(keeps.name), doubleSided));
    if (doubleSided && keeps.doubleSided == SettingKept::lost)
        report.warn(formatText(report.text(text::kLosesDoubleSided), report.text(keeps.name), doubleSided));
}

bool writeTextureBeside(Library& lib, const std::string& path, std::span<const uint8_t> bytes,
                        const std::string& sjisTexture, bool copied) {
    // True, with a warning, when the file at `path` differs from `bytes` or cannot be read; false
    // when the contents match, in which case the texture counts as written and nothing is touched.
    auto inTheWay = [&] {
        std::vector<uint8_t> there;
        if (readWholeFile(path, there, bytes.size() + 1) && there.size() == bytes.size() &&
            std::equal(there.begin(), there.end(), bytes.begin()))
            return false;
        lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureInTheWay), sjisPath(path).c_str(), sjisTexture.c_str()));
        return true;
    };
    if (fileId(path).exists) return !inTheWay();
    // Written under a name of its own, then linked in place only where nothing is: another
    // save of the same batch writing the same name at the same time never replaces it.
    static std::atomic<unsigned> serial{0};
    // The process id keeps two running programs apart and the counter keeps threads of one program
    // apart. The temporary file lies in the target's own folder because a hard link cannot cross
    // file systems.
    const std::string temporary =
        joinPath(folderOf(path), ".zt-texture-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
    bool placed = false;
    if (writeFileAtomic(temporary, bytes)) {
        // link() fails with EEXIST when the name is taken, so testing and placing are one step; a
        // rename would replace the other file without a word.
        placed = ::link(temporary.c_str(), path.c_str()) == 0;
        // Kept before unlink(), which may set errno itself. The EEXIST case below depends on the
        // value from link().
        const int why = errno;
        ::unlink(temporary.c_str());
        if (!placed && why == EEXIST) return !inTheWay();
        // A file system without hard links: put it there unless something came meanwhile.
        if (!placed && !fileId(path).exists) placed = writeFileAtomic(path, bytes);
    }
    if (!placed) {
        lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureCannotWrite), sjisTexture.c_str(), sjisPath(path).c_str()));
        return false;
    }
    lib.saveReport.note(
        formatText(copied ? text::kTextureCopied : text::kTextureWritten, sjisTexture.c_str(), sjisPath(path).c_str()));
    return true;
}

void bringTexturesBeside(Library& lib, const Model3& m, const std::string& savedPath, bool fileNameOnly) {
    const std::string modelFolder = folderOf(sjisNameToPath(m.fileName.view()));
    const std::string savedFolder = folderOf(savedPath);
    // Images the model's file embeds are written beside the saved file under their names.
    std::vector<std::string> embedded;
    // The slot's embedded images count only if they were read from the file this model names;
    // images left from another model in the same slot are passed over.
    if (m.slot >= 0 && m.slot < kModelSlots && lib.embeddedImages[size_t(m.slot)].modelFile == m.fileName.view()) {
        const auto& images = lib.embeddedImages[size_t(m.slot)].images;
        for (const int t : usedTextures(m)) {
            const std::string name(m.textures[size_t(t)].name.view());
            auto it = std::find_if(images.begin(), images.end(), [&](const auto& e) { return e.first == name; });
            if (it == images.end()) continue;
            // Noted before the write is tried, so the second loop leaves this texture alone even
            // when the write fails. This loop also runs before the same-folder return below,
            // because an embedded image has no file on disk yet.
            embedded.push_back(name);
            const std::string reached = findImageFileIn(name, savedFolder);
            const std::string place = imageFilePlaceIn(name, savedFolder);
            const size_t folderLength = savedFolder.empty() ? 0 : savedFolder.size();
            // The place must lie below the saved folder. One that is no longer than the folder
            // names no file in it, and one with a ".." component could lead out of it.
            if (place.size() <= folderLength || leavesFolder(place.substr(folderLength))) {
                lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureOutside), name.c_str()));
                continue;
            }
            const std::string target = reached.empty() ? place : reached;
            if (!makeFoldersBelow(savedFolder, target)) {
                lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureCannotWrite), name.c_str(), sjisPath(target).c_str()));
                continue;
            }
            writeTextureBeside(lib, target, it->second, name, false);
        }
    }
    // An empty folder means the current one, and stat() needs "." to find it.
    const FileId from = fileId(modelFolder.empty() ? "." : modelFolder);
    const FileId to = fileId(savedFolder.empty() ? "." : savedFolder);
    // In the same folder the stored names still lead to the same images. With fileNameOnly they
    // may not: a texture stored as "tex/a.bmp" is named "a.bmp" in the saved file and has to be
    // copied up beside it.
    if (sameFile(from, to) && !fileNameOnly) return;
    for (const int t : usedTextures(m)) {
        const std::string given(m.textures[size_t(t)].name.view());
        if (std::find(embedded.begin(), embedded.end(), given) != embedded.end()) continue;
        const std::string source = findImageFile(given, modelFolder);
        const std::string name = fileNameOnly ? std::string(sjisFileNameOf(given)) : given;
        if (source.empty()) {
            lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureNotCopied), name.c_str()));
            continue;
        }
        // Already reached from the saved file's folder: nothing to do.
        const std::string reached = findImageFileIn(name, savedFolder);
        // If nothing was reached, its FileId does not exist, the comparison is false and the copy
        // goes ahead.
        if (sameFile(fileId(reached), fileId(source))) continue;
        const std::string place = imageFilePlaceIn(name, savedFolder);
        const size_t folderLength = savedFolder.empty() ? 0 : savedFolder.size();
        if (place.size() <= folderLength || leavesFolder(place.substr(folderLength))) {
            lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureOutside), name.c_str()));
            continue;
        }
        std::vector<uint8_t> bytes;
        if (!readWholeFile(source, bytes)) {
            lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureNotCopied), name.c_str()));
            continue;
        }
        // A file already there under another letter case is the one the saved file finds.
        const std::string target = reached.empty() ? place : reached;
        if (!makeFoldersBelow(savedFolder, target)) {
            lib.saveReport.warn(formatText(lib.saveReport.text(text::kTextureCannotWrite), name.c_str(), sjisPath(target).c_str()));
            continue;
        }
        writeTextureBeside(lib, target, bytes, name, true);
    }
}

}  // namespace zt
