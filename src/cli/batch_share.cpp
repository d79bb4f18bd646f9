/*
 * Lets independent workers divide one list of inputs without talking to each other. The options
 * fill a BatchShare, the lists it names are read into one vector of paths, and a hash of each path
 * decides which share owns it. A rerun can then pass over inputs whose output is already complete,
 * judged by file status alone. BatchReport appends the outcome of each file as one JSON line to a
 * file that several workers may share.
 */
#include "cli/batch_share.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "base/file_io.h"
#include "cli/cli_common.h"
#include "model/messages.h"

namespace zt {

namespace {

// "K/N" with 1 <= K <= N <= 1,000,000.
bool parseShard(const std::string& v, int& k, int& n) {
    // "3/8" gives k = 3 and n = 8; "9/8", "0/8" and "1/2/3" are refused, the last because its
    // second part "2/3" holds a slash. k and n may already have changed when the result is false.
    const size_t slash = v.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == v.size()) return false;
    auto number = [](const std::string& s, int& out) {
        // Seven digits are enough for 1,000,000 and keep atoi well inside the range of int.
        if (s.empty() || s.size() > 7) return false;
        for (char c : s)
            if (c < '0' || c > '9') return false;
        out = std::atoi(s.c_str());
        return true;
    };
    return number(v.substr(0, slash), k) && number(v.substr(slash + 1), n) && n >= 1 && n <= 1000000 &&
           k >= 1 && k <= n;
}

}  // namespace

bool isShareOption(const std::string& arg) {
    return arg == "--shard" || arg == "--list" || arg == "--keep-existing" || arg == "--report";
}

bool takeShareOption(const std::vector<std::string>& args, size_t& i, BatchShare& share,
                     std::string& error, TextLanguage language) {
    const std::string& name = args[i];
    // True means that the argument was a share option, not that it was good: the caller has to
    // look at error as well.
    if (!isShareOption(name)) return false;
    if (name == "--keep-existing") {
        share.keepExisting = true;
        return true;
    }
    if (i + 1 >= args.size()) {
        error = formatText(terminalText(text::kCliOptionNeedsValue, language).c_str(), name.c_str());
        return true;
    }
    // i is left on the value, so the next argument is at i + 1.
    const std::string& value = args[++i];
    if (name == "--shard") {
        if (!parseShard(value, share.index, share.count))
            error = formatText(terminalText(text::kCliShardValue, language).c_str(), value.c_str());
    } else if (name == "--list") {
        share.lists.push_back(value);
    } else {
        share.reportPath = value;
    }
    return true;
}

bool readInputLists(const BatchShare& share, std::vector<std::string>& files, std::string& error,
                    TextLanguage language) {
    for (const std::string& list : share.lists) {
        std::vector<uint8_t> bytes;
        if (list == "-") {
            char buffer[65536];
            // Standard input may arrive in pieces, so reading goes on until a read returns 0. A
            // read interrupted by a signal is tried again.
            for (ssize_t n; (n = ::read(0, buffer, sizeof buffer)) != 0;) {
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    error = terminalText(text::kCliListFromStdin, language);
                    return false;
                }
                bytes.insert(bytes.end(), buffer, buffer + n);
            }
        } else if (!readWholeFile(list, bytes)) {
            error = formatText(terminalText(text::kCliCannotReadList, language).c_str(), list.c_str());
            return false;
        }
        size_t start = 0;
        while (start < bytes.size()) {
            // The end of the data also ends a line, so a last path without a newline still counts.
            size_t end = start;
            while (end < bytes.size() && bytes[end] != '\n') ++end;
            if (end > start) files.emplace_back(bytes.begin() + long(start), bytes.begin() + long(end));
            start = end + 1;
        }
    }
    return true;
}

uint64_t stablePathHash(std::string_view path) {
    // FNV-1a over the bytes, then a finaliser that spreads every bit into the low ones.
    uint64_t h = 14695981039346656037ull;
    // Every worker has to compute the same value, so a change to these constants or steps moves
    // files between shares and must not reach only some workers of a batch.
    for (char c : path) {
        h ^= uint8_t(c);
        h *= 1099511628211ull;
    }
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

bool inShare(const BatchShare& share, const std::string& input) {
    // With --shard 3/8 the share owns the paths whose hash leaves 2 when divided by 8. The
    // spelling of the path is hashed, so "a" and "./a" can fall into different shares.
    return share.count <= 1 || stablePathHash(input) % uint64_t(share.count) == uint64_t(share.index - 1);
}

bool outputComplete(const std::string& input, const std::string& output) {
    struct stat in {}, out {};
    if (::stat(output.c_str(), &out) != 0 || !S_ISREG(out.st_mode) || out.st_size == 0) return false;
    if (::stat(input.c_str(), &in) != 0) return true;  // the input fails anyway; the output stays
    // The same device and inode mean one file under two names. Its existence says nothing about
    // whether it was converted.
    if (in.st_dev == out.st_dev && in.st_ino == out.st_ino) return false;  // upgraded in place
    // Equal times count as complete. Nanoseconds matter only within the same second: an output at
    // 10 s + 5 ns is older than an input at 10 s + 7 ns.
    return out.st_mtim.tv_sec > in.st_mtim.tv_sec ||
           (out.st_mtim.tv_sec == in.st_mtim.tv_sec && out.st_mtim.tv_nsec >= in.st_mtim.tv_nsec);
}

BatchReport::~BatchReport() {
    if (fd_ >= 0) ::close(fd_);
}

bool BatchReport::open(const std::string& path) {
    // With O_APPEND the kernel moves to the end of the file at each write, so workers do not
    // overwrite each other's lines.
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    return fd_ >= 0;
}

void BatchReport::add(const std::string& input, const std::string& output, const char* status,
                      const std::string& messages, double seconds) {
    // Without an open report this does nothing, so callers need no check of their own.
    if (fd_ < 0) return;
    nlohmann::json warnings = nlohmann::json::array();
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        // Empty lines give no warning: "a\n\nb" becomes ["a", "b"].
        if (end > start) warnings.push_back(messages.substr(start, end - start));
        start = end + 1;
    }
    nlohmann::json line = {{"input", input}, {"output", output}, {"status", status},
                           {"warnings", warnings}, {"time", seconds}};
    // Paths are bytes: what is not UTF-8 is written as U+FFFD rather than failing the line.
    const std::string text = line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
    // One write a line: lines of workers appending to one report do not interleave.
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(fd_, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
}

}  // namespace zt
