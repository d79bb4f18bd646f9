// ztpconv: the converter's command line. Reads any supported model by its extension through
// the same core as the window, writes by the output's extension, shows a model's contents,
// and converts many files at once.
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "base/file_errors.h"
#include "base/file_io.h"
#include "model/messages.h"
#include "cli/batch_share.h"
#include "cli/cli_common.h"
#include "base/paths.h"
#include "formats/writers.h"
#include "base/encoding.h"
#include "model/library.h"
#include "formats/open_model.h"
#include "base/text_catalogue.h"

#if ZT_HAVE_RENDER
#include <unistd.h>
#endif

namespace {

using namespace zt;

void printUsage(std::FILE* out, TextLanguage language) {
    std::fputs(terminalText(text::kCliUsage, language).c_str(), out);
#if ZT_HAVE_RENDER
    std::fputs(terminalText(text::kCliUsageRender, language).c_str(), out);
#endif
    say(out, language, text::kCliUsageEnd, readableExtensions().c_str(), writableExtensions().c_str());
}

// The extension the save commands propose for each type (robot.ZTP, robot.lwo, ...).
std::string savedExtension(const std::string& type) {
    const WriterRow* row = writerOfType(type);
    return row ? row->savedExtension : "";
}

bool isDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `type` picks the writer (a batch's -t); empty: the output's extension.
int convertOne(Library& lib, const std::string& input, const std::string& output,
               std::FILE* err = stderr, const std::string& type = {}) {
    const TextLanguage language = messageLanguage(lib);
    const std::string warning = terminalText(text::kWarningPrefix, language);
    if (!loadModel(lib, input, err)) return kExitFailed;
    if (lib.report.truncated) {
        std::fputs(warning.c_str(), err);
        say(err, language, text::kCliTruncatedInput, input.c_str());
        std::fputs("\n", err);
    }
    // Memory running out while encoding fails this file only; the file on disk stays as it was.
    bool saved = false;
    int error = ENOMEM;
    try {
        errno = 0;
        saved = saveModelFile(lib, 0, output, type);
        error = errno;
    } catch (const std::bad_alloc&) {
    }
    if (!saved) {
        printFailure(err, language, text::kCannotSave, output, error);
        return kExitFailed;
    }
    // What the saved file could not hold, and the files written beside it.
    for (const std::string& line : lib.saveReport.warnings)
        std::fprintf(err, "%s%s\n", warning.c_str(), sjisToUtf8(line).c_str());
    for (const std::string& line : lib.saveReport.notes) std::fprintf(err, "%s\n", sjisToUtf8(line).c_str());
    return kExitOk;
}

int runConvert(const std::string& input, const std::string& output, bool simplify, bool confined,
               TextLanguage language) {
    if (!writerForExtension(extensionOf(output))) {
        say(stderr, language, text::kCliCannotSaveType, output.c_str(), writableExtensions().c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
    if (!knownReadExtension(input)) {
        say(stderr, language, text::kCliCannotReadType, input.c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
    Library lib;
    lib.simplifyLargeModels = simplify;
    lib.confineTextures = confined;
    TerminalDesktop terminal;
    lib.desktop = &terminal;
    int rc = convertOne(lib, input, output);
    if (rc == kExitOk) std::printf("%s -> %s\n", input.c_str(), output.c_str());
    return rc;
}

struct BatchEntry {
    std::string output;
    std::string refusal;  // why the file is not converted; empty when it is
};

// Names every output before any conversion starts. A file is not converted when an earlier
// file of the run that is converted writes its output, or when its output is another input of the run
// (writing it would destroy that input before it is read), so no output is written twice and
// no input is lost, whatever order the conversions run in. Converting a file onto itself (an
// older ZTP upgraded in place) stays allowed.
std::vector<BatchEntry> planBatch(const std::string& folder, const std::string& type,
                                  const std::vector<std::string>& files, TextLanguage language) {
    // Paths are told apart by the file they name: device and inode where it exists, else
    // the path a save would create (links followed), so two links to one file are one output.
    struct Identity {
        dev_t device = 0;
        ino_t inode = 0;
        bool exists = false;
        std::string resolved;
        bool operator==(const Identity& o) const {
            if (exists || o.exists) return exists && o.exists && device == o.device && inode == o.inode;
            return !resolved.empty() && resolved == o.resolved;
        }
    };
    auto identify = [](const std::string& path) {
        struct stat st {};
        Identity id;
        if (::stat(path.c_str(), &st) == 0) {
            id = {st.st_dev, st.st_ino, true, {}};
        } else {
            std::error_code ec;
            id.resolved = std::filesystem::weakly_canonical(saveTargetOf(path), ec).string();
            if (ec) id.resolved = path;
        }
        return id;
    };
    const size_t n = files.size();
    std::vector<BatchEntry> plan(n);
    std::vector<Identity> inputs(n), outputs(n);
    for (size_t i = 0; i < n; ++i) inputs[i] = identify(files[i]);
    for (size_t i = 0; i < n; ++i) {
        std::string base = baseNameOf(fileNameOf(files[i]));
        if (base.empty()) base = fileNameOf(files[i]);
        plan[i].output = folder + "/" + base + "." + savedExtension(type);
        outputs[i] = identify(plan[i].output);
        for (size_t j = 0; j < n && plan[i].refusal.empty(); ++j) {
            if (j < i && plan[j].refusal.empty() && outputs[j] == outputs[i])
                plan[i].refusal = formatText(terminalText(text::kCliSameOutput, language).c_str(), files[i].c_str(),
                                             files[j].c_str(), plan[i].output.c_str());
            else if (j != i && outputs[i] == inputs[j])
                plan[i].refusal = formatText(terminalText(text::kCliOutputIsInput, language).c_str(),
                                             files[i].c_str(), plan[i].output.c_str(), files[j].c_str());
        }
    }
    return plan;
}

// One file of a batch: where it goes, and once converted, its result and its messages.
struct BatchJob {
    std::string input;
    std::string output;
    std::string type;
    int rc = kExitFailed;
    std::string messages;  // what the conversion wrote to standard error
    bool done = false;
    bool kept = false;     // its output was already complete (--keep-existing)
    double seconds = 0;
};

// Converts one file of a batch with the worker's own library, keeping its messages.
void runJob(Library& lib, BatchJob& job) {
    char* text = nullptr;
    size_t length = 0;
    std::FILE* err = open_memstream(&text, &length);
    if (!err) err = stderr;
    TerminalDesktop terminal(err);
    lib.desktop = &terminal;
    if (knownReadExtension(job.input)) {
        try {
            job.rc = convertOne(lib, job.input, job.output, err, job.type);
        } catch (const std::exception&) {
            // Out of memory inside one file: that file fails, the others go on.
            freeAllSlots(lib.table);
            say(err, terminal.language, text::kCliNoMemory, job.input.c_str());
            std::fputs("\n", err);
            job.rc = kExitFailed;
        }
    } else {
        say(err, terminal.language, text::kCliCannotReadType, job.input.c_str());
        std::fputs("\n", err);
        job.rc = kExitFailed;
    }
    lib.desktop = nullptr;
    if (err != stderr) {
        std::fclose(err);
        job.messages.assign(text, length);
        std::free(text);
    }
}

// Converts the files with `workers` threads, each with a library of its own. The progress
// line and the messages of each file are printed in the order of the files, as a run with
// one worker prints them. The plan is made first: files it refuses are not converted, so no
// two conversions share an output.
int runBatch(const std::string& type, const std::string& folder, const std::vector<std::string>& files,
             int workers, const BatchShare& share, bool simplify, bool confined, TextLanguage language) {
    if (!writerOfType(type)) {
        say(stderr, language, text::kCliCannotSaveType, type.c_str(), writableExtensions().c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
    if (!isDirectory(folder)) {
        say(stderr, language, text::kCliNoFolder, folder.c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
    BatchReport report;
    if (!share.reportPath.empty() && !report.open(share.reportPath)) {
        printFailure(stderr, language, text::kCliCannotWrite, share.reportPath, errno);
        return kExitFailed;
    }
    // The plan is made for the whole list, so that every share refuses what a run of the whole
    // list refuses; this run converts its share of it.
    const std::vector<BatchEntry> plan = planBatch(folder, type, files, language);
    std::vector<size_t> mine;
    for (size_t f = 0; f < files.size(); ++f)
        if (inShare(share, files[f])) mine.push_back(f);
    const size_t n = mine.size();
    std::vector<BatchJob> jobs(n);
    std::vector<std::vector<size_t>> groups;  // job indices per output, by first appearance
    std::map<std::string, size_t> groupOfOutput;
    for (size_t i = 0; i < n; ++i) {
        const size_t f = mine[i];
        jobs[i].input = files[f];
        jobs[i].output = plan[f].output;
        jobs[i].type = type;
        if (!plan[f].refusal.empty()) {
            jobs[i].messages = plan[f].refusal + "\n";
            jobs[i].done = true;
            continue;
        }
        if (share.keepExisting && outputComplete(jobs[i].input, jobs[i].output)) {
            jobs[i].kept = true;
            jobs[i].rc = kExitOk;
            jobs[i].done = true;
            continue;
        }
        auto [at, fresh] = groupOfOutput.emplace(jobs[i].output, groups.size());
        if (fresh) groups.emplace_back();
        groups[at->second].push_back(i);
    }

    std::mutex lock;
    std::condition_variable finished;
    size_t nextGroup = 0;
    auto work = [&] {
        Library lib;
        lib.simplifyLargeModels = simplify;
        lib.confineTextures = confined;
        for (;;) {
            size_t g;
            {
                std::lock_guard<std::mutex> hold(lock);
                if (nextGroup == groups.size()) return;
                g = nextGroup++;
            }
            for (size_t i : groups[g]) {
                const auto start = std::chrono::steady_clock::now();
                runJob(lib, jobs[i]);
                jobs[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                std::lock_guard<std::mutex> hold(lock);
                jobs[i].done = true;
                finished.notify_all();
            }
        }
    };
    const size_t threads = std::clamp<size_t>(size_t(std::max(workers, 1)), 1, std::max<size_t>(groups.size(), 1));
    // Workers run beside the loop below even for one, so each file's progress and report line
    // come as it finishes, not all at the end.
    std::vector<std::thread> pool;
    for (size_t t = 0; t < threads; ++t) pool.emplace_back(work);

    int done = 0, failed = 0, kept = 0;
    for (size_t i = 0; i < n; ++i) {
        {
            std::unique_lock<std::mutex> hold(lock);
            finished.wait(hold, [&] { return jobs[i].done; });
        }
        std::printf("[%zu/%zu] %s -> %s%s\n", i + 1, n, jobs[i].input.c_str(), jobs[i].output.c_str(),
                    jobs[i].kept ? terminalText(text::kCliKeptMark, language).c_str() : "");
        std::fflush(stdout);
        if (!jobs[i].messages.empty()) {
            std::fwrite(jobs[i].messages.data(), 1, jobs[i].messages.size(), stderr);
            std::fflush(stderr);
        }
        report.add(jobs[i].input, jobs[i].output,
                   jobs[i].kept ? "kept" : jobs[i].rc == kExitOk ? "converted" : "failed", jobs[i].messages,
                   jobs[i].seconds);
        if (jobs[i].kept) ++kept;
        else if (jobs[i].rc == kExitOk) ++done;
        else ++failed;
    }
    for (std::thread& t : pool) t.join();
    // The names of the batch's saves made durable together, one flush a folder.
    std::vector<std::string> folders;
    bool unflushed = false;
    for (const BatchJob& job : jobs) {
        if (job.kept || job.rc != kExitOk) continue;
        const std::string folder = folderOf(saveTargetOf(job.output));
        if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
        folders.push_back(folder);
        if (!flushFolderOf(job.output)) {
            printFailure(stderr, language, text::kCliNotFlushed, folder.empty() ? "." : folder, errno);
            unflushed = true;
        }
    }
    say(stdout, language, text::kCliConverted, done, failed);
    std::fputs("\n", stdout);
    if (kept) {
        say(stdout, language, text::kCliKeptCount, kept);
        std::fputs("\n", stdout);
    }
    return failed || unflushed ? kExitFailed : kExitOk;
}

// The most conversions -j runs at once.
constexpr int kMaxWorkers = 1024;

std::string utf8Name(const Name& n) { return sjisToUtf8(n.view()); }

// One line of info: the catalogue pattern in the terminal's language, then a newline.
void line(TextLanguage language, const char* text, auto... values) {
    say(stdout, language, text, values...);
    std::fputs("\n", stdout);
}

int runInfo(const std::string& path, bool simplify, bool confined, TextLanguage language) {
    if (!knownReadExtension(path)) {
        say(stderr, language, text::kCliCannotReadType, path.c_str());
        std::fputs("\n", stderr);
        return kExitUsage;
    }
    Library lib;
    lib.simplifyLargeModels = simplify;
    lib.confineTextures = confined;
    lib.textureSizesOnly = true;  // the sizes are all it shows of the images
    TerminalDesktop terminal;
    lib.desktop = &terminal;
    line(language, text::kCliInfoFile, path.c_str());
    std::fflush(stdout);
    if (!loadModel(lib, path, stderr, stdout)) return kExitFailed;
    const Model3& m = *lib.table.model(0);
    line(language, text::kCliInfoVersion, m.version);
    if (lib.report.truncated)
        std::printf("%s%s\n", terminalText(text::kWarningPrefix, language).c_str(),
                    terminalText(text::kWarnTruncated, language).c_str());
    if (lib.report.clamped) {
        std::fputs(terminalText(text::kWarningPrefix, language).c_str(), stdout);
        line(language, text::kWarnClamped, lib.report.clamped);
    }
    line(language, text::kCliInfoCounts, m.positionCount, m.normalCount, m.colourCount, m.uvCount);
    int byCorners[5] = {};
    for (int f = 0; f < m.faceCount && size_t(f) < m.faces.size(); ++f)
        byCorners[m.faces[size_t(f)].cornerCount <= 4 ? m.faces[size_t(f)].cornerCount : 0]++;
    line(language, text::kCliInfoFaces, m.faceCount, byCorners[1], byCorners[2], byCorners[3], byCorners[4],
         byCorners[0]);
    line(language, text::kCliInfoGroups, m.groupCount);
    for (int g = 0; g < m.groupCount; ++g) {
        const Group& gr = m.groups[size_t(g)];
        line(language, text::kCliInfoGroup, g, utf8Name(gr.name).c_str(), gr.colour[0], gr.colour[1],
             gr.colour[2], gr.colour[3], gr.shading, gr.texture,
             gr.doubleSided ? terminalText(text::kCliInfoDoubleSided, language).c_str() : "",
             gr.mirrorX ? terminalText(text::kCliInfoMirror, language).c_str() : "");
    }
    line(language, text::kCliInfoTextures, m.textureCount);
    for (int t = 0; t < m.textureCount; ++t) {
        const TextureEntry& te = m.textures[size_t(t)];
        if (te.kind != kTextureFile) continue;
        const ModelResources* res = lib.table.resources(0);
        if (res && res->textureHandles[size_t(t)])
            std::printf("  %3d  %s  %d x %d\n", t, utf8Name(te.name).c_str(), te.width, te.height);
        else
            line(language, text::kCliInfoNoImage, t, utf8Name(te.name).c_str());
    }
    line(language, text::kCliInfoMotions, m.motionCount);
    for (int i = 0; i < m.motionCount; ++i) {
        const Motion& mo = m.motions[size_t(i)];
        if (mo.used == 1)
            line(language, text::kCliInfoMotion, i, utf8Name(mo.name).c_str(), mo.length);
    }
    line(language, text::kCliInfoBones, m.boneCount);
    for (int b = 0; b < m.boneCount; ++b) {
        const Bone& bone = m.bones[size_t(b)];
        line(language, text::kCliInfoBone, b, utf8Name(bone.name).c_str(), bone.parent);
    }
    line(language, text::kCliInfoSounds, m.soundCount);
    for (int s = 0; s < m.soundCount; ++s)
        std::printf("  %3d  %s\n", s, utf8Name(m.soundNames[size_t(s)]).c_str());
    return kExitOk;
}

int run(const std::vector<std::string>& given, TextLanguage language);

#if ZT_HAVE_RENDER
// `ztpconv render ...` becomes ztpconv-render with the words after "render" (after
// --no-simplify, and followed by --confined, when they were given): the program
// beside this one (a build folder, or the same prefix), else the one installed.
int runRenderProgram(const std::vector<std::string>& args, bool simplify, bool confined, TextLanguage language) {
    std::vector<std::string> candidates;
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0) {
        const std::string exe(self, size_t(n));
        const std::string folder = folderOf(exe);
        candidates.push_back(joinPath(folder, "ztpconv-render"));
        candidates.push_back(joinPath(folder, "../libexec/ztpconverter/ztpconv-render"));
    }
    candidates.push_back(ZT_RENDER_HELPER);
    std::vector<char*> argv;
    std::vector<std::string> words(args.begin() + 1, args.end());
    if (!simplify) words.insert(words.begin(), "--no-simplify");
    if (confined) words.push_back("--confined");
    for (const std::string& program : candidates) {
        if (::access(program.c_str(), X_OK) != 0) continue;
        argv.assign(1, const_cast<char*>(program.c_str()));
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        std::fflush(stdout);
        ::execv(program.c_str(), argv.data());
    }
    say(stderr, language, text::kCliNoRenderProgram, ZT_RENDER_HELPER);
    std::fputs("\n", stderr);
    return kExitFailed;
}
#endif

}  // namespace

// A failed write to standard output (a full disk, a closed pipe) is a failure of the run.
int main(int argc, char** argv) {
    const TextLanguage language = textLanguageFromEnvironment();
    int rc = run(std::vector<std::string>(argv + 1, argv + argc), language);
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        printStdoutFailure(language, errno);
        return kExitFailed;
    }
    return rc;
}

namespace {

int run(const std::vector<std::string>& given, TextLanguage language) {
    // Before a command: --no-simplify (models larger than the record keep their first faces),
    // --confined (textures only from the model's folder and below, for models from elsewhere).
    std::vector<std::string> args = given;
    bool simplify = true;
    bool confined = false;
    while (!args.empty() && (args[0] == "--no-simplify" || args[0] == "--confined")) {
        if (args[0] == "--no-simplify") simplify = false;
        else confined = true;
        args.erase(args.begin());
    }
    if (args.empty()) {
        printUsage(stderr, language);
        return kExitUsage;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        printUsage(stdout, language);
        return kExitOk;
    }
    if (args[0] == "--version") {
        std::printf("ztpconv 2005.0 (ZTP %d)\n", zt::kZtpVersion);
        return kExitOk;
    }
    if (args[0] == "info") {
        if (args.size() != 2) { printUsage(stderr, language); return kExitUsage; }
        return runInfo(args[1], simplify, confined, language);
    }
#if ZT_HAVE_RENDER
    if (args[0] == "render") return runRenderProgram(args, simplify, confined, language);
#endif
    if (args[0] == "-t" || args[0] == "-o" || args[0] == "-j" || isShareOption(args[0])) {
        std::string type, folder;
        BatchShare share;
        int workers = int(std::max(1u, std::thread::hardware_concurrency()));
        std::vector<std::string> files;
        for (size_t i = 0; i < args.size(); ++i) {
            std::string error;
            if (takeShareOption(args, i, share, error, language)) {
                if (!error.empty()) {
                    std::fprintf(stderr, "%s\n", error.c_str());
                    return kExitUsage;
                }
                continue;
            }
            const bool option = args[i] == "-t" || args[i] == "-o" || args[i] == "-j";
            if (option && i + 1 >= args.size()) {
                printUsage(stderr, language);
                return kExitUsage;
            }
            if (args[i] == "-j") {
                const std::string& v = args[++i];
                char* end = nullptr;
                const long j = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != 0 || j < 1 || j > kMaxWorkers) {
                    say(stderr, language, text::kCliWorkers, kMaxWorkers, v.c_str());
                    std::fputs("\n", stderr);
                    return kExitUsage;
                }
                workers = int(j);
            } else if (option) {
                (args[i] == "-t" ? type : folder) = args[i + 1];
                ++i;
            } else {
                files.push_back(args[i]);
            }
        }
        if (std::string error; !readInputLists(share, files, error, language)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return kExitFailed;
        }
        if (type.empty() || folder.empty() || files.empty()) { printUsage(stderr, language); return kExitUsage; }
        return runBatch(type, folder, files, workers, share, simplify, confined, language);
    }
    if (args.size() == 2 && args[0][0] != '-') return runConvert(args[0], args[1], simplify, confined, language);
    printUsage(stderr, language);
    return kExitUsage;
}

}  // namespace
