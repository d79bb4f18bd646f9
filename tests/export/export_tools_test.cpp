// Exported files checked by independent tools: the Khronos glTF validator (node), assimp and
// F3D. Every corpus model the readers take is exported to .glb, .gltf and .obj; each check
// skips with a message when its tool is not installed.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include "base/paths.h"
#include "formats/export_scene.h"
#include "formats/gltf/gltf_writer.h"
#include "formats/lwo2_writer.h"
#include "formats/obj_writer.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "model/prepare.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using fixture::corpusDir;

using ToolRun = fixture::CommandRun;
using fixture::runCommand;

// `command -v` is the shell's own lookup and exits with 0 only if the name can be run, so the tool
// itself is not started.
bool haveCommand(const char* name) { return runCommand(std::string("command -v ") + name).status == 0; }

// Within single quotes the shell treats every character literally except the quote itself. That
// one closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// One exported corpus model: its files and the primitive counts the scene holds.
struct Exported {
    // The path relative to the corpus folder, or a fixed name for the built models. Tests use it
    // to find a particular model and to name it in messages.
    std::string source;
    std::string glb, gltf, obj, lwo2;
    size_t faces = 0;  // triangles, lines and points of every primitive
    size_t lwo2Faces = 0;  // polygons of the LWO2 file (mirror images included)
    size_t lwo2Images = 0;  // its surfaces with an image
};

// A skinned, animated record: bones 0 -> 1 -> 2, a quad bound to bones 1 and 2, a motion of
// 30 frames in which both bones turn and move.
void buildRig(Library& lib) {
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::full);
    m->fileName.assign("rig.ztp");
    m->positionCount = m->normalCount = m->colourCount = m->uvCount = 4;
    const Vec3 p[4] = {{0, 0, 0}, {0, 10, 0}, {5, 10, 0}, {5, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        m->positions[size_t(i)] = p[i];
        m->normals[size_t(i)] = {0, 0, -1};
        // The weight rises by 0.25 from corner to corner, 0 to 0.75, so the corners are bound in
        // different proportions.
        m->skinWeights[size_t(i)] = {2, 1, 0.25f * float(i), 0};
    }
    m->faceCount = 1;
    m->faces[0].kind = 1;
    m->faces[0].cornerCount = 4;
    for (uint16_t k = 0; k < 4; ++k) m->faces[0].corners[k] = {k, k, 0, 0};
    m->boneCount = 3;
    // Only bone 2 needs a parent set; bone 1 keeps the default and hangs from bone 0.
    m->bones[2].parent = 1;
    m->boneRest[1].position = {0, 5, 0};
    m->boneRest[2].position = {0, 3, 0};
    m->motions[0].length = 30;
    m->motions[0].name.assign("wave");
    for (int b = 1; b < 3; ++b) {
        KeyList& list = m->bones[size_t(b)].keyLists[0];
        list.count = 2;
        list.keys[0] = {0, {0, 0, 0}, {0, 0, 0, 1}, {1, 1, 1}};
        // The key at frame 15 turns the bone 45 degrees about z: the quaternion holds the sine and
        // cosine of 22.5 degrees, 0.3827 and 0.9239. Bone 1 moves up by 1 and bone 2 by 2, so
        // their tracks differ. No key is set at the end of the 30 frames.
        list.keys[1] = {15, {0, float(b), 0}, {0, 0, 0.3826834f, 0.9238795f}, {1, 1, 1}};
    }
}

// Every kind of group at once: vertex colours with alpha, flat and mirrored, double-sided,
// wireframe, point fill, and one- and two-corner faces, drawn unlit.
void buildMix(Library& lib) {
    Model3* m = resetSlot(lib.table, 0, SlotCapacity::full);
    m->fileName.assign("mix.ztp");
    m->positionCount = m->normalCount = m->colourCount = m->uvCount = 4;
    const Vec3 p[4] = {{1, 0, 0}, {1, 10, 0}, {6, 10, 0}, {6, 0, 0}};
    for (int i = 0; i < 4; ++i) {
        m->positions[size_t(i)] = p[i];
        // Red rises 0, 60, 120, 180 while alpha falls 255, 215, 175, 135, so all four corners
        // differ in both.
        m->colours[size_t(i)] = {float(60 * i), 255, 128, float(255 - 40 * i)};
        m->uvs[size_t(i)] = {float(i & 1), float(i >> 1)};
    }
    m->useVertexColours = 1;
    m->lightingEnabled = 0;
    // One shading value for each group, by index; groups 1 and 4 share the value 4 but only group
    // 1 is double-sided.
    const int shading[5] = {3, 4, 2, 1, 4};
    m->groupCount = 5;
    // Faces 0 to 4 are one quad for each group; faces 5 and 6 are the one- and two-corner faces,
    // both in group 4.
    m->faceCount = 7;
    for (int g = 0; g < 5; ++g) {
        m->groups[size_t(g)].shading = shading[g];
        m->groups[size_t(g)].mirrorX = g == 0;
        m->groups[size_t(g)].doubleSided = g == 1;
        Face& f = m->faces[size_t(g)];
        f.kind = 1;
        f.cornerCount = 4;
        f.group = g;
        for (uint16_t k = 0; k < 4; ++k) f.corners[k] = {k, k, k, k};
    }
    for (int c = 1; c <= 2; ++c) {
        Face& f = m->faces[size_t(4 + c)];
        f.kind = 1;
        // The corner count decides what is used: the second corner is filled in for the one-corner
        // face too, but lies outside its count.
        f.cornerCount = uint8_t(c);
        f.group = 4;
        f.corners[0] = {0, 0, 0, 0};
        f.corners[1] = {2, 2, 2, 2};
    }
    // The normals were counted above but, unlike the rig's, not given values, so this call comes
    // last, once positions and faces are in place.
    prepareNormals(lib, *m);
}

// Exports every corpus model that loads, the bundled sample, the rig and the mix; shared by
// the checks below.
class ExportedCorpus : public ::testing::Test {
protected:
    // Static, so the list is filled once before the first test of the suite and shared by all of
    // them; the tests only read it.
    static inline std::vector<Exported> models;
    static inline fs::path dir;

    static void SetUpTestSuite() {
        const fs::path corpus = corpusDir();
        // The process id keeps two runs at the same time from writing to, or removing, each
        // other's files.
        dir = fs::temp_directory_path() / ("zt_export_tools_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        std::vector<fs::path> files;
        if (fs::is_directory(corpus))
        for (const auto& e : fs::recursive_directory_iterator(corpus)) {
            if (!e.is_regular_file()) continue;
            const std::string ext = extensionOf(e.path().filename().string());
            // A file counts as readable if it is a .ztp, or if its extension, in any case, belongs
            // to a reader entry that has a read function.
            bool readable = equalsIgnoreCase(ext, "ztp");
            for (const ReaderEntry& r : foreignReaders())
                readable = readable || (r.read && equalsIgnoreCase(ext, r.extension));
            if (readable) files.push_back(e.path());
        }
        // A directory is walked in no particular order; sorting gives the exported files the same
        // numbers on each run over the same corpus.
        std::sort(files.begin(), files.end());
        // Each insertion goes to the front, so the final order is rig, mix, robot sample, then the
        // sorted corpus. The skin test relies on the rig being models[0].
        files.insert(files.begin(), fs::path(ZT_SOURCE_DIR) / "samples" / "robot.mqo");
        files.insert(files.begin(), fs::path("mix"));
        files.insert(files.begin(), fs::path());  // the rig
        int n = 0;
        for (const fs::path& f : files) {
            Library lib;
            Exported e;
            if (f.empty()) {
                buildRig(lib);
                e.source = "rig";
            } else if (f == "mix") {
                buildMix(lib);
                e.source = "mix";
            } else {
                resetSlot(lib.table, 0, SlotCapacity::grown);
                // A model that does not load is passed over without a failure, since what the
                // readers accept is not the subject here.
                if (!openModelFile(lib, 0, f.string())) continue;
                // rfind with position 0 tests for a prefix. Corpus files are named relative to the
                // folder, such as mqo/Golem/Golem.mqo, the form the F3D test searches for; the
                // bundled sample lies outside and keeps its full path.
                e.source = f.string().rfind(corpus.string(), 0) == 0 ? fs::relative(f, corpus).string()
                                                                     : f.string();
            }
            const Model3* m = lib.table.model(0);
            // The running number keeps models with equal stems in different folders apart. The rig
            // has an empty stem and becomes 0_.
            const std::string base = (dir / (std::to_string(n++) + "_" + f.stem().string())).string();
            e.glb = base + ".glb";
            e.gltf = base + ".gltf";
            e.obj = base + ".obj";
            e.lwo2 = base + ".lwo";
            if (!writeGlb(lib, 0, e.glb) || !writeGltf(lib, 0, e.gltf) || !writeObj(lib, 0, e.obj) ||
                !writeLwo2(lib, 0, e.lwo2)) {
                // Records the failure and carries on, so one model that cannot be exported does
                // not keep the others from being checked.
                ADD_FAILURE() << "export failed: " << e.source;
                continue;
            }
            // Counts the expected polygons from the record itself rather than from the writer's
            // output. Faces of another kind, in a group with shading 0 or without corners are left
            // out, and a mirrored group counts twice. For the mix this gives 8: seven faces, with
            // the quad of group 0 doubled.
            for (int f = 0; f < m->faceCount; ++f) {
                const Face& face = m->faces[size_t(f)];
                const Group& g = m->groups[size_t(face.group)];
                if (face.kind != 1 || g.shading == 0 || face.cornerCount == 0) continue;
                e.lwo2Faces += g.mirrorX == 1 ? 2 : 1;
            }
            // Marks the groups that have at least one face of kind 1; a group without any is
            // expected to give no surface and so no image.
            std::vector<bool> drawn(kMaxGroups, false);
            for (int f = 0; f < m->faceCount; ++f)
                if (m->faces[size_t(f)].kind == 1) drawn[size_t(m->faces[size_t(f)].group)] = true;
            for (int g = 0; g < m->groupCount; ++g) {
                const Group& group = m->groups[size_t(g)];
                // Adds 0 or 1 for each group. The test for a texture index above 0 comes before
                // the table lookups, so a negative index never reaches them; index 0 counts as no
                // image.
                e.lwo2Images += drawn[size_t(g)] && group.shading != 0 && group.texture > 0 &&
                                m->textures[size_t(group.texture)].kind == 1 &&
                                !m->textures[size_t(group.texture)].name.empty();
            }
            LibraryTextureSource textures(lib, 0);
            const ExportScene s = buildExportScene(*m, &textures);
            // Turns indices into primitives by mode: a quad split into two triangles has six
            // indices and counts as 2, a line has two and a point one.
            for (const ExportMesh& mesh : s.meshes)
                for (const ExportPrimitive& p : mesh.primitives)
                    e.faces += p.indices.size() / (p.mode == PrimitiveMode::triangles ? 3
                                                   : p.mode == PrimitiveMode::lines ? 2 : 1);
            models.push_back(e);
        }
    }
    static void TearDownTestSuite() {
        // An empty path means that the setup did not get as far as naming a folder, so there is
        // nothing to remove.
        if (!dir.empty()) fs::remove_all(dir);
    }
    void SetUp() override {
        // Three models are built in or bundled, so fewer than four means that the corpus
        // contributed none. That is only noted, and the checks still run.
        if (models.size() < 4) std::printf("note: no corpus models in %s; only the rig is checked\n", corpusDir().c_str());
    }
};

TEST_F(ExportedCorpus, KhronosValidatorReportsNoError) {
    const std::string modules = ZT_NODE_MODULES;
    if (!haveCommand("node") || !fs::exists(fs::path(modules) / "gltf-validator"))
        GTEST_SKIP() << "node or the npm package gltf-validator (in " << modules
                     << ") is not installed";
    // All files go to a single node process, and the report is then taken apart by file name.
    std::string command = "node " + shellQuoted(ZT_VALIDATE_SCRIPT) + " " + shellQuoted(modules);
    for (const Exported& e : models) command += " " + shellQuoted(e.glb) + " " + shellQuoted(e.gltf);
    const ToolRun r = runCommand(command);
    ASSERT_EQ(r.status, 0) << r.out;
    // One line "<errors> <warnings> <file>" per file, then its messages.
    std::map<std::string, int> errors;
    size_t at = 0;
    while (at < r.out.size()) {
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        int e = 0, w = 0;
        char file[4096];
        // The field width leaves room for the terminating NUL in the 4096-byte buffer. Lines that
        // do not start with two numbers and a word, such as the validator's messages, are passed
        // over.
        if (line.size() < 4000 && std::sscanf(line.c_str(), "%d %d %4095s", &e, &w, file) == 3)
            errors[file] = e;
    }
    for (const Exported& e : models) {
        for (const std::string& f : {e.glb, e.gltf}) {
            // This must come before the lookup below: operator[] would insert a missing file with
            // 0 errors, and a file that was never reported would pass.
            ASSERT_TRUE(errors.count(f)) << "no report for " << f << "\n" << r.out;
            EXPECT_EQ(errors[f], 0) << e.source << " -> " << f << "\n" << r.out;
        }
    }
}

TEST_F(ExportedCorpus, AssimpReadsTheSameFaces) {
    if (!haveCommand("assimp")) GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    for (const Exported& e : models) {
        if (e.faces == 0) continue;  // assimp refuses a scene without meshes
        for (const std::string& f : {e.glb, e.obj}) {
            const ToolRun r = runCommand("assimp info " + shellQuoted(f));
            EXPECT_EQ(r.status, 0) << e.source << " -> " << f << "\n" << r.out;
            // The search includes the line break, so only a line starting with Faces: matches. The
            // 7 characters skipped are the break and the label, and strtoul passes over the blanks
            // before the number.
            const size_t at = r.out.find("\nFaces:");
            // Without that line the count cannot be compared; the exit status was still checked
            // above.
            if (at == std::string::npos) continue;
            EXPECT_EQ(std::strtoul(r.out.c_str() + at + 7, nullptr, 10), e.faces) << e.source << " -> " << f;
        }
    }
}

TEST_F(ExportedCorpus, AssimpReadsTheLwo2Polygons) {
    if (!haveCommand("assimp")) GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    for (const Exported& e : models) {
        if (e.lwo2Faces == 0) continue;
        // Raw (-r): the polygons as the file has them, none merged or split.
        const ToolRun r = runCommand("assimp info " + shellQuoted(e.lwo2) + " -r -v");
        EXPECT_EQ(r.status, 0) << e.source << " -> " << e.lwo2 << "\n" << r.out;
        const size_t at = r.out.find("\nFaces:");
        if (at == std::string::npos) continue;
        EXPECT_EQ(std::strtoul(r.out.c_str() + at + 7, nullptr, 10), e.lwo2Faces) << e.source;
        // Each surface with an image names its file.
        size_t images = 0;
        // Counts each occurrence of the texture key in the verbose listing, going on one character
        // past the last hit.
        for (size_t p = r.out.find("$tex.file"); p != std::string::npos; p = r.out.find("$tex.file", p + 1)) ++images;
        EXPECT_EQ(images, e.lwo2Images) << e.source;
    }
}

TEST_F(ExportedCorpus, AssimpReadsTheSkinAndTheMotion) {
    if (!haveCommand("assimp")) GTEST_SKIP() << "assimp (assimp-utils) is not installed";
    // Guards against the rig's export having failed, in which case another model would be first.
    ASSERT_EQ(models[0].source, "rig");
    const ToolRun r = runCommand("assimp info " + shellQuoted(models[0].glb) + " -v");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Animations:         1"), std::string::npos) << r.out;
    // All three bones are expected, including bone 0, to which no corner is bound.
    EXPECT_NE(r.out.find("Bones:              3"), std::string::npos) << r.out;
}

// A picture on the preview's grey: its pixels and its foreground (pixels that differ from the
// background in the corner).
struct Picture {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    std::vector<bool> mask;
};
Picture foreground(const std::string& png) {
    Picture pic;
    int n = 0;
    // The last argument asks for three channels whatever the file has, so the index arithmetic
    // below holds for pictures with alpha too; `n` receives the file's own count and is not used.
    stbi_uc* px = stbi_load(png.c_str(), &pic.w, &pic.h, &n, 3);
    // A picture that cannot be loaded comes back with an empty mask, which the caller asserts
    // against for the preview.
    if (!px) return pic;
    pic.rgb.assign(px, px + size_t(pic.w) * size_t(pic.h) * 3);
    stbi_image_free(px);
    // Takes the top left pixel as background, which assumes that the model does not reach that
    // corner.
    const int bg[3] = {pic.rgb[0], pic.rgb[1], pic.rgb[2]};
    pic.mask.resize(size_t(pic.w) * size_t(pic.h));
    for (size_t i = 0; i < pic.mask.size(); ++i) {
        const uint8_t* p = &pic.rgb[3 * i];
        // The channel differences are summed, so a pixel off by 4 in each channel (12) is still
        // background, and one off by 5, 4 and 4 (13) is foreground.
        pic.mask[i] = std::abs(p[0] - bg[0]) + std::abs(p[1] - bg[1]) + std::abs(p[2] - bg[2]) > 12;
    }
    return pic;
}

// F3D draws the exported textured model where the preview draws it, from the same view.
TEST_F(ExportedCorpus, F3dDrawsTheModelAsThePreview) {
    if (!haveCommand("f3d") || !haveCommand("xvfb-run"))
        GTEST_SKIP() << "f3d or xvfb-run (xvfb) is not installed";
    const std::string source = "mqo/Golem/Golem.mqo";
    const Exported* e = nullptr;
    for (const Exported& m : models)
        if (m.source == source) e = &m;
    if (!e) GTEST_SKIP() << source << " is not in the corpus";

    // The preview camera (yaw -20, pitch 20, zoom 2.8 about (0, 7, 0)) in glTF's space.
    const double yaw = -20 * M_PI / 180, pitch = 20 * M_PI / 180, d = -15.0 * 2.8;
    // The distance is 15 * 2.8 = 42 units, which puts the eye at about (13.5, 21.4, -37.1).
    const double eye[3] = {d * std::cos(pitch) * std::sin(yaw), 7 - d * std::sin(pitch),
                           d * std::cos(pitch) * std::cos(yaw)};
    char camera[256];
    std::snprintf(camera, sizeof camera,
                  "--camera-position=%g,%g,%g --camera-focal-point=0,0.7,0 --camera-view-up=0,1,0 "
                  "--camera-view-angle=45",
                  eye[0] * kMetresPerUnit, eye[1] * kMetresPerUnit, -eye[2] * kMetresPerUnit);
    const std::string preview = (dir / "preview.png").string(), f3d = (dir / "f3d.png").string();
    ToolRun r = runCommand(shellQuoted(ZTPCONV_PATH) + " render " + shellQuoted(corpusDir() + "/" + source) + " " +
                shellQuoted(preview) + " --no-grid --no-overlay --size 640x480");
    // Any failure to render skips the test, as the preview needs a machine that can draw.
    if (r.status != 0) GTEST_SKIP() << "ztpconv render cannot draw here: " << r.out;
    // -a lets xvfb-run choose a free display number. Size and background are set to suit the
    // preview, since the pictures are compared pixel by pixel.
    r = runCommand("xvfb-run -a f3d " + shellQuoted(e->glb) + " --output=" + shellQuoted(f3d) +
            " --resolution=640,480 --bg-color=0.5,0.5,0.5 " + camera);
    ASSERT_EQ(r.status, 0) << r.out;

    const Picture a = foreground(preview), b = foreground(f3d);
    ASSERT_FALSE(a.mask.empty());
    // Equal sizes are required before the loop, which uses one index for both masks.
    ASSERT_EQ(a.w, b.w);
    ASSERT_EQ(a.h, b.h);
    size_t both = 0, either = 0;
    double difference = 0;
    for (size_t i = 0; i < a.mask.size(); ++i) {
        both += a.mask[i] && b.mask[i];
        either += a.mask[i] || b.mask[i];
        // Colour is compared only where both pictures show the model, so a shifted outline lowers
        // the overlap below without adding to the colour difference.
        if (a.mask[i] && b.mask[i])
            for (int c = 0; c < 3; ++c) difference += std::abs(a.rgb[3 * i + size_t(c)] - b.rgb[3 * i + size_t(c)]);
    }
    // At 640 by 480 this asks for more than 15360 pixels. It also keeps the overlap from dividing
    // by zero and stops two empty pictures from passing as equal.
    ASSERT_GT(either, a.mask.size() / 20) << "the model covers too little of the picture";
    // The textured surfaces agree in colour within a tolerance (mean difference per channel).
    EXPECT_LT(difference / double(3 * both), 40.0);
    // The overlap is shared pixels over pixels covered in either picture: 900 shared out of 1000
    // gives 0.9 and passes.
    EXPECT_GT(double(both) / double(either), 0.85);
}

}  // namespace
}  // namespace zt
