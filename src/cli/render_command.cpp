#include "cli/render_command.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "app/file_errors.h"
#include "base/encoding.h"
#include "cli/cli_common.h"
#include "base/file_io.h"
#include "model/library.h"
#include "formats/open_model.h"

#if defined(ZT_HAVE_GL)
#include "cli/headless_preview.h"
#endif

#if defined(ZT_HAVE_STB)
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#include <stb_image_write.h>
#pragma GCC diagnostic pop
#endif

namespace zt {

namespace {

struct RenderOptions {
    std::string input, output;
    uint32_t width = 640, height = 480;
    float yaw = -20, pitch = 20, zoom = 2.8f;
    Vec3 target{0, 7, 0};
    bool grid = true, overlay = true;
};

bool parseFloat(const std::string& s, float& out) {
    char* end = nullptr;
    const float v = std::strtof(s.c_str(), &end);
    if (s.empty() || *end != 0 || !std::isfinite(v)) return false;
    out = v;
    return true;
}

bool parseSize(const std::string& s, uint32_t& w, uint32_t& h) {
    unsigned long a = 0, b = 0;
    char x = 0, rest = 0;
    if (std::sscanf(s.c_str(), "%lu%c%lu%c", &a, &x, &b, &rest) != 3 || (x != 'x' && x != 'X'))
        return false;
    if (a < 1 || b < 1 || a > 8192 || b > 8192) return false;
    w = uint32_t(a);
    h = uint32_t(b);
    return true;
}

bool parseTarget(const std::string& s, Vec3& t) {
    const size_t c1 = s.find(','), c2 = c1 == std::string::npos ? c1 : s.find(',', c1 + 1);
    if (c2 == std::string::npos) return false;
    return parseFloat(s.substr(0, c1), t.x) && parseFloat(s.substr(c1 + 1, c2 - c1 - 1), t.y) &&
           parseFloat(s.substr(c2 + 1), t.z);
}

bool parseArgs(const std::vector<std::string>& args, RenderOptions& o) {
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool hasValue = i + 1 < args.size();
        bool ok = true;
        if (a == "--no-grid") {
            o.grid = false;
        } else if (a == "--no-overlay") {
            o.overlay = false;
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
            ok = false;
        } else {
            positional.push_back(a);
        }
        if (!ok) return false;
    }
    if (positional.size() != 2) return false;
    o.input = positional[0];
    o.output = positional[1];
    return true;
}

void usage() {
    std::fprintf(
        stderr,
        "使い方: ztpconv render 入力ファイル 出力.png [--size 幅x高さ] [--yaw 度] [--pitch 度]\n"
        "                      [--zoom 距離] [--target x,y,z] [--no-grid] [--no-overlay]\n");
}

#if defined(ZT_HAVE_GL) && defined(ZT_HAVE_STB)
void appendBytes(void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
}
#endif

}  // namespace

int runRenderCommand(const std::vector<std::string>& args) {
    RenderOptions o;
    if (!parseArgs(args, o)) {
        usage();
        return kExitUsage;
    }
    if (!knownReadExtension(o.input)) {
        std::fprintf(stderr, "読み込めない形式です: %s（読み込める形式: %s）\n", o.input.c_str(),
                     readableExtensions().c_str());
        return kExitUsage;
    }
#if !defined(ZT_HAVE_GL) || !defined(ZT_HAVE_STB)
    std::fprintf(stderr, "この ztpconv は画像への描画（OpenGL / PNG）なしで作られています。\n");
    return kExitFailed;
#else
    Library lib;
    TerminalDesktop terminal;
    lib.desktop = &terminal;
    if (!loadModel(lib, o.input)) return kExitFailed;

    PreviewOptions preview;
    preview.width = o.width;
    preview.height = o.height;
    preview.yaw = o.yaw;
    preview.pitch = o.pitch;
    preview.zoom = o.zoom;
    preview.target = o.target;
    preview.grid = o.grid;
    preview.overlay = o.overlay;
    std::vector<uint8_t> rgba;
    std::string error;
    if (!renderPreview(lib, preview, rgba, error)) {
        std::fprintf(stderr, "画面なしの描画（EGL / OpenGL 3.3）を始められませんでした: %s\n",
                     error.c_str());
        return kExitFailed;
    }
    std::vector<uint8_t> png;
    int cause = ENOMEM;  // the encoder fails only when it runs out of memory
    bool saved = stbi_write_png_to_func(appendBytes, &png, int(o.width), int(o.height), 4, rgba.data(),
                                        int(o.width * 4)) != 0;
    if (saved) {
        saved = writeFileAtomic(o.output, png);
        cause = errno;
    }
    if (!saved) {
        std::fprintf(stderr, "%s に保存できませんでした。\n  理由: %s\n", o.output.c_str(),
                     sjisToUtf8(fileErrorText(cause)).c_str());
        return kExitFailed;
    }
    return kExitOk;
#endif
}

}  // namespace zt
