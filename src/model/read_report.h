// Why the last read failed or what it had to mend. Readers keep their bool results; the
// report tells the caller (the converter window, ztpconv, tests) the reason.
#pragma once

#include <string>

namespace zt {

enum class ReadStatus {
    Ok,
    NoFileName,
    CannotOpen,
    NotThisFormat,       // signature or form type of another format or variant
    UnsupportedVersion,  // a version refused by the ZTP dispatch
    Damaged,             // structure the reader cannot follow
    TooLarge,            // larger than the record's capacities and refused
    NoRecord,            // no record in the slot
    NoMemory,            // memory ran out while reading; the slot is left empty
};

struct ReadReport {
    ReadStatus status = ReadStatus::Ok;
    bool truncated = false;  // the file ended before its stated contents
    int clamped = 0;         // values cut to the record's capacities or dropped as out of range
    std::string detail;      // short English reason for logs and the CLI
    int error = 0;           // errno (or kNotRegularFile) of a file that could not be opened or read

    void reset() { *this = ReadReport{}; }
    void fail(ReadStatus s, std::string why) {
        status = s;
        detail = std::move(why);
    }
    // A file that could not be opened or read, with the cause readWholeFile gave.
    void failFile(int why);
};

const char* readStatusName(ReadStatus s);

}  // namespace zt
