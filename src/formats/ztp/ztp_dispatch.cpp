// The ZTP version dispatch and the steps that follow every successful read.
#include <cerrno>
#include <new>

#include "base/encoding.h"
#include "model/messages.h"
#include "base/file_io.h"
#include "formats/ztp/ztp.h"
#include "base/text_catalogue.h"
#include "image/image_pool.h"
#include "model/library.h"
#include "model/prepare.h"

namespace zt {

namespace {

using VersionReader = bool (*)(Library&, Model3&, const std::string&);

struct VersionRow {
    int32_t version;
    VersionReader read;
};

const VersionRow kReaders[] = {
    {2000080, readZtp2000080}, {2001010, readZtp2001010}, {2001050, readZtp2001010},
    {2001060, readZtp2001060}, {2002000, readZtp2002000}, {2002020, readZtp2002020},
    {2002100, readZtp2002100}, {2003030, readZtp2003030}, {2004002, readZtp2004002},
    {2005000, readZtp2005000},
};

VersionReader readerFor(int32_t version) {
    for (const VersionRow& r : kReaders)
        if (r.version == version) return r.read;
    return nullptr;
}

// Refuses the versions without a reader; true when the version is to be read.
bool acceptVersion(Library& lib, int32_t version, const std::string& path) {
    // The name goes in as the file system spells it (showFileMessage).
    const char* p = kFileNameMark;
    if (version <= 2000079) {
        showFileMessage(lib, formatText(localText(text::kZtpTooOld, messageLanguage(lib)), p), path);
        lib.report.fail(ReadStatus::UnsupportedVersion, text::kZtpReasonTooOld);
        return false;
    }
    if (version == 2004000 || version == 2004001) {
        showFileMessage(lib, formatText(localText(text::kZtpDevelopment, messageLanguage(lib)), p, version * 0.001), path);
        lib.report.fail(ReadStatus::UnsupportedVersion, text::kZtpReasonDevelopment);
        return false;
    }
    if (version >= 2005001) {
        showFileMessage(lib, formatText(localText(text::kZtpTooNew, messageLanguage(lib)), p), path);
        lib.report.fail(ReadStatus::UnsupportedVersion, text::kZtpReasonTooNew);
        return false;
    }
    if (!readerFor(version)) {
        // A number between the known versions comes only from a damaged or foreign file.
        showFileMessage(lib, formatText(localText(text::kZtpNoReader, messageLanguage(lib)), p, version * 0.001), path);
        lib.report.fail(ReadStatus::UnsupportedVersion, text::kZtpReasonNoReader);
        return false;
    }
    return true;
}

void finishRead(Library& lib, Model3& m, int32_t version, const std::string& path) {
    m.fileName.assign(pathToSjis(path));
    m.drawMode = kDrawSolid;
    prepareNormals(lib, m);
    for (int32_t i = 0; i < m.textureCount && i < kMaxTextures; ++i) {
        const TextureEntry& t = m.textures[size_t(i)];
        if (t.kind == kTextureFile) registerModelTexture(lib, m.slot, i, std::string(t.name.view()));
    }
    m.deformEnabled = 1;
    if (version <= 2002020)
        for (Group& g : m.groups) g.auxByte = kAuxByteImported;
    m.recomputeNormals = 1;
    for (int32_t i = 1; i < m.soundCount && i < kMaxSounds; ++i)
        loadModelSound(lib, &m, i, std::string(m.soundNames[size_t(i)].view()));
}

// `bytes` null: the version's reader reads `path`.
bool dispatch(Library& lib, int slot, int32_t version, const std::string& path,
              const std::span<const uint8_t>* bytes) {
    lib.report.reset();
    Model3* m = resetSlot(lib.table, slot, SlotCapacity::grown);
    if (!acceptVersion(lib, version, path)) return false;
    if (!m) {
        lib.report.fail(ReadStatus::NoRecord, text::kNoRecordInSlot);
        return false;
    }
    const bool read = bytes ? parseZtp(lib, *m, version, *bytes, path)
                            : readerFor(version)(lib, *m, path);
    // A file that could not be read at all leaves the fresh record and is not a success.
    if (!read) return false;
    finishRead(lib, *m, version, path);
    return true;
}

// Memory running out fails this one file: its slot is emptied and the caller goes on.
bool guardedDispatch(Library& lib, int slot, int32_t version, const std::string& path,
                     const std::span<const uint8_t>* bytes) {
    try {
        return dispatch(lib, slot, version, path, bytes);
    } catch (const std::bad_alloc&) {
        freeSlot(lib.table, slot);
        lib.report.reset();
        lib.report.failFile(ENOMEM);
        return false;
    }
}

}  // namespace

bool readZtp(Library& lib, int slot, int32_t version, const std::string& path) {
    return guardedDispatch(lib, slot, version, path, nullptr);
}

bool readZtpFromBytes(Library& lib, int slot, std::span<const uint8_t> bytes,
                      const std::string& path) {
    int32_t version = 0;
    if (bytes.size() >= 7)
        version = int32_t(uint32_t(bytes[3]) | uint32_t(bytes[4]) << 8 |
                          uint32_t(bytes[5]) << 16 | uint32_t(bytes[6]) << 24);
    return guardedDispatch(lib, slot, version, path, &bytes);
}

}  // namespace zt
