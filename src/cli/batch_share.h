// Batches that run past one machine: the options that let any job runner (GNU parallel over
// ssh, Slurm job arrays, Kubernetes indexed jobs) split one list of models into shares, rerun a
// share after a lost worker without converting a finished file twice, and collect a line per
// file of what happened.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/text_catalogue.h"

namespace zt {

struct BatchShare {
    int index = 1;  // K of --shard K/N, 1 to N
    int count = 1;  // N; 1: the whole list
    bool keepExisting = false;
    std::string reportPath;          // --report FILE.jsonl; empty: none
    std::vector<std::string> lists;  // --list FILE, in the order given ("-": standard input)
};

// Takes the share option at args[i] (with its value, advancing i past it). False when args[i]
// is no share option; `error` is set (UTF-8, in `language`) when it is one with a bad value.
bool takeShareOption(const std::vector<std::string>& args, size_t& i, BatchShare& share,
                     std::string& error, TextLanguage language);
// True for the names takeShareOption takes.
bool isShareOption(const std::string& arg);

// The inputs of every --list file appended to `files`, one path a line, empty lines passed
// over. False with `error` set (UTF-8, in `language`) when a list cannot be read.
bool readInputLists(const BatchShare& share, std::vector<std::string>& files, std::string& error,
                    TextLanguage language);

// A hash of the path's bytes that is the same on every machine and in every run.
uint64_t stablePathHash(std::string_view path);
// True when `input` belongs to the share: its hash modulo N is K - 1.
bool inShare(const BatchShare& share, const std::string& input);

// True when `output` is already there from an earlier run: a regular file that is not empty,
// not the input itself, and not older than the input. Saves put a file in place whole (its
// data reaches the disk before it has its name, so a power cut leaves no cut file either) and
// the main file of an export last, so an output that exists is complete.
bool outputComplete(const std::string& input, const std::string& output);

// One JSON line per file, appended and flushed as each file is done, so that the report of a
// worker that was killed holds every file it finished.
class BatchReport {
public:
    BatchReport() = default;
    BatchReport(const BatchReport&) = delete;
    BatchReport& operator=(const BatchReport&) = delete;
    ~BatchReport();
    // Opens `path` for appending. False with errno set when it cannot.
    bool open(const std::string& path);
    // status: "converted", "kept" (an output already complete) or "failed"; `messages` is what
    // the file's conversion printed, one warning a line.
    void add(const std::string& input, const std::string& output, const char* status,
             const std::string& messages, double seconds);

private:
    int fd_ = -1;
};

}  // namespace zt
