// ztpconv end to end: the real binary, its exit codes and outputs.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = -1;
    std::string out;
};

CliRun ztpconv(const std::string& args) {
    CliRun r;
    std::string cmd = std::string(ZTPCONV_PATH) + " " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) r.out.append(buf.data(), n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}


struct CliTest : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() / ("zt_cli_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string path(const char* name) { return (dir / name).string(); }
};

TEST_F(CliTest, UsageErrorsExitTwo) {
    const std::string cases[] = {
        "",
        "one-argument.mqo",
        "a.mqo b.unknown",
        "a.unknown b.ztp",
        "info",
        "-t ztp",
        "-t ztp -o " + dir.string(),
        "-t nope -o " + dir.string() + " a.mqo",
        "-t ztp -o " + path("no-such-folder") + " a.mqo",
        "--bogus x",
    };
    for (const std::string& c : cases) EXPECT_EQ(ztpconv(c).status, 2) << c;
}

TEST_F(CliTest, HelpAndVersion) {
    CliRun help = ztpconv("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("使い方"), std::string::npos);
    CliRun version = ztpconv("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_NE(version.out.find("2005000"), std::string::npos);
}

TEST_F(CliTest, MissingInputExitsOneWithTheSystemsMessage) {
    CliRun r = ztpconv(path("absent.ztp") + " " + path("out.ztp"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("を開くことができませんでした。"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(path("out.ztp")));
}

}  // namespace
