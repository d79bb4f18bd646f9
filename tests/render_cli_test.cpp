// `ztpconv render` end to end: arguments, and a PNG of the requested size from the headless path.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs ztpconv; its standard error goes to `errors` when given.
int runZtpconv(const std::string& args, std::string* errors = nullptr) {
    // The process id keeps test programs running side by side from sharing a log. Within one
    // process the name repeats, so each run's log has to be read and removed before the next run
    // starts.
    const std::string log = fs::temp_directory_path() / ("zt_render_err_" + std::to_string(::getpid()));
    // The arguments go to the shell unquoted, so paths in them must hold no spaces or shell
    // characters. Standard output is thrown away.
    const std::string cmd = std::string(ZTPCONV_PATH) + " " + args + " >/dev/null 2>" + log;
    const int st = std::system(cmd.c_str());
    // The log is read only after the command has ended and before it is removed, so the text is
    // complete.
    if (errors) {
        std::ifstream in(log);
        errors->assign((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    fs::remove(log);
    // A run ended by a signal has no exit status and gives -1, which matches none of the codes the
    // tests expect.
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

// Reads four bytes from `at`, highest first; the caller makes sure that at + 3 lies inside the
// buffer. Bytes 00 00 00 A0 give 160.
uint32_t bigEndian32(const std::vector<char>& b, size_t at) {
    // A plain char may be signed, so A0 would widen to FFFFFFA0 without the step through uint8_t.
    return uint32_t(uint8_t(b[at])) << 24 | uint32_t(uint8_t(b[at + 1])) << 16 |
           uint32_t(uint8_t(b[at + 2])) << 8 | uint32_t(uint8_t(b[at + 3]));
}

// None of these inputs is created here, and an input that cannot be opened exits with 1 in the
// next test, so 2 means the arguments themselves were refused.
TEST(RenderCommand, BadArgumentsExitTwo) {
    for (const char* args : {"render", "render only-input.ztp", "render a.ztp b.png --size 0x10",
                             "render a.ztp b.png --size 640x", "render a.ztp b.png --yaw",
                             "render a.ztp b.png --motion", "render a.ztp b.png --frame -1",
                             "render a.ztp b.png --motion x",
                             "render a.ztp b.png --target 1,2", "render a.ztp b.png --zoom x",
                             "render a.ztp b.png --bogus", "render a.txt b.png"})
        EXPECT_EQ(runZtpconv(args), 2) << args;
}

TEST(RenderCommand, PosesFitsAndNamesFilesAsTheFileSystemDoes) {
    const std::string robot = std::string(ZT_SOURCE_DIR) + "/samples/robot.mqo";
    const fs::path dir = fs::temp_directory_path() / ("zt_pose_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string out = (dir / "out.png").string();
    struct Row {
        std::string args;
        int exit;
        const char* error;  // expected on standard error ("" for anything)
    };
    // An unknown motion number counts as a bad argument (2), a model that cannot be opened as a
    // failed run (1). The non-ASCII names are spelt as UTF-8 bytes.
    const Row rows[] = {
        {"render --fit --size 160 " + robot + " " + (dir / "fit.png").string(), 0, ""},
        {"render --motion 0 --frame 12 " + robot + " " + out, 0, ""},
        {"render --motion 5 " + robot + " " + out, 2, "モーション 5 はありません"},
        // Names Shift-JIS cannot spell appear as they are, not as half-width katakana.
        {"render /nonexistent/caf\xc3\xa9.mqo " + out, 1, "/nonexistent/caf\xc3\xa9.mqo を開くことができませんでした。"},
        {"info /nonexistent/\xeb\xaa\xa8\xeb\x8d\xb8.mqo", 1, "/nonexistent/\xeb\xaa\xa8\xeb\x8d\xb8.mqo を開くことができませんでした。"},
    };
    for (const Row& r : rows) {
        std::string errors;
        EXPECT_EQ(runZtpconv(r.args, &errors), r.exit) << r.args << "\n" << errors;
        // An empty expected text is found at position 0, so rows that expect no message pass this
        // check.
        EXPECT_NE(errors.find(r.error), std::string::npos) << errors;
    }
    std::ifstream png(dir / "fit.png", std::ios::binary);
    // The buffer starts as 24 zero bytes, so a missing or short file fails the size checks below
    // instead of reading past the end.
    std::vector<char> head(24);
    png.read(head.data(), 24);
    EXPECT_EQ(bigEndian32(head, 16), 160u);  // --size 160: 160 x 120
    EXPECT_EQ(bigEndian32(head, 20), 120u);
    fs::remove_all(dir);
}

TEST(RenderCommand, WritesPngOfTheRequestedSize) {
    const fs::path dir = fs::temp_directory_path() / ("zt_render_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string input = std::string(ZT_SOURCE_DIR) + "/samples/robot.mqo";
    const fs::path output = dir / "out.png";
    std::string errors;
    const int status =
        runZtpconv("render " + input + " " + output.string() +
                   " --size 96x64 --yaw 30 --pitch 10 --zoom 2 --target 0,5,0 --no-grid", &errors);
    // Only exit 1 together with EGL in the message counts as a machine without OpenGL; another
    // failure goes on to the assertion. The directory is removed first because GTEST_SKIP returns
    // from the test.
    if (status == 1 && errors.find("EGL") != std::string::npos) {
        fs::remove_all(dir);
        GTEST_SKIP() << "no headless OpenGL here";
    }
    ASSERT_EQ(status, 0);
    std::ifstream in(output, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The height occupies bytes 20 to 23, so the reads below need at least 24 bytes.
    ASSERT_GT(bytes.size(), 24u);
    // The first byte of a PNG file is not a letter, so the comparison starts at the second.
    EXPECT_EQ(std::string(bytes.data() + 1, 3), "PNG");
    EXPECT_EQ(bigEndian32(bytes, 16), 96u);
    EXPECT_EQ(bigEndian32(bytes, 20), 64u);
    fs::remove_all(dir);
}

TEST(RenderCommand, UnreadableModelExitsOne) {
    const fs::path dir = fs::temp_directory_path() / ("zt_render_bad_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path input = dir / "broken.lwo";
    // The temporary stream closes at the end of this statement, so the four bytes are on disk
    // before the program opens the file.
    std::ofstream(input) << "FORM";
    std::string errors;
    EXPECT_EQ(runZtpconv("render " + input.string() + " " + (dir / "out.png").string(), &errors), 1);
    // This message says the model could not be read in; a file that does not exist gets the other
    // message, that it could not be opened.
    EXPECT_NE(errors.find("を読み込むことができませんでした。"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(dir / "out.png"));
    fs::remove_all(dir);
}

}  // namespace
