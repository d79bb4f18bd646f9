// What the tests over the sample corpus and the programs share: where the corpus is, a scratch
// folder that goes with the test, and a command's exit code and output.
#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace zt::fixture {

// The corpus folder: $ZT_CORPUS_DIR, else the one the build was configured with.
inline std::string corpusDir() {
    if (const char* e = std::getenv("ZT_CORPUS_DIR"); e && *e) return e;
    return ZT_CORPUS_DIR;
}

// A fresh folder under /tmp, removed with what it holds.
struct ScratchDir {
    std::filesystem::path path;
    explicit ScratchDir(const std::string& tag = "test") {
        std::string pattern = "/tmp/zt_" + tag + "_XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~ScratchDir() { std::filesystem::remove_all(path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
};

struct CommandRun {
    int status = -1;  // the exit code; -1 when a signal ended the process
    std::string out;  // standard output and standard error
};

// Runs `command` through the shell.
inline CommandRun runCommand(const std::string& command) {
    CommandRun r;
    std::FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

// Runs `command` (no single quotes in it) in a shell stopped after 60 s; a run ended by a
// signal, or by the timeout, has status -1.
inline CommandRun shell(const std::string& command) {
    CommandRun r = runCommand("timeout 60 sh -c '" + command + "'");
    if (r.status >= 128) r.status = -1;
    return r;
}

}  // namespace zt::fixture
