// Inputs and faults that must neither hang, abort nor lose a file without a word: non-regular
// files, one batch output claimed twice, memory running out, saves through links and into
// places that refuse them, a standard output that cannot be written.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_errors.h"
#include "app/settings.h"
#include "base/file_io.h"
#include "base/encoding.h"
#include "model/library.h"
#include "formats/open_model.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

struct ShellRun {
    int status = -1;
    std::string out;
    double seconds = 0;
};

// ztpconv through the shell (so limits and redirections can be set), bounded by timeout(1):
// a hang shows as status 124.
ShellRun shell(const std::string& command) {
    ShellRun r;
    const auto start = std::chrono::steady_clock::now();
    std::FILE* p = ::popen(("timeout 20 sh -c '" + command + "' 2>&1").c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return r;
}

const std::string kZtpconv = ZTPCONV_PATH;

struct Reliability : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zt_rel_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, const std::string& text) const {
        std::ofstream(path(name), std::ios::binary) << text;
    }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // Names in the folder, hidden ones included.
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
};

const char* const kReadExtensions[] = {"ztp", "ZTP", "dxf", "lwo", "mqo", "rok", "mx", "x"};

// A FIFO with no writer, a folder and a link to an endless device: every reader refuses each
// at once and names the file, in the program and through the core's own entry.
TEST_F(Reliability, NonRegularInputsFailAtOnceWithTheirName) {
    for (const char* ext : kReadExtensions) {
        const std::string fifo = path(std::string("fifo.") + ext);
        const std::string folder = path(std::string("folder.") + ext);
        const std::string device = path(std::string("zero.") + ext);
        ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
        fs::create_directory(folder);
        fs::create_symlink("/dev/zero", device);
        for (const std::string& in : {fifo, folder, device}) {
            ShellRun r = shell(kZtpconv + " " + in + " " + path("out.ZTP"));
            if (ext[0] == 'm' && ext[1] == 'x' && r.status == 2) continue;  // no MX reader yet
            if (ext[0] == 'x' && r.status == 2) continue;                    // no X reader yet
            EXPECT_EQ(r.status, 1) << in << "\n" << r.out;
            EXPECT_LT(r.seconds, 10.0) << in;
            EXPECT_NE(r.out.find(in + " を開くことができませんでした。"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("理由: "), std::string::npos) << r.out;
            EXPECT_FALSE(fs::exists(path("out.ZTP")));

            Library lib;
            resetSlot(lib.table, 0, SlotCapacity::grown);
            EXPECT_FALSE(openModelFile(lib, 0, in)) << in;
            EXPECT_EQ(lib.report.status, ReadStatus::CannotOpen) << in;
            EXPECT_NE(lib.report.error, 0) << in;
        }
        ShellRun batch = shell(kZtpconv + " -t ztp -o " + dir.string() + " " + fifo + " " + folder + " " + device);
        EXPECT_EQ(batch.status, 1) << batch.out;
        EXPECT_LT(batch.seconds, 10.0);
    }
    // The settings file and the raw reader refuse a FIFO too, without waiting on it.
    ASSERT_EQ(::mkfifo(path(kSettingsFileName).c_str(), 0600), 0);
    Settings s;
    const fs::path cwd = fs::current_path();
    readSettings(s, dir.string());  // enters the data folder, as start-up does
    fs::current_path(cwd);
    EXPECT_EQ(s.gridVisible, 1);
    std::vector<uint8_t> bytes;
    int error = 0;
    EXPECT_FALSE(readWholeFile(path(kSettingsFileName), bytes, 4096, &error));
    EXPECT_EQ(error, kNotRegularFile);
    EXPECT_FALSE(readWholeFile(dir.string(), bytes, 4096, &error));
    EXPECT_EQ(error, EISDIR);
}

TEST_F(Reliability, BatchNeverWritesOneOutputTwice) {
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    fs::create_directories(dir / "out");
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "a" / "x.mqo");
    write("b/x.dxf", "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n31\n0\n"
                     "12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n");
    ShellRun r = shell(kZtpconv + " -t ztp -o " + path("out") + " " + path("a/x.mqo") + " " + path("b/x.dxf"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("1 件を変換しました。失敗: 1 件"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(path("b/x.dxf") + " は " + path("a/x.mqo") + " と同じ出力先"), std::string::npos)
        << r.out;
    // The output is the first file's, whole.
    Library lib;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path("out/x.ZTP")));
    const int faces = lib.table.model(0)->faceCount;
    EXPECT_GT(faces, 2);

    // An output that is another input of the run is not written over that input; a file
    // converted onto itself (an upgrade in place) still is.
    const auto before = fs::last_write_time(dir / "out" / "x.ZTP");
    r = shell(kZtpconv + " -t ztp -o " + path("out") + " " + path("b/x.dxf") + " " + path("out/x.ZTP"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("は、この実行で読み込む " + path("out/x.ZTP") + " です。"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 件を変換しました。失敗: 1 件"), std::string::npos) << r.out;
    resetSlot(lib.table, 0, SlotCapacity::grown);
    ASSERT_TRUE(openModelFile(lib, 0, path("out/x.ZTP")));
    EXPECT_EQ(lib.table.model(0)->faceCount, faces);
    EXPECT_GE(fs::last_write_time(dir / "out" / "x.ZTP"), before);
}

#if defined(__SANITIZE_ADDRESS__)
#define ZT_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZT_UNDER_ASAN 1
#endif
#endif

// A 400 MB file of one line (sparse, so it costs no disk) under a memory limit below its
// size fails that file with exit 1 and a reason, never an abort. Not in the sanitizer build:
// the address sanitizer reserves more address space than any such limit, and reports running
// out of memory as an error of its own instead of failing the allocation.
#ifndef ZT_UNDER_ASAN
TEST_F(Reliability, MemoryRunningOutFailsTheFileNotTheProcess) {
    const std::string big = path("big.dxf");
    write("big.dxf", "");
    ASSERT_EQ(::truncate(big.c_str(), 400l << 20), 0);
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "robot.mqo");
    ShellRun one = shell("ulimit -v 300000; " + kZtpconv + " " + big + " " + path("o.ZTP"));
    EXPECT_EQ(one.status, 1) << one.out;
    EXPECT_NE(one.out.find("を読み込むことができませんでした。"), std::string::npos) << one.out;
    EXPECT_NE(one.out.find("メモリが足りません。"), std::string::npos) << one.out;
    // In a batch the next file is still converted.
    fs::create_directories(dir / "out");
    ShellRun batch = shell("ulimit -v 300000; " + kZtpconv + " -t ztp -o " + path("out") + " " + big + " " +
                  path("robot.mqo"));
    EXPECT_EQ(batch.status, 1) << batch.out;
    EXPECT_NE(batch.out.find("1 件を変換しました。失敗: 1 件"), std::string::npos) << batch.out;
    EXPECT_TRUE(fs::exists(path("out/robot.ZTP")));
}
#endif

TEST_F(Reliability, SavingThroughALinkReplacesItsTarget) {
    fs::create_directories(dir / "real");
    write("real/model.ZTP", "old");
    ::chmod(path("real/model.ZTP").c_str(), 0640);
    fs::create_symlink("real/model.ZTP", dir / "link.ZTP");          // relative to the link
    fs::create_symlink(dir / "link.ZTP", dir / "chain.ZTP");          // a link to a link
    fs::create_symlink("real/new.ZTP", dir / "dangling.ZTP");        // target not there yet
    const std::string bytes = "new contents";
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());

    for (const char* via : {"link.ZTP", "chain.ZTP"}) {
        ASSERT_TRUE(writeFileAtomic(path(via), span)) << via;
        EXPECT_TRUE(fs::is_symlink(dir / via));
        EXPECT_EQ(read("real/model.ZTP"), bytes);
        EXPECT_EQ(fs::status(dir / "real/model.ZTP").permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    }
    ASSERT_TRUE(writeFileAtomic(path("dangling.ZTP"), span));
    EXPECT_TRUE(fs::is_symlink(dir / "dangling.ZTP"));
    EXPECT_EQ(read("real/new.ZTP"), bytes);
    // Nothing is left beside the files saved.
    EXPECT_EQ(names(), (std::vector<std::string>{"chain.ZTP", "dangling.ZTP", "link.ZTP", "real"}));
    std::vector<std::string> real;
    for (const auto& e : fs::directory_iterator(dir / "real")) real.push_back(e.path().filename().string());
    std::sort(real.begin(), real.end());
    EXPECT_EQ(real, (std::vector<std::string>{"model.ZTP", "new.ZTP"}));

    // The program saves through a link the same way.
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "robot.mqo");
    ShellRun r = shell(kZtpconv + " " + path("robot.mqo") + " " + path("link.ZTP"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(fs::is_symlink(dir / "link.ZTP"));
    EXPECT_GT(fs::file_size(dir / "real/model.ZTP"), 1000u);
}

// Where the file system refuses anonymous files, a save goes through a named temporary file
// beside the target: new files and replaced ones come out whole, and nothing is left beside.
TEST_F(Reliability, SavesWithoutAnonymousFilesLeaveNothingBehind) {
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "robot.mqo");
    const std::string preload = std::string("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=") + NO_TMPFILE_PRELOAD + " ";
    ShellRun plain = shell(kZtpconv + " " + path("robot.mqo") + " " + path("plain.ZTP"));
    ASSERT_EQ(plain.status, 0) << plain.out;
    for (int round = 0; round < 2; ++round) {  // a new file, then one replaced
        ShellRun r = shell(preload + kZtpconv + " " + path("robot.mqo") + " " + path("fallback.ZTP"));
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_NE(r.out.find("no_tmpfile: refused"), std::string::npos) << r.out;
        EXPECT_EQ(read("fallback.ZTP"), read("plain.ZTP"));
    }
    EXPECT_EQ(names(), (std::vector<std::string>{"fallback.ZTP", "plain.ZTP", "robot.mqo"}));
}

// Each save that cannot be made leaves what was there, and says why in Japanese.
TEST_F(Reliability, FailedSavesNameTheFileAndTheReason) {
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "robot.mqo");
    fs::create_directories(dir / "folder.ZTP");
    struct Case {
        std::string output;
        int error;
        const char* reason;
    };
    const Case cases[] = {
        {path("missing/out.ZTP"), ENOENT, "ファイルまたはフォルダが見つかりません。"},
        {path(std::string(300, 'n') + ".ZTP"), ENAMETOOLONG, "ファイル名が長すぎます。"},
        {path("folder.ZTP"), EISDIR, "フォルダです。"},
    };
    const std::string bytes = "x";
    const std::span<const uint8_t> span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(writeFileAtomic(c.output, span));
        EXPECT_EQ(errno, c.error) << c.output;
        ShellRun r = shell(kZtpconv + " " + path("robot.mqo") + " " + c.output);
        EXPECT_EQ(r.status, 1) << r.out;
        EXPECT_NE(r.out.find(c.output + " に保存できませんでした。"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find(std::string("理由: ") + c.reason), std::string::npos) << r.out;
    }
    EXPECT_TRUE(fs::is_directory(dir / "folder.ZTP"));
    // Every cause the reason table knows reads as Japanese, unknown ones with their number.
    for (int e : {ENOSPC, EDQUOT, EROFS, EACCES, EPERM, EIO, ENOMEM, EFBIG, EMFILE, ELOOP, kNotRegularFile})
        EXPECT_FALSE(sjisToUtf8(fileErrorText(e)).empty()) << e;
    EXPECT_EQ(sjisToUtf8(fileErrorText(EROFS)), "読み取り専用の場所には保存できません。");
    EXPECT_EQ(sjisToUtf8(fileErrorText(ENOSPC)), "ディスクの空き容量が足りません。");
    EXPECT_EQ(sjisToUtf8(fileErrorText(12345)), "予期しないエラーが発生しました（12345）。");
}

TEST_F(Reliability, FailedWritesToStandardOutputExitOne) {
    fs::copy_file(ZT_SOURCE_DIR "/samples/robot.mqo", dir / "robot.mqo");
    const std::string commands[] = {
        kZtpconv + " info " + path("robot.mqo"),
        kZtpconv + " --help",
        kZtpconv + " --version",
        kZtpconv + " " + path("robot.mqo") + " " + path("o.ZTP"),
    };
    for (const std::string& c : commands) {
        EXPECT_EQ(shell(c + " > /dev/null").status, 0) << c;
        ShellRun r = shell(c + " > /dev/full");
        EXPECT_EQ(r.status, 1) << c << "\n" << r.out;
        EXPECT_NE(r.out.find("標準出力に書き込めませんでした。"), std::string::npos) << r.out;
    }
}

}  // namespace
}  // namespace zt
