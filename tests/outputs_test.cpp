// Outputs that must stay as they are or come out whole: paths that name no regular file,
// batch outputs that are one file under two names, and saves killed half-way.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "formats/open_model.h"
#include "model/library.h"
#include "test_support.h"

namespace zt {
namespace {

namespace fs = std::filesystem;

using Outcome = fixture::CommandRun;
using fixture::shell;

const std::string kZtpconv = ZTPCONV_PATH;
const std::string kRobot = ZT_SOURCE_DIR "/samples/robot.mqo";

struct Outputs : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zt_out_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    std::vector<std::string> names(const std::string& sub = "") const {
        std::vector<std::string> out;
        for (const auto& e : fs::directory_iterator(dir / sub)) out.push_back(e.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }
    int faces(const std::string& name) const {
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        if (!openModelFile(lib, 0, path(name))) return -1;
        return lib.table.model(0)->faceCount;
    }
};

std::span<const uint8_t> bytesOf(const std::string& s) {
    return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// An output that exists and is no regular file (a FIFO, a device node, a link to either)
// fails with its reason; the node stays what it was and nothing is left beside it.
TEST_F(Outputs, NonRegularOutputsFailAndStay) {
    ASSERT_EQ(::mkfifo(path("fifo.ZTP").c_str(), 0600), 0);
    const bool device = ::mknod(path("null.ZTP").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0;
    if (!device) std::printf("note: no device node could be made here (%s); that case is left out\n",
                             std::strerror(errno));
    fs::create_symlink("fifo.ZTP", dir / "to-fifo.ZTP");
    fs::create_symlink(dir / "to-fifo.ZTP", dir / "to-link.ZTP");
    struct Case {
        const char* name;
        mode_t type;  // of what the name finally resolves to
    };
    std::vector<Case> cases = {{"fifo.ZTP", S_IFIFO}, {"to-fifo.ZTP", S_IFIFO}, {"to-link.ZTP", S_IFIFO}};
    if (device) {
        fs::create_symlink(dir / "null.ZTP", dir / "to-null.ZTP");
        cases.push_back({"null.ZTP", S_IFCHR});
        cases.push_back({"to-null.ZTP", S_IFCHR});
    }
    const std::vector<std::string> before = names();
    for (const Case& c : cases) {
        errno = 0;
        EXPECT_FALSE(writeFileAtomic(path(c.name), bytesOf("x"))) << c.name;
        EXPECT_EQ(errno, kNotRegularFile) << c.name;
        const Outcome r = shell(kZtpconv + " " + kRobot + " " + path(c.name));
        EXPECT_EQ(r.status, 1) << c.name << "\n" << r.out;
        EXPECT_NE(r.out.find(path(c.name) + " に保存できませんでした。"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("理由: 通常のファイルではありません"), std::string::npos) << r.out;
        struct stat st {};
        ASSERT_EQ(::stat(path(c.name).c_str(), &st), 0) << c.name;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.name;
    }
    // In a batch too: the file fails, the run says so.
    fs::copy_file(kRobot, dir / "fifo.mqo");
    const Outcome r = shell(kZtpconv + " -t ztp -o " + dir.string() + " " + path("fifo.mqo"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("通常のファイルではありません"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_fifo(dir / "fifo.ZTP"));
    std::vector<std::string> after = names();
    after.erase(std::remove(after.begin(), after.end(), "fifo.mqo"), after.end());
    EXPECT_EQ(after, before);
}

// Hidden temporary files that killed saves left are removed by the next save in their
// folder, through either way of saving; a temporary file a running save holds, and other
// names, stay.
TEST_F(Outputs, KilledSavesLeaveNothingAfterTheNextSave) {
    fs::copy_file(kRobot, dir / "robot.mqo");
    const std::string noTmpfile = NO_TMPFILE_PRELOAD;
    const std::string kill = KILL_AT_RENAME_PRELOAD;
    ASSERT_EQ(shell(kZtpconv + " " + path("robot.mqo") + " " + path("robot.ZTP")).status, 0);
    const std::string whole = read("robot.ZTP");
    ASSERT_GT(whole.size(), 1000u);
    for (const std::string& preload : {kill, kill + " " + noTmpfile}) {
        // Killed between linking the new file under its hidden name and renaming it.
        const Outcome killed = shell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=\"" + preload + "\" " +
                                 kZtpconv + " " + path("robot.mqo") + " " + path("robot.ZTP"));
        EXPECT_EQ(killed.status, -1) << killed.out;
        const std::vector<std::string> left = names();
        ASSERT_EQ(left.size(), 3u) << preload;
        EXPECT_EQ(left[0].rfind(".ztp-save-", 0), 0u) << left[0];
        EXPECT_EQ(read("robot.ZTP"), whole);
        // The next save of any file in the folder takes the leftover away.
        ASSERT_EQ(shell(kZtpconv + " " + path("robot.mqo") + " " + path("other.lwo")).status, 0);
        EXPECT_EQ(names(), (std::vector<std::string>{"other.lwo", "robot.ZTP", "robot.mqo"})) << preload;
        fs::remove(dir / "other.lwo");
    }

    // What the next save must leave: a temporary file a live save holds locked, a folder and
    // a link of such a name, and a file of another name.
    const std::string held = path(".ztp-save-held000000");
    const int fd = ::open(held.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    fs::create_directory(dir / ".ztp-save-folder");
    fs::create_symlink("robot.ZTP", dir / ".ztp-save-link");
    std::ofstream(path(".ztp-saved-notes")) << "mine";
    std::ofstream(path(".ztp-save-dead000000")) << "left by a killed save";
    for (const std::string& preload : {std::string(), noTmpfile}) {
        const Outcome r = shell("ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=\"" + preload + "\" " + kZtpconv +
                            " " + path("robot.mqo") + " " + path("robot.ZTP"));
        EXPECT_EQ(r.status, 0) << r.out;
    }
    ::close(fd);
    EXPECT_EQ(names(), (std::vector<std::string>{".ztp-save-folder", ".ztp-save-held000000", ".ztp-save-link",
                                                 ".ztp-saved-notes", "robot.ZTP", "robot.mqo"}));
    EXPECT_EQ(read("robot.ZTP"), whole);
}

// A save flushes the new file's data before the file gets its name, so a power cut leaves the
// old file or the whole new one under that name (which --keep-existing relies on); folders are
// flushed only by a batch, once each at its end, after every name. Both ways of saving.
TEST_F(Outputs, SavesFlushDataBeforeNamingAndBatchFoldersAtTheEnd) {
    fs::copy_file(kRobot, dir / "robot.mqo");
    fs::create_directories(dir / "in");
    fs::create_directories(dir / "out");
    for (const char* name : {"a.mqo", "b.mqo", "c.mqo"}) fs::copy_file(kRobot, dir / "in" / name);
    const std::string trace = path("trace.txt");
    const auto traced = [&](const std::string& preload, const std::string& args) {
        fs::remove(trace);
        const Outcome r = shell("ZT_SAVE_TRACE=" + trace + " ASAN_OPTIONS=verify_asan_link_order=0 LD_PRELOAD=\"" +
                                preload + "\" " + kZtpconv + " " + args);
        EXPECT_EQ(r.status, 0) << args << "\n" << r.out;
        std::ifstream in(trace);
        std::vector<std::string> events;
        for (std::string line; std::getline(in, line);) events.push_back(line);
        return events;
    };
    // Each save: its data, then one or two names (link, or link and rename over the target).
    const auto saves = [](const std::vector<std::string>& events, size_t& at) {
        int count = 0;
        while (at < events.size() && events[at] == "data") {
            ++at;
            int names = 0;
            while (at < events.size() && events[at] == "name") ++at, ++names;
            if (names == 0) return -1;
            ++count;
        }
        return count;
    };
    const std::string tracer = TRACE_SAVES_PRELOAD;
    for (const std::string& preload : {tracer, tracer + " " + NO_TMPFILE_PRELOAD}) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        for (int round = 0; round < 2; ++round) {  // a new target, then one replaced
            const std::vector<std::string> one = traced(preload, path("robot.mqo") + " " + path("robot.ZTP"));
            size_t at = 0;
            EXPECT_EQ(saves(one, at), 1) << preload << " round " << round;
            EXPECT_EQ(at, one.size()) << preload << ": a single save flushes no folder";
            const std::vector<std::string> batch =
                traced(preload, "-t ztp -o " + path("out") + " -j 1 " + path("in/a.mqo") + " " + path("in/b.mqo") +
                                    " " + path("in/c.mqo"));
            at = 0;
            EXPECT_EQ(saves(batch, at), 3) << preload << " round " << round;
            EXPECT_EQ(std::vector<std::string>(batch.begin() + std::ptrdiff_t(std::min(at, batch.size())), batch.end()),
                      std::vector<std::string>{"folder"})
                << preload << " round " << round;
        }
    }
}

// Two outputs of one batch that are one file (links to it, existing or not yet) are one
// output: the second file is refused, and the file holds the first's conversion, whole.
TEST_F(Outputs, LinkedBatchOutputsCollide) {
    fs::create_directories(dir / "in");
    fs::copy_file(kRobot, dir / "in" / "a.mqo");
    std::ofstream(path("in/b.dxf")) << "0\nSECTION\n2\nENTITIES\n0\n3DFACE\n10\n0\n20\n0\n30\n0\n11\n1\n21\n0\n"
                                       "31\n0\n12\n1\n22\n1\n32\n0\n13\n0\n23\n1\n33\n0\n0\nENDSEC\n0\nEOF\n";
    const int robotFaces = [&] {
        Library lib;
        resetSlot(lib.table, 0, SlotCapacity::grown);
        return openModelFile(lib, 0, path("in/a.mqo")) ? lib.table.model(0)->faceCount : -1;
    }();
    struct Case {
        const char* label;
        bool targetExists;
    };
    for (const Case c : {Case{"links to an existing file", true}, Case{"links to a file not there yet", false}}) {
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out" / "real");
        if (c.targetExists) std::ofstream(path("out/real/one.ZTP")) << "old";
        fs::create_symlink("real/one.ZTP", dir / "out" / "a.ZTP");
        fs::create_symlink(dir / "out" / "real" / "." / "one.ZTP", dir / "out" / "b.ZTP");
        const Outcome r = shell(kZtpconv + " -t ztp -o " + path("out") + " -j 2 " + path("in/a.mqo") + " " +
                                path("in/b.dxf"));
        EXPECT_EQ(r.status, 1) << c.label << "\n" << r.out;
        EXPECT_NE(r.out.find("1 件を変換しました。失敗: 1 件"), std::string::npos) << c.label << "\n" << r.out;
        EXPECT_NE(r.out.find(path("in/b.dxf") + " は " + path("in/a.mqo") + " と同じ出力先"), std::string::npos)
            << c.label << "\n" << r.out;
        EXPECT_EQ(faces("out/real/one.ZTP"), robotFaces) << c.label;
        EXPECT_TRUE(fs::is_symlink(dir / "out" / "a.ZTP") && fs::is_symlink(dir / "out" / "b.ZTP"));
    }
}

// Usage errors name what is wrong: the real limit of -j, the render option at fault.
TEST_F(Outputs, UsageErrorsNameTheLimitAndTheOption) {
    fs::copy_file(kRobot, dir / "robot.mqo");
    const bool render = shell(kZtpconv + " --help").out.find("ztpconv render") != std::string::npos;
    struct Case {
        std::string args;
        const char* message;
        bool needsRender;
    };
    const std::string png = " " + path("robot.mqo") + " " + path("o.png");
    const Case cases[] = {
        {"-t ztp -o " + dir.string() + " -j 1025 " + path("robot.mqo"), "-j には 1 から 1024 までの数を指定してください: 1025", false},
        {"-t ztp -o " + dir.string() + " -j 0 " + path("robot.mqo"), "-j には 1 から 1024 までの数を指定してください: 0", false},
        {"render" + png + " --bogus", "不明なオプションです: --bogus", true},
        {"render" + png + " --size 0x10", "--size の値が正しくありません: 0x10", true},
        {"render" + png + " --yaw", "--yaw には値を指定してください。", true},
    };
    for (const Case& c : cases) {
        if (c.needsRender && !render) continue;
        const Outcome r = shell(kZtpconv + " " + c.args);
        EXPECT_EQ(r.status, 2) << c.args << "\n" << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.args << "\n" << r.out;
    }
    EXPECT_EQ(names(), std::vector<std::string>{"robot.mqo"});
}

}  // namespace
}  // namespace zt
