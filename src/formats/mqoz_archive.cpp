#include "formats/mqoz_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "base/encoding.h"
#include "base/paths.h"
#include "base/text_catalogue.h"
#include "model/library.h"

namespace zt {

bool looksLikeZip(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

namespace {

uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le32(p + 4)) << 32; }

uint32_t crcOf(const std::vector<uint8_t>& bytes) {
    uLong crc = crc32(0, nullptr, 0);
    for (size_t at = 0; at < bytes.size();) {
        const uInt n = uInt(std::min<size_t>(bytes.size() - at, size_t(1) << 30));
        crc = crc32(crc, bytes.data() + at, n);
        at += n;
    }
    return uint32_t(crc);
}

constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kEnd64Signature = 0x06064b50;
constexpr uint32_t kEnd64LocatorSignature = 0x07064b50;

}  // namespace

// The central directory, found through the end record (the last one in the file's final
// 64 KB + 22 bytes), with the zip64 end record where a field of it overflows. Every offset and
// length is checked against the bytes before it is followed.
ZipArchive::ZipArchive(std::span<const uint8_t> bytes) : bytes_(bytes), archiveBytes_(bytes.size()) {
    const uint8_t* b = bytes.data();
    const size_t n = bytes.size();
    if (n < 22) return;
    size_t end = n - 22 + 1;
    const size_t lowest = n - 22 > 65535 ? n - 22 - 65535 : 0;
    for (size_t at = n - 22 + 1; at-- > lowest;) {
        if (le32(b + at) == kEndSignature) {
            end = at;
            break;
        }
    }
    if (end > n - 22) return;  // no end record: not an archive
    status_ = ZipStatus::Damaged;
    if (le16(b + end + 4) != 0 || le16(b + end + 6) != 0) return;  // split over several disks
    uint64_t entries = le16(b + end + 10);
    uint64_t directorySize = le32(b + end + 12);
    uint64_t directoryAt = le32(b + end + 16);
    if (entries == 0xFFFF || directorySize == 0xFFFFFFFF || directoryAt == 0xFFFFFFFF) {
        if (end < 20 || le32(b + end - 20) != kEnd64LocatorSignature) return;
        const uint64_t record = le64(b + end - 12);
        if (record > n || n - record < 56 || le32(b + record) != kEnd64Signature) return;
        entries = le64(b + record + 32);
        directorySize = le64(b + record + 40);
        directoryAt = le64(b + record + 48);
    }
    if (entries > kMaxArchiveEntries) {
        status_ = ZipStatus::TooLarge;
        return;
    }
    if (directoryAt > n || directorySize > n - directoryAt) return;
    entries_.reserve(size_t(entries));
    size_t at = size_t(directoryAt);
    const size_t directoryEnd = size_t(directoryAt + directorySize);
    for (uint64_t i = 0; i < entries; ++i) {
        if (directoryEnd - at < 46 || le32(b + at) != kCentralSignature) return;
        Entry e;
        e.flags = le16(b + at + 8);
        e.method = le16(b + at + 10);
        e.crc = le32(b + at + 16);
        e.compressedSize = le32(b + at + 20);
        e.size = le32(b + at + 24);
        const size_t nameLength = le16(b + at + 28), extraLength = le16(b + at + 30),
                     commentLength = le16(b + at + 32);
        e.localAt = le32(b + at + 42);
        if (directoryEnd - at - 46 < nameLength + extraLength + commentLength) return;
        const uint8_t* name = b + at + 46;
        // Sizes and offset that overflow 32 bits stand in the zip64 extra field, in this order.
        for (size_t x = 0; x + 4 <= extraLength;) {
            const uint8_t* field = name + nameLength + x;
            const size_t length = le16(field + 2);
            if (extraLength - x - 4 < length) return;
            if (le16(field) == 0x0001) {
                size_t f = 4;
                for (uint64_t* value : {&e.size, &e.compressedSize, &e.localAt}) {
                    if (*value != 0xFFFFFFFF) continue;
                    if (length + 4 - f < 8) return;
                    *value = le64(field + f);
                    f += 8;
                }
            }
            x += 4 + length;
        }
        entries_.push_back(e);
        names_.emplace_back(reinterpret_cast<const char*>(name), nameLength);
        at += 46 + nameLength + extraLength + commentLength;
    }
    status_ = ZipStatus::Ok;
}

ZipArchive::~ZipArchive() = default;

ZipStatus ZipArchive::extract(size_t i, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    if (status_ != ZipStatus::Ok || i >= names_.size()) return ZipStatus::Damaged;
    const Entry& e = entries_[i];
    if (e.flags & 0x41) return ZipStatus::Encrypted;  // traditional or strong encryption
    // Sizes as the directory states them; the inflated bytes are never taken past them.
    if (e.size > maxBytes || e.size > kMaxArchiveTotal - taken_) return ZipStatus::TooLarge;
    // The stated compressed size lies inside the archive, so the ratio below bounds what is
    // allocated by the archive's own size.
    if (e.compressedSize > archiveBytes_) return ZipStatus::Damaged;
    if (e.size > (uint64_t(1) << 20) && e.size / kMaxInflateRatio > e.compressedSize) return ZipStatus::TooLarge;
    const uint8_t* b = bytes_.data();
    const size_t n = bytes_.size();
    if (e.localAt > n || n - e.localAt < 30 || le32(b + e.localAt) != kLocalSignature) return ZipStatus::Damaged;
    const size_t dataAt = size_t(e.localAt) + 30 + le16(b + e.localAt + 26) + le16(b + e.localAt + 28);
    if (dataAt > n || n - dataAt < e.compressedSize) return ZipStatus::Damaged;
    const uint8_t* data = b + dataAt;
    out.resize(size_t(e.size));
    bool whole = false;
    if (e.method == 0) {
        whole = e.compressedSize == e.size;
        if (whole && e.size > 0) std::memcpy(out.data(), data, size_t(e.size));
    } else if (e.method == 8) {
        // Raw deflate of exactly the stated size: more output than that is a damaged entry.
        z_stream z{};
        if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
            out.clear();
            return ZipStatus::Damaged;
        }
        z.next_in = const_cast<uint8_t*>(data);
        size_t inputLeft = size_t(e.compressedSize), done = 0;
        uint8_t extra = 0;
        int r = Z_OK;
        for (;;) {
            if (z.avail_in == 0 && inputLeft > 0) {
                z.avail_in = uInt(std::min<size_t>(inputLeft, size_t(1) << 30));
                inputLeft -= z.avail_in;
            }
            const bool full = done == out.size();
            z.next_out = full ? &extra : out.data() + done;
            z.avail_out = full ? 1 : uInt(std::min<size_t>(out.size() - done, size_t(1) << 30));
            const uInt room = z.avail_out;
            r = inflate(&z, Z_NO_FLUSH);
            const size_t produced = room - z.avail_out;
            if (full && produced > 0) {
                r = Z_DATA_ERROR;
                break;
            }
            done += produced;
            if (r != Z_OK) break;  // the end, damage, or no progress (the input ran out)
        }
        inflateEnd(&z);
        whole = r == Z_STREAM_END && done == out.size();
    }
    // Unknown methods and a checksum that does not match are damage too.
    if (!whole || crcOf(out) != e.crc) {
        out.clear();
        return ZipStatus::Damaged;
    }
    taken_ += out.size();
    return ZipStatus::Ok;
}

namespace {

std::string lowerAscii(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return s;
}

// The part of an entry's name after its last '/' or '\\'. A name not flagged UTF-8 is taken
// as Shift-JIS, whose second bytes may be 0x5C.
std::string entryFileName(const std::string& name, bool utf8) {
    size_t start = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        const uint8_t c = uint8_t(name[i]);
        if (!utf8 && ((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC))) {
            ++i;
            continue;
        }
        if (c == '/' || c == '\\') start = i + 1;
    }
    return name.substr(std::min(start, name.size()));
}

const char* zipReason(ZipStatus s) {
    switch (s) {
        case ZipStatus::Ok: return "";
        case ZipStatus::NotAnArchive: return text::kZipNotArchive;
        case ZipStatus::Damaged: return text::kZipDamaged;
        case ZipStatus::TooLarge: return text::kZipTooLarge;
        case ZipStatus::Encrypted: return text::kZipEncrypted;
    }
    return "";
}

}  // namespace

MqozTextures::MqozTextures(ZipArchive& zip) : zip_(zip) {
    for (size_t i = 0; i < zip.entryCount(); ++i) {
        const std::string& name = zip.entryName(i);
        if (name.empty() || name.back() == '/') continue;
        const std::string file = entryFileName(name, zip.entryNameIsUtf8(i));
        byName_.try_emplace(file, i);
        byLowerName_.try_emplace(lowerAscii(file), i);
    }
}

bool MqozTextures::take(const std::string& file, std::vector<uint8_t>& image, std::string& refusal) {
    // The name as the document writes it, then (for a Shift-JIS document in an archive whose
    // names are UTF-8) as UTF-8; each exactly, then ignoring ASCII case.
    size_t entry = zip_.entryCount();
    for (const std::string& name : {file, sjisToUtf8(file)}) {
        if (auto it = byName_.find(name); it != byName_.end()) entry = it->second;
        else if (auto lower = byLowerName_.find(lowerAscii(name)); lower != byLowerName_.end()) entry = lower->second;
        if (entry < zip_.entryCount()) break;
    }
    if (entry >= zip_.entryCount()) return false;
    // An entry past the bounds is not taken: the loader then looks beside the archive, and a
    // texture found nowhere is reported as missing, or, for an encrypted entry, as refused for
    // that. An empty entry is no image either.
    const ZipStatus status = zip_.extract(entry, kMaxArchivedTexture, image);
    if (status != ZipStatus::Ok || image.empty()) {
        image.clear();
        if (status == ZipStatus::Encrypted) refusal = text::kImageEncrypted;
        return false;
    }
    return true;
}

bool readMqozScene(std::span<const uint8_t> bytes, const std::string& path, Scene& scene, ReadReport& report) {
    ZipArchive zip(bytes);
    if (zip.status() != ZipStatus::Ok) {
        report.fail(zip.status() == ZipStatus::TooLarge ? ReadStatus::TooLarge : ReadStatus::Damaged,
                    zipReason(zip.status()));
        return false;
    }
    size_t document = zip.entryCount();
    for (size_t i = 0; i < zip.entryCount() && document == zip.entryCount(); ++i) {
        const std::string file = entryFileName(zip.entryName(i), zip.entryNameIsUtf8(i));
        if (equalsIgnoreCase(extensionOf(file), "mqo") && zip.entryName(i).rfind("__MACOSX/", 0) != 0) document = i;
    }
    if (document == zip.entryCount()) {
        report.fail(ReadStatus::Damaged, text::kZipNoDocument);
        return false;
    }
    std::vector<uint8_t> text;
    if (const ZipStatus s = zip.extract(document, kMaxArchivedDocument, text); s != ZipStatus::Ok) {
        report.fail(s == ZipStatus::TooLarge ? ReadStatus::TooLarge : ReadStatus::Damaged, zipReason(s));
        return false;
    }
    MqozTextures textures(zip);
    return readMqoDocument(text, path, scene, report, &textures);
}

}  // namespace zt
