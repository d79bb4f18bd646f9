// ztpconv batches split into shares: together the shares write what one run writes, a share
// killed and run again finishes without converting a finished file twice, and the report has
// a line for every file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct CliResult {
    int status = -1;
    std::string out;
};

CliResult ztpconv(const std::string& args) {
    CliResult r;
    const std::string cmd = std::string(ZTPCONV_PATH) + " " + args + " 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    std::array<char, 4096> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) r.out.append(buf.data(), n);
    const int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

std::string bytesOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Every file of a folder with its bytes.
std::map<std::string, std::string> contents(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::directory_iterator(dir)) files[e.path().filename().string()] = bytesOf(e.path());
    return files;
}

std::vector<nlohmann::json> reportLines(const fs::path& p) {
    std::vector<nlohmann::json> lines;
    std::ifstream in(p);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
}

struct ShareTest : ::testing::Test {
    fs::path dir;
    std::vector<std::string> inputs;

    void SetUp() override {
        dir = fs::temp_directory_path() / ("zt_share_" + std::to_string(::getpid()) + "_" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "in" / "sub");
    }
    void TearDown() override { fs::remove_all(dir); }

    // `count` copies of the sample model, a file that fails, and an input whose output another
    // input already takes (refused in every run).
    fs::path makeInputs(int count) {
        const std::string robot = std::string(ZT_SOURCE_DIR) + "/samples/robot.mqo";
        for (int i = 0; i < count; ++i) {
            const fs::path p = dir / "in" / ("m" + std::to_string(i) + ".mqo");
            fs::copy_file(robot, p);
            inputs.push_back(p.string());
        }
        std::ofstream(dir / "in" / "bad.mqo") << "not a model";
        inputs.push_back((dir / "in" / "bad.mqo").string());
        fs::copy_file(robot, dir / "in" / "sub" / "m0.mqo");
        inputs.push_back((dir / "in" / "sub" / "m0.mqo").string());
        return writeList("list.txt", inputs);
    }
    fs::path writeList(const char* name, const std::vector<std::string>& files) {
        std::ofstream list(dir / name);
        for (const std::string& f : files) list << f << "\n\n";  // empty lines are passed over
        return dir / name;
    }
};

TEST_F(ShareTest, SharesTogetherWriteExactlyTheFilesAndBytesOfOneRun) {
    const fs::path list = makeInputs(12);
    fs::create_directories(dir / "whole");
    fs::create_directories(dir / "shares");
    CliResult whole = ztpconv("-t glb -o " + (dir / "whole").string() + " --list " + list.string());
    EXPECT_EQ(whole.status, 1) << whole.out;  // bad.mqo and the refused input fail
    std::set<std::string> reported;
    size_t total = 0;
    for (int k = 1; k <= 3; ++k) {
        const std::string args = "-t glb -o " + (dir / "shares").string() + " --shard " + std::to_string(k) +
                                 "/3 --report " + (dir / "report.jsonl").string() + " --list " + list.string();
        CliResult share = ztpconv(args);
        EXPECT_TRUE(share.status == 0 || share.status == 1) << share.out;
    }
    EXPECT_EQ(contents(dir / "shares"), contents(dir / "whole"));
    for (const nlohmann::json& line : reportLines(dir / "report.jsonl")) {
        reported.insert(line["input"].get<std::string>());
        ++total;
        const std::string status = line["status"];
        EXPECT_EQ(status, line["input"] == inputs[12] || line["input"] == inputs[13] ? "failed" : "converted");
        EXPECT_TRUE(line["warnings"].is_array());
        EXPECT_TRUE(line["time"].is_number());
        EXPECT_TRUE(line["output"].get<std::string>().ends_with(".glb"));
    }
    EXPECT_EQ(total, inputs.size());  // every file in exactly one share
    EXPECT_EQ(reported, std::set<std::string>(inputs.begin(), inputs.end()));

    // A share is the same files whatever the order of the list.
    std::vector<std::string> reversed(inputs.rbegin(), inputs.rend());
    const fs::path back = writeList("reversed.txt", reversed);
    CliResult first = ztpconv("-t glb -o " + (dir / "shares").string() + " --shard 2/3 --keep-existing --list " + list.string());
    CliResult again = ztpconv("-t glb -o " + (dir / "shares").string() + " --shard 2/3 --keep-existing --list " + back.string());
    auto inputsOf = [](const std::string& out) {
        std::set<std::string> names;
        for (size_t at = 0; (at = out.find("] ", at)) != std::string::npos; at += 2)
            names.insert(out.substr(at + 2, out.find(" -> ", at) - at - 2));
        return names;
    };
    EXPECT_EQ(inputsOf(first.out), inputsOf(again.out));
    EXPECT_FALSE(inputsOf(first.out).empty());
}

TEST_F(ShareTest, AKilledShareRunAgainConvertsOnlyWhatItHadNotFinished) {
    makeInputs(40);
    fs::create_directories(dir / "out");
    const std::string report = (dir / "report.jsonl").string();
    std::vector<std::string> argv = {ZTPCONV_PATH, "-t", "glb", "-o", (dir / "out").string(), "-j", "1",
                                     "--keep-existing", "--report", report};
    argv.insert(argv.end(), inputs.begin(), inputs.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // Killed once it has finished a few files.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (reportLines(report).size() < 3 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);

    // What the first run left: outputs with their file identity, and the files it reported.
    std::map<std::string, ino_t> left;
    for (const auto& e : fs::directory_iterator(dir / "out")) {
        // A save the kill cut short leaves its hidden file; the next save removes it.
        if (e.path().filename().string().starts_with(".")) continue;
        struct stat st {};
        ::stat(e.path().c_str(), &st);
        left[e.path().string()] = st.st_ino;
    }
    const std::vector<nlohmann::json> before = reportLines(report);
    ASSERT_GE(before.size(), 3u);

    CliResult rerun = ztpconv("-t glb -o " + (dir / "out").string() + " -j 3 --keep-existing --report " + report +
                        " --list " + (dir / "list.txt").string());
    EXPECT_EQ(rerun.status, 1) << rerun.out;  // bad.mqo and the refused input still fail
    std::map<std::string, int> converted;
    for (const nlohmann::json& line : before)
        if (line["status"] == "converted") ++converted[line["input"]];
    const std::vector<nlohmann::json> all = reportLines(report);
    for (size_t i = before.size(); i < all.size(); ++i) {
        const nlohmann::json& line = all[i];
        const std::string output = line["output"];
        // Outputs already there are passed over, and only they (the refused input's output
        // is the other input's).
        if (line["input"] != inputs.back()) {
            EXPECT_EQ(line["status"] == "kept", left.count(output) == 1) << line.dump();
        }
        if (line["status"] == "converted") ++converted[line["input"]];
    }
    EXPECT_EQ(all.size() - before.size(), inputs.size());
    for (const auto& [input, times] : converted) EXPECT_EQ(times, 1) << input;
    // The kill may fall between an output's rename and its report line: that file was
    // finished by the first run, and the rerun keeps it without a line saying so.
    size_t keptUnreported = 0;
    for (size_t i = before.size(); i < all.size(); ++i)
        if (all[i]["status"] == "kept" && converted.count(all[i]["input"]) == 0) ++keptUnreported;
    EXPECT_LE(keptUnreported, 1u);
    EXPECT_EQ(converted.size() + keptUnreported, inputs.size() - 2);
    for (const auto& [output, inode] : left) {
        struct stat st {};
        ASSERT_EQ(::stat(output.c_str(), &st), 0);
        EXPECT_EQ(st.st_ino, inode) << output << " was written again";
    }
    for (int i = 0; i < 40; ++i) EXPECT_TRUE(fs::exists(dir / "out" / ("m" + std::to_string(i) + ".glb")));
    EXPECT_NE(rerun.out.find("件は出力が既にあるため変換しませんでした。"), std::string::npos) << rerun.out;
}

// An output that is empty is not complete, however new: no save leaves one, so it is what
// something else left (a cut copy, a placeholder) and is converted again.
TEST_F(ShareTest, AnEmptyOutputIsConvertedAgain) {
    makeInputs(2);
    fs::create_directories(dir / "out");
    std::ofstream(dir / "out" / "m0.glb").flush();  // newer than its input, and empty
    ASSERT_EQ(ztpconv("-t glb -o " + (dir / "out").string() + " " + inputs[1]).status, 0);
    const CliResult r = ztpconv("-t glb -o " + (dir / "out").string() + " --keep-existing " + inputs[0] + " " +
                                inputs[1]);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("1 件を変換しました。"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 件は出力が既にあるため"), std::string::npos) << r.out;
    EXPECT_GT(fs::file_size(dir / "out" / "m0.glb"), 1000u);
}

TEST_F(ShareTest, BadShareOptionsAndListsAreRefused) {
    const fs::path list = makeInputs(1);
    const std::string base = "-t glb -o " + dir.string() + " ";
    for (const char* bad : {"--shard 0/3", "--shard 4/3", "--shard 1/0", "--shard 1", "--shard a/b", "--shard"})
        EXPECT_EQ(ztpconv(base + bad + " --list " + list.string()).status, 2) << bad;
    CliResult missing = ztpconv(base + "--list " + (dir / "no-such-list").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.out.find("入力ファイルの一覧を読めませんでした"), std::string::npos) << missing.out;
    CliResult report = ztpconv(base + "--report " + (dir / "no" / "such" / "r.jsonl").string() + " --list " + list.string());
    EXPECT_EQ(report.status, 1) << report.out;
    EXPECT_FALSE(fs::exists(dir / "m0.glb"));  // nothing converted without the report
    // The list from standard input, with the options first.
    CliResult piped = ztpconv("--shard 1/1 " + base + "--list - < " + list.string());
    EXPECT_EQ(piped.status, 1) << piped.out;
    EXPECT_TRUE(fs::exists(dir / "m0.glb"));
}

}  // namespace
