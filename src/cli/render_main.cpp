// ztpconv-render: `ztpconv render`, a program of its own so that the converter's other commands
// start without loading OpenGL, EGL and FreeType. ztpconv runs it in its own place.
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "base/encoding.h"
#include "base/file_errors.h"
#include "cli/cli_common.h"
#include "cli/render_command.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // ztpconv passes its --no-simplify on first.
    const bool simplify = args.empty() || args[0] != "--no-simplify";
    if (!simplify) args.erase(args.begin());
    const zt::TextLanguage language = zt::textLanguageFromEnvironment();
    const int rc = zt::runRenderCommand(args, simplify, language);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        zt::printStdoutFailure(language, errno);
        return zt::kExitFailed;
    }
    return rc;
}
