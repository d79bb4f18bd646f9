/*
 * Renders one model to a PNG without opening a window. The words of the command are parsed into a
 * RenderOptions, the model is loaded into slot 0 of a local Library, posed if a motion was asked
 * for, drawn into an RGBA buffer, and that buffer is encoded and written to the output path. The
 * pose comes before the camera is fitted and both come before drawing, since each step works on
 * the state the one before it left in the model or camera. Builds without ZT_HAVE_GL still check
 * the arguments, then stop with a message.
 */
#include "cli/render_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "base/file_errors.h"
#include "app/framing.h"
#include "cli/cli_common.h"
#include "base/encoding.h"
#include "base/file_io.h"
#include "model/animation.h"
#include "model/library.h"
#include "model/messages.h"
#include "formats/open_model.h"
#include "image/png_writer.h"

#if defined(ZT_HAVE_GL)
#include "cli/headless_preview.h"
#endif

namespace zt {

namespace {

// The initial values stand for options that are not given, so parsing only overwrites what the
// command names.
struct RenderOptions {
    std::string input, output;
    uint32_t width = 640, height = 480;
    float yaw = -20, pitch = 20, zoom = 2.8f;
    Vec3 target{0, 7, 0};
    bool grid = true, overlay = true;
    bool fit = false;
    int motion = -1;  // -1: no pose, the preview's undeformed model
    int frame = 0;
    bool frameGiven = false;
    bool confined = false;  // textures only from the model's folder and below
};

// The whole word must be a finite number: "1.5x" stops at the x and is refused, and so are "inf",
// "nan" and an overflow such as 1e99. `out` changes only on success.
bool parseFloat(const std::string& s, float& out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != 0 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// The upper bound keeps the value within int and also catches the maximum strtol returns on
// overflow. Negative numbers are refused, so -1 in `motion` can only mean that no motion was
// given.
bool parseCount(const std::string& s, int& out) {
    char* end = nullptr;
    const long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end != 0 || v < 0 || v > 1000000000L) return false;
    out = int(v);
    return true;
}

// "WxH", or one number N for N wide and 4:3 (a thumbnailer's largest side).
bool parseSize(const std::string& s, uint32_t& w, uint32_t& h) {
    unsigned long a = 0, b = 0;
    char x = 0, rest = 0;
    // The number of fields read tells the forms apart: "640x480" gives 3, "256" gives 1, and
    // "640x480p" gives 4 because of the extra character.
    const int n = std::sscanf(s.c_str(), "%lu%c%lu%c", &a, &x, &b, &rest);
    // The digit test refuses what %lu alone would accept, such as a leading space or sign.
    if (n == 1 && s.find_first_not_of("0123456789") == std::string::npos) {
        // 256 becomes 256x192. The division rounds down, so 1 gives a height of 0, which the range
        // check below refuses.
        b = a * 3 / 4;
    } else if (n != 3 || (x != 'x' && x != 'X')) {
        return false;
    }
    if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    w = uint32_t(a);
    h = uint32_t(b);
    return true;
}

bool parseTarget(const std::string& s, Vec3& t) {
    // Without a first comma, c2 is npos as well, so one test covers both missing commas. A third
    // comma ends up in the last part, where parseFloat refuses it.
    const size_t c1 = s.find(','), c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    return parseFloat(s.substr(0, c1), t.x) && parseFloat(s.substr(c1 + 1, c2 - c1 - 1), t.y) &&
           parseFloat(s.substr(c2 + 1), t.z);
}

// False for arguments that make no command; `problem` then names the option at fault (UTF-8),
// or stays empty when the files are what is wrong.
bool parseArgs(const std::vector<std::string>& args, RenderOptions& o, std::string& problem, TextLanguage language) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        bool known = true;
        if (a == "--no-grid") {
            o.grid = false;
        } else if (a == "--no-overlay") {
            o.overlay = false;
        } else if (a == "--fit") {
            o.fit = true;
        } else if (a == "--confined") {
            o.confined = true;
        } else if (a == "--motion") {
            // The index moves only when a value exists. The next word is taken whatever it looks
            // like, so negative angles work for the options below.
            ok = hasValue && parseCount(args[++i], o.motion);
        } else if (a == "--frame") {
            ok = hasValue && parseCount(args[++i], o.frame);
            o.frameGiven = true;
        } else if (a == "--size") {
            ok = hasValue && parseSize(args[++i], o.width, o.height);
        } else if (a == "--yaw") {
            ok = hasValue && parseFloat(args[++i], o.yaw);
        } else if (a == "--pitch") {
            ok = hasValue && parseFloat(args[++i], o.pitch);
        } else if (a == "--zoom") {
            ok = hasValue && parseFloat(args[++i], o.zoom);
        } else if (a == "--target") {
            ok = hasValue && parseTarget(args[++i], o.target);
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0) {
            ok = known = false;
        } else {
            // Words with a single dash, and a bare "--", also land here and count as file names.
            positional.push_back(a);
        }
        if (!ok) {
            // `a` still refers to the option, while args[i] is by now its value, because the index
            // was advanced before parsing.
            if (!known) problem = formatText(terminalText(text::kCliUnknownOption, language).c_str(), a.c_str());
            else if (!hasValue) problem = formatText(terminalText(text::kCliOptionValueMissing, language).c_str(), a.c_str());
            else problem = formatText(terminalText(text::kCliOptionValueWrong, language).c_str(), a.c_str(), args[i].c_str());
            return false;
        }
    }
    if (positional.size() != 2) return false;
    // Done after the loop so that the order of --frame and --motion does not matter.
    if (o.frameGiven && o.motion < 0) o.motion = 0;  // a frame alone poses the first motion
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

void usage(TextLanguage language) { std::fputs(terminalText(text::kCliRenderUsage, language).c_str(), stderr); }

}  // namespace

int runRenderCommand(const std::vector<std::string>& args, bool simplify, TextLanguage language) {
    RenderOptions o;
    std::string problem;
    if (!parseArgs(args, o, problem, language)) {
        if (!problem.empty()) std::fprintf(stderr, "%s\n", problem.c_str());
        usage(language);
        return kExitUsage;
    }
    // Checked before loading so that an unsupported type exits with the usage code, while a
    // supported file that fails to load exits with kExitFailed.
    if (!knownReadExtension(o.input)) {
        say(stderr, language, text::kCliCannotReadTypeOf, o.input.c_str(), readableExtensions().c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
#if !defined(ZT_HAVE_GL)
    std::fputs(terminalText(text::kCliNoRendering, language).c_str(), stderr);
    std::fputs("\n", stderr);
    return kExitFailed;
#else
    Library lib;
    lib.simplifyLargeModels = simplify;
    lib.confineTextures = o.confined;
    TerminalDesktop terminal;
    lib.desktop = &terminal;
    if (!loadModel(lib, o.input)) return kExitFailed;
    Model3& model = *lib.table.model(0);

    PreviewOptions preview;
    if (o.motion >= 0) {
        // A pose: the motion from its first frame, stepped to the frame asked for.
        if (o.motion >= model.motionCount || o.motion >= kMaxMotions) {
            say(stderr, language, text::kCliNoMotion, o.motion, model.motionCount - 1);
            std::fputs("\n", stderr);
            return kExitUsage;
        }
        const int length = model.motions[size_t(o.motion)].length;
        model.currentMotion = o.motion;
        // The frame wraps round the motion: frame 65 of a motion of length 30 shows frame 5. A
        // length of 0 would divide by zero, so it takes frame 0.
        model.frame = length > 0 ? o.frame % length : 0;
        model.motionEnded = 0;
        model.deformEnabled = 1;
        const bool lastStep = lib.lastStep;
        // Raised for this single update; the earlier value is put back right after it.
        lib.lastStep = true;
        updateAnimation(lib);
        lib.lastStep = lastStep;
        preview.deform = true;
        preview.lines.motionShown = true;
    } else {
        model.deformEnabled = 0;  // the preview's undeformed model, framed as it is drawn
    }
    CameraState camera;
    camera.yaw = o.yaw;
    camera.pitch = o.pitch;
    camera.zoom = o.zoom;
    camera.target = o.target;
    // Runs after the angles are set and the pose is applied. The preview below therefore copies
    // from `camera`, not from the options, to pick up the fitted values.
    if (o.fit) frameModel(camera, model);
    preview.lines.fileNameUtf8 = nameBeyondSjis(o.input);
    preview.width = o.width;
    preview.height = o.height;
    preview.yaw = camera.yaw;
    preview.pitch = camera.pitch;
    preview.zoom = camera.zoom;
    preview.target = camera.target;
    preview.grid = o.grid;
    preview.overlay = o.overlay;
    std::vector<uint8_t> rgba;
    std::string error;
    if (!renderPreview(lib, preview, rgba, error)) {
        say(stderr, language, text::kCliNoHeadless, error.c_str());
        std::fputs("\n", stderr);
        return kExitFailed;
    }
    std::vector<uint8_t> png;
    int cause = ENOMEM;  // the encoder fails only when it runs out of memory
    bool saved = encodePng(rgba.data(), int(o.width), int(o.height), png);
    if (saved) {
        saved = writeFileAtomic(o.output, png);
        // Read straight after the write, before another call can change errno; it is used only if
        // the write failed.
        cause = errno;
    }
    if (!saved) {
        printFailure(stderr, language, text::kCannotSave, o.output, cause);
        return kExitFailed;
    }
    return kExitOk;
#endif
}

}  // namespace zt
