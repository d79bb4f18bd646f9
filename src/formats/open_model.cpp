#include "formats/open_model.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "model/messages.h"
#include "base/paths.h"
#include "formats/assimp_reader.h"
#include "formats/dxf_reader.h"
#include "formats/gltf/gltf_reader.h"
#include "base/file_io.h"
#include "formats/lwo_reader.h"
#include "formats/mqo_reader.h"
#include "formats/mx_reader.h"
#include "formats/obj_reader.h"
#include "formats/rok_reader.h"
#include "formats/x/x_file.h"
#include "formats/ztp/ztp.h"
#include "base/encoding.h"
#include "model/library.h"
#include "model/prepare.h"
#include "model/texts.h"

namespace zt {

namespace {

// "ファイル名が指定されていません。"
constexpr char kNoFileName[] =
    "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc"
    "\x82\xb9\x82\xf1\x81" "B";
// "%s を開くことができませんでした。"
constexpr char kCannotOpen[] =
    "%s \x82\xf0\x8aJ\x82\xad\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81" "B";
// "Model3 初期化されていません。"
constexpr char kNotInitialised[] =
    "Model3 \x8f\x89\x8a\xfa\x89\xbb\x82\xb3\x82\xea\x82\xc4\x82\xa2\x82\xdc\x82\xb9\x82\xf1\x81" "B";

const ReaderEntry kReaders[] = {
    {"3ds", readAssimp, readAssimpScene},
    {"dae", readAssimp, readAssimpScene},
    {"dxf", readDxf, readDxfScene},
    {"fbx", readAssimp, readAssimpScene},
    {"glb", readGltf, readGltfScene},
    {"gltf", readGltf, readGltfScene},
    {"lwo", readLwo, readLwoScene},
    {"mqo", readMqo, readMqoScene},
    {"mqoz", readMqo, readMqoScene},  // the reader knows the archive by its signature
    {"mx", readMx, readMxScene},
    {"obj", readObj, readObjScene},
    {"ply", readAssimp, readAssimpScene},
    {"rok", readRok, readRokScene},
    {"stl", readAssimp, readAssimpScene},
    {"x", readX, readXScene},
};

}  // namespace

std::span<const ReaderEntry> foreignReaders() { return kReaders; }

bool readableByExtension(const std::string& path) {
    const std::string ext = extensionOf(path);
    if (equalsIgnoreCase(ext, "ztp")) return true;
    for (const ReaderEntry& e : kReaders)
        if ((e.read || e.scene) && equalsIgnoreCase(ext, e.extension)) return true;
    return false;
}

bool openModelFile(Library& lib, Model3* model, const std::string& path) {
    return openModelFile(lib, model, path, ImportOptions{.simplify = lib.simplifyLargeModels});
}

bool openModelFile(Library& lib, Model3* model, const std::string& path, const ImportOptions& options) {
    lib.report.reset();
    if (path.empty()) {
        showMessage(lib, kNoFileName);
        lib.report.fail(ReadStatus::NoFileName, text::kNoFileName);
        return false;
    }
    // Only a regular file counts as opened: a FIFO, a device or a folder fails here at once.
    int error = 0;
    const int fd = openRegularFile(path, &error);
    if (fd < 0) {
        showFileMessage(lib, formatText(kCannotOpen, kFileNameMark), path);
        if (model) freeSlot(lib.table, model->slot);
        lib.report.failFile(error);
        return false;
    }
    // Bytes 0..2 are the signature; 3..6 the ZTP version word (0 for a shorter file).
    unsigned char head[7] = {};
    size_t got = 0;
    while (got < sizeof head) {
        ssize_t n = ::read(fd, head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    int32_t version = 0;
    if (got == sizeof head)
        version = int32_t(uint32_t(head[3]) | uint32_t(head[4]) << 8 | uint32_t(head[5]) << 16 |
                          uint32_t(head[6]) << 24);
    if (!model) {
        showMessage(lib, kNotInitialised);
        lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
        return false;
    }
    const int slot = model->slot;
    const std::string ext = extensionOf(path);
    bool ok = true;
    for (const ReaderEntry& e : kReaders) {
        if (!equalsIgnoreCase(ext, e.extension)) continue;
        if (e.scene) ok = readSceneFile(lib, slot, path, e.scene, options) && ok;
        else if (e.read) ok = e.read(lib, slot, path) && ok;
    }
    if (equalsIgnoreCase(ext, "ztp")) ok = readZtp(lib, slot, version, path) && ok;

    try {
        buildRestMatrices(lib);
        if (Model3* now = lib.table.model(slot)) {
            bindBones(lib, *now);
            now->slotShort = int16_t(slot);
        }
    } catch (const std::bad_alloc&) {
        freeSlot(lib.table, slot);
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        ok = false;
    }
    if (lib.resetFrameClock) lib.resetFrameClock();
    if (!ok && lib.report.status == ReadStatus::Ok)
        lib.report.fail(ReadStatus::Damaged, text::kReaderFailed);
    return ok;
}

}  // namespace zt
