#include "formats/mqoz_archive.h"

#include <zip.h>

#include "base/encoding.h"
#include "base/paths.h"
#include "formats/newer_format_texts.h"
#include "model/library.h"

namespace zt {

bool looksLikeZip(std::span<const uint8_t> bytes) {
    return bytes.size() >= 4 && bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

ZipArchive::ZipArchive(std::span<const uint8_t> bytes) : archiveBytes_(bytes.size()) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    if (!source) {
        zip_error_fini(&error);
        status_ = ZipStatus::Damaged;
        return;
    }
    zip_ = zip_open_from_source(source, ZIP_RDONLY, &error);
    if (!zip_) {
        zip_source_free(source);
        status_ = zip_error_code_zip(&error) == ZIP_ER_NOZIP ? ZipStatus::NotAnArchive : ZipStatus::Damaged;
        zip_error_fini(&error);
        return;
    }
    zip_error_fini(&error);
    const zip_int64_t n = zip_get_num_entries(zip_, 0);
    if (n < 0 || uint64_t(n) > kMaxArchiveEntries) {
        status_ = n < 0 ? ZipStatus::Damaged : ZipStatus::TooLarge;
        return;
    }
    names_.reserve(size_t(n));
    for (zip_int64_t i = 0; i < n; ++i) {
        const char* name = zip_get_name(zip_, zip_uint64_t(i), ZIP_FL_ENC_RAW);
        names_.emplace_back(name ? name : "");
    }
    status_ = ZipStatus::Ok;
}

ZipArchive::~ZipArchive() {
    if (zip_) zip_discard(zip_);
}

ZipStatus ZipArchive::extract(size_t i, size_t maxBytes, std::vector<uint8_t>& out) {
    out.clear();
    if (status_ != ZipStatus::Ok || i >= names_.size()) return ZipStatus::Damaged;
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(zip_, i, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) || !(st.valid & ZIP_STAT_COMP_SIZE))
        return ZipStatus::Damaged;
    if ((st.valid & ZIP_STAT_ENCRYPTION_METHOD) && st.encryption_method != ZIP_EM_NONE) return ZipStatus::Encrypted;
    // Sizes as the directory states them; the inflated bytes are never taken past them.
    if (st.size > maxBytes || st.size > kMaxArchiveTotal - taken_) return ZipStatus::TooLarge;
    // The stated compressed size lies inside the archive, so the ratio below bounds what is
    // allocated by the archive's own size.
    if (st.comp_size > archiveBytes_) return ZipStatus::Damaged;
    if (st.size > (uint64_t(1) << 20) && st.size / kMaxInflateRatio > st.comp_size) return ZipStatus::TooLarge;
    zip_file_t* file = zip_fopen_index(zip_, i, 0);
    if (!file) return ZipStatus::Damaged;
    out.resize(size_t(st.size));
    size_t got = 0;
    ZipStatus result = ZipStatus::Ok;
    while (got < out.size()) {
        const zip_int64_t r = zip_fread(file, out.data() + got, out.size() - got);
        if (r <= 0) break;
        got += size_t(r);
    }
    if (got != out.size()) result = ZipStatus::Damaged;
    // One byte more must be the end (the entry is no longer than stated; the checksum is tested
    // at the end).
    uint8_t extra;
    if (result == ZipStatus::Ok && zip_fread(file, &extra, 1) != 0) result = ZipStatus::Damaged;
    zip_fclose(file);
    if (result != ZipStatus::Ok) {
        out.clear();
        return result;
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

// The part of an entry's name after its last '/' or '\\'.
std::string entryFileName(const std::string& name) {
    const size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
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
        byName_.try_emplace(entryFileName(name), i);
        byLowerName_.try_emplace(lowerAscii(entryFileName(name)), i);
    }
}

std::string MqozTextures::find(const std::string& file) {
    // The name as the document writes it, then (for a Shift-JIS document in an archive whose
    // names are UTF-8) as UTF-8; each exactly, then ignoring ASCII case.
    size_t entry = zip_.entryCount();
    for (const std::string& name : {file, sjisToUtf8(file)}) {
        if (auto it = byName_.find(name); it != byName_.end()) entry = it->second;
        else if (auto lower = byLowerName_.find(lowerAscii(name)); lower != byLowerName_.end()) entry = lower->second;
        if (entry < zip_.entryCount()) break;
    }
    if (entry >= zip_.entryCount()) return {};
    std::vector<uint8_t> image;
    // An entry past the bounds is not taken: the loader then looks beside the archive, and a
    // texture found nowhere is reported as missing.
    if (zip_.extract(entry, kMaxStagedTexture, image) != ZipStatus::Ok) return {};
    return stage_.put(image, file);
}

bool parseMqoz(Library& lib, Model3& m, std::span<const uint8_t> bytes, const std::string& path) {
    m.fileName.assign(pathToSjis(path));
    ZipArchive zip(bytes);
    if (zip.status() != ZipStatus::Ok) {
        lib.report.fail(zip.status() == ZipStatus::TooLarge ? ReadStatus::TooLarge : ReadStatus::Damaged,
                        zipReason(zip.status()));
        return false;
    }
    size_t document = zip.entryCount();
    for (size_t i = 0; i < zip.entryCount() && document == zip.entryCount(); ++i) {
        const std::string file = entryFileName(zip.entryName(i));
        if (equalsIgnoreCase(extensionOf(file), "mqo") && zip.entryName(i).rfind("__MACOSX/", 0) != 0) document = i;
    }
    if (document == zip.entryCount()) {
        lib.report.fail(ReadStatus::Damaged, text::kZipNoDocument);
        return false;
    }
    std::vector<uint8_t> text;
    if (const ZipStatus s = zip.extract(document, kMaxArchivedDocument, text); s != ZipStatus::Ok) {
        lib.report.fail(s == ZipStatus::TooLarge ? ReadStatus::TooLarge : ReadStatus::Damaged, zipReason(s));
        return false;
    }
    MqozTextures textures(zip);
    return parseMqoDocument(lib, m, text, path, &textures);
}

}  // namespace zt
