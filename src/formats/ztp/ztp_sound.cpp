// Model sounds: WAV files named by a model, parsed as RIFF/WAVE and stored (never played).
#include <algorithm>
#include <cstring>

#include "base/byte_cursor.h"
#include "base/file_io.h"
#include "formats/ztp/ztp.h"
#include "base/encoding.h"
#include "model/library.h"

namespace zt {

namespace {

// Sound files larger than this are not read.
constexpr size_t kMaxSoundFileBytes = size_t(256) << 20;

}  // namespace

// Walks the chunks after the RIFF/WAVE header: "fmt" gives the format fields, "data" the
// samples (the walk ends there). No pad byte is skipped between chunks.
void parseWave(std::span<const uint8_t> file, WaveSound& out) {
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 ||
        std::memcmp(file.data() + 8, "WAVE", 4) != 0)
        return;
    size_t pos = 12;
    while (file.size() - pos >= 8) {
        ByteCursor head(file.subspan(pos, 8));
        char id[4];
        head.read(id, 4);
        const uint32_t size = head.u32();
        const size_t start = pos + 8;
        const size_t have = std::min<size_t>(size, file.size() - start);
        if (std::memcmp(id, "fmt", 3) == 0) {
            ByteCursor fmt(file.subspan(start, have));
            fmt.skip(2);  // the format code; always taken as PCM
            out.formatTag = 1;
            out.channels = fmt.u16();
            out.samplesPerSecond = fmt.u32();
            out.averageBytesPerSecond = fmt.u32();
            out.blockAlign = fmt.u16();
            out.bitsPerSample = fmt.u16();
        } else if (std::memcmp(id, "data", 4) == 0) {
            // A data chunk cut short by the end of the file keeps the samples that are there.
            out.data.assign(file.begin() + long(start), file.begin() + long(start + have));
            out.dataSize = uint32_t(have);
            return;
        }
        if (uint64_t(size) > file.size() - start) return;
        pos = start + size;
    }
}

bool loadModelSound(Library& lib, Model3* model, int index, const std::string& name) {
    if (!model || index < 0 || index >= kMaxSounds) return false;
    if (!lib.soundDevice) return true;
    if (model->slot < 0 || model->slot >= kModelSlots) return false;
    auto& entry = lib.sounds.place(model->slot, index);
    entry = std::make_unique<WaveSound>();
    std::vector<uint8_t> file;
    if (readWholeFile(sjisNameToPath(name), file, kMaxSoundFileBytes)) parseWave(file, *entry);
    return true;
}

}  // namespace zt
