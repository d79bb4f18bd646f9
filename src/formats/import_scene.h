// The one step from a reader's Scene to the record: groups, texture registration, entry-0
// defaults, normal preparation, bone binding and the record's invariants, the same for every
// format. A scene larger than the record is fitted (simplified, groups merged) and the report
// says what was done.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "formats/scene.h"

namespace zt {

struct Library;

struct ImportOptions {
    // False: keep the first faces that fit and leave the rest out (with the warning), as a
    // pipeline that wants exactly that asks with `ztpconv --no-simplify`.
    bool simplify = true;
};

// Replaces the record of `slot` with `scene`, read from `path` (the record's file name).
// What was fitted or left out is added to lib.report. False, with the slot emptied and the
// reason in lib.report, when the record cannot be made (memory).
bool importScene(Library& lib, int slot, const Scene& scene, const std::string& path,
                 const ImportOptions& options = {});
// The same, fitting a scene larger than the record in place instead of in a copy.
bool importScene(Library& lib, int slot, Scene&& scene, const std::string& path,
                 const ImportOptions& options = {});

// A read by a scene reader: lib.report is reset, `read` parses `bytes` into a scene, and only
// when it succeeds is the slot replaced (importScene). A refused file leaves the slot as it
// was, with the reason in lib.report.
bool readSceneBytes(Library& lib, int slot, std::span<const uint8_t> bytes, const std::string& path,
                    SceneReader read, const ImportOptions& options = {});
// The same from the file at `path` (at most the size a model file may have).
bool readSceneFile(Library& lib, int slot, const std::string& path, SceneReader read,
                   const ImportOptions& options = {});

}  // namespace zt
