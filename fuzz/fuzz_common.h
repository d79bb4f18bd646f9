// What every fuzz target does with the record a reader has filled: the record's invariants,
// the post-load preparation and bone binding of opening a file, one animation step, one frame
// drawn on the recording device, and a write to memory with every writer that takes a model,
// each read back. A failure prints what broke and aborts, so libFuzzer keeps the input.
//
// A target for a new reader is one file:
//     #include "fuzz_common.h"
//     #include "formats/foo_reader.h"
//     ZT_FUZZ_SCENE_READER(readFooScene, "fuzz.foo")
// where readFooScene is the reader's parse into a scene (a SceneReader): the input goes through
// the import step as opening a file takes it. A reader that still fills the slot itself is
// ZT_FUZZ_READER(readFooBytes, "fuzz.foo"), readFooBytes(Library&, int slot,
// std::span<const uint8_t>, const std::string& path) being the entry its program uses after
// reading the file. A new writer is one row of kMemoryWriters below.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "formats/import_scene.h"
#include "formats/lwo_reader.h"
#include "formats/lwo2_writer.h"
#include "formats/lwo_writer.h"
#include "formats/mx_reader.h"
#include "formats/mx_writer.h"
#include "formats/ztp/ztp.h"
#include "model/library.h"
#include "model/prepare.h"
#include "render/frame_pass.h"
#include "render/recording_device.h"

namespace zt::fuzz {

[[noreturn]] inline void fail(const char* stage, const std::string& why) {
    std::fprintf(stderr, "fuzz: %s: %s\n", stage, why.c_str());
    std::abort();
}

inline void requireValid(const Model3* m, const char* stage) {
    if (!m) fail(stage, "no record in the slot");
    std::string fault = checkModel(*m);
    if (!fault.empty()) fail(stage, fault);
}

// A writer to memory and the reader that takes its bytes back.
struct MemoryWriter {
    const char* name;
    bool (*write)(Model3& m, std::vector<uint8_t>& out);
    bool (*readBack)(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path);
    // The reader refuses the writer's file of a model without faces; what it does read must
    // still be valid.
    bool faceless = false;
};

inline bool writeZtpToMemory(Model3& m, std::vector<uint8_t>& out) {
    out = encodeZtp(m);
    return !out.empty();
}

inline bool writeLwoToMemory(Model3& m, std::vector<uint8_t>& out) { return buildLwo(m, out); }
inline bool writeLwo2ToMemory(Model3& m, std::vector<uint8_t>& out) { return buildLwo2(m, out); }

// Texture coordinates are written in pixels of the images; here no entry has an image.
inline bool writeMxToMemory(Model3& m, std::vector<uint8_t>& out) {
    static const float kNoSizes[kMaxTextures][2] = {};
    buildMx(m, kNoSizes, out);
    return !out.empty();
}

inline const MemoryWriter kMemoryWriters[] = {
    {"ztp", writeZtpToMemory, readZtpFromBytes},
    {"lwo", writeLwoToMemory, readLwoBytes},
    {"lwo2", writeLwo2ToMemory, readLwoBytes},
    {"mx", writeMxToMemory, readMxBytes, true},
};

// State kept between runs: building a library and a renderer costs far more than one run.
struct World {
    Library lib;
    Library back;
    FrameRenderer renderer;
};

inline World& world() {
    static World w;
    return w;
}

// Everything after the read, on the record in `slot` of `lib`.
inline void exercise(Library& lib, int slot) {
    requireValid(lib.table.model(slot), "after reading");
    // As opening a file does after its reader.
    buildRestMatrices(lib);
    if (Model3* m = lib.table.model(slot)) bindBones(lib, *m);
    requireValid(lib.table.model(slot), "after bone binding");
    // One logic step (motion and pose update), then one frame.
    lib.lastStep = true;
    updateLibraryFrame(lib);
    requireValid(lib.table.model(slot), "after an animation step");
    RecordingDevice device;
    renderFrame(world().renderer, device, lib, {});

    Model3& m = *lib.table.model(slot);
    for (const MemoryWriter& w : kMemoryWriters) {
        std::vector<uint8_t> bytes;
        if (!w.write(m, bytes)) fail(w.name, "the writer refused a valid record");
        Library& back = world().back;
        const bool readBack = w.readBack(back, 0, bytes, std::string("again.") + w.name);
        if (!readBack && !(w.faceless && m.faceCount == 0))
            fail(w.name, "what the writer made does not read back: " + back.report.detail);
        if (back.report.truncated) fail(w.name, "what the writer made reads back truncated");
        // A refused file leaves the slot of a scene reader as it was, possibly empty.
        if (readBack || back.table.model(0)) requireValid(back.table.model(0), w.name);
    }
}

// Reads `data` with `read` into slot 0 of the shared library, then exercises the result.
inline void readAndExercise(bool (*read)(Library&, int, std::span<const uint8_t>, const std::string&),
                            const uint8_t* data, size_t size, const char* path) {
    Library& lib = world().lib;
    read(lib, 0, std::span<const uint8_t>(data, size), path);
    exercise(lib, 0);
}

// Reads `data` with the scene reader `read` through the import step into slot 0 of the shared
// library, then exercises the result. A refused input leaves the slot as it was.
inline void readSceneAndExercise(SceneReader read, const uint8_t* data, size_t size, const char* path) {
    Library& lib = world().lib;
    const Model3* before = lib.table.model(0);
    if (!readSceneBytes(lib, 0, std::span<const uint8_t>(data, size), path, read)) {
        if (lib.table.model(0) != before) fail("refused", "a refused file replaced the slot's record");
        if (before) requireValid(before, "after a refused file");
        return;
    }
    exercise(lib, 0);
}

}  // namespace zt::fuzz

#define ZT_FUZZ_SCENE_READER(reader, path)                                            \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {         \
        zt::fuzz::readSceneAndExercise(reader, data, size, path);                     \
        return 0;                                                                     \
    }

#define ZT_FUZZ_READER(entry, path)                                                   \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {         \
        zt::fuzz::readAndExercise(entry, data, size, path);                           \
        return 0;                                                                     \
    }
