// The model side's state: the model table, its one-shot flag, sounds, images, scratch tables,
// and the hooks to the desktop. One object per world, so each test builds a fresh one.
#pragma once

#include <functional>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/desktop.h"
#include "model/image_pool.h"
#include "model/animation.h"
#include "model/model_sounds.h"
#include "model/model_table.h"
#include "model/prepare.h"
#include "model/read_report.h"
#include "model/texture_device.h"
#include "model/write_report.h"

namespace zt {

struct FormatState;  // formats/format_state.h

struct Library {
    ModelTable table;
    ModelSounds sounds;
    ImagePool images;
    PrepareScratch prepare;
    AnimationScratch animation;

    // Whether a sound device exists; without one model sounds are not loaded.
    bool soundDevice = false;
    // Set by the main loop: true on the last logic step of a batch (pose updates run then).
    bool lastStep = true;
    bool isLastStep() const { return lastStep; }

    // Where textures are made; none: as memory textures (RGBA buffers), which every graphics
    // device draws, so models can be loaded before any window exists.
    TextureDevice* textureDevice = nullptr;
    MemoryTextureDevice memoryTextures;

    // How textures load: only their sizes from the image headers, with no texels (ztpconv
    // info); only from the model's folder and below (models from elsewhere: the thumbnailer,
    // ztpconv --confined).
    bool textureSizesOnly = false;
    bool confineTextures = false;
    // The texel memory each model's textures may take.
    int64_t textureBudget = kModelTextureBudget;

    // Where showMessage goes; none: messages are dropped.
    Desktop* desktop = nullptr;
    // Called after every modal message box and after a load (the main loop's frame clock).
    std::function<void()> resetFrameClock;

    // Outcome of the last read.
    ReadReport report;
    // Whether a model larger than the record is simplified to fit (false: its first faces are
    // kept, as `ztpconv --no-simplify` asks).
    bool simplifyLargeModels = true;
    // What the last save could not keep (reset by saveModelFile).
    WriteReport saveReport;

    // Images the files of the slots' models embed (glTF, FBX), for saves that write each
    // texture beside the saved file: by texture name (Shift-JIS), the image file's bytes, kept
    // while the slot holds the model read from `modelFile`.
    struct EmbeddedImages {
        std::string modelFile;
        std::vector<std::pair<std::string, std::vector<uint8_t>>> images;
    };
    std::array<EmbeddedImages, kModelSlots> embeddedImages;

    // What the readers and writers of formats/ keep between calls; made there on first use
    // (formatState).
    std::shared_ptr<FormatState> formats;
};

}  // namespace zt
