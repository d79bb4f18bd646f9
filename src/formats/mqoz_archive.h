// .mqoz: a zip archive holding one Metasequoia document, perhaps with its .mqx, a thumbnail
// and its textures. The archive is read from memory (stored and deflated entries, zip64
// included, inflated by zlib); every entry taken from it is bounded in size and in its ratio
// to the compressed bytes, so no archive can make the reader allocate without bound.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "formats/mqo_reader.h"

namespace zt {

struct Library;
struct Model3;

// Largest document and largest texture taken from an archive, all entries taken together, and
// the most an entry past 1 MB may grow over its compressed bytes.
inline constexpr size_t kMaxArchivedDocument = size_t(256) << 20;
inline constexpr size_t kMaxArchivedTexture = size_t(64) << 20;
inline constexpr size_t kMaxArchiveTotal = size_t(512) << 20;
inline constexpr uint64_t kMaxInflateRatio = 200;
inline constexpr size_t kMaxArchiveEntries = 10000;

enum class ZipStatus { Ok, NotAnArchive, Damaged, TooLarge, Encrypted };

// A zip archive over bytes the caller keeps alive.
class ZipArchive {
public:
    explicit ZipArchive(std::span<const uint8_t> bytes);
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    ZipStatus status() const { return status_; }
    size_t entryCount() const { return names_.size(); }
    // The entry's name as the archive stores its bytes.
    const std::string& entryName(size_t i) const { return names_[i]; }
    // The archive flags the entry's name as UTF-8 (else it is the writer's code page).
    bool entryNameIsUtf8(size_t i) const { return (entries_[i].flags & 0x800) != 0; }
    // The entry's bytes: at most `maxBytes`, within the inflate ratio and the archive's total.
    ZipStatus extract(size_t i, size_t maxBytes, std::vector<uint8_t>& out);

private:
    struct Entry {
        uint16_t flags = 0, method = 0;
        uint32_t crc = 0;
        uint64_t compressedSize = 0, size = 0, localAt = 0;
    };
    std::span<const uint8_t> bytes_;
    ZipStatus status_ = ZipStatus::NotAnArchive;
    std::vector<Entry> entries_;
    std::vector<std::string> names_;
    size_t taken_ = 0;
    size_t archiveBytes_ = 0;
};

// The textures of an archive's document: entries of the same file name (ASCII case ignored),
// taken from the archive into memory.
class MqozTextures final : public MqoTextureSource {
public:
    explicit MqozTextures(ZipArchive& zip);
    bool take(const std::string& file, std::vector<uint8_t>& bytes, std::string& refusal) override;

private:
    ZipArchive& zip_;
    std::map<std::string, size_t> byName_, byLowerName_;
};

// A local file header's signature at the start.
bool looksLikeZip(std::span<const uint8_t> bytes);

// An .mqoz into a scene: the first .mqo entry is the document; its textures are the bytes of
// the archive's entries of the same file name (ASCII case ignored), else looked for beside the
// archive. Nothing is written to disk.
bool readMqozScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report);

}  // namespace zt
