#include "model/read_report.h"

#include <cerrno>
#include <cstring>

namespace zt {

const char* readStatusName(ReadStatus s) {
    switch (s) {
        case ReadStatus::Ok: return "ok";
        case ReadStatus::NoFileName: return "no file name";
        case ReadStatus::CannotOpen: return "cannot open";
        case ReadStatus::NotThisFormat: return "not this format";
        case ReadStatus::UnsupportedVersion: return "unsupported version";
        case ReadStatus::Damaged: return "damaged";
        case ReadStatus::TooLarge: return "too large";
        case ReadStatus::NoRecord: return "no record";
        case ReadStatus::NoMemory: return "no memory";
    }
    return "unknown";
}

void ReadReport::failFile(int why) {
    if (why == EFBIG) fail(ReadStatus::TooLarge, "the file is larger than a model file may be");
    else if (why == ENOMEM) fail(ReadStatus::NoMemory, "not enough memory to read the file");
    else if (why > 0) fail(ReadStatus::CannotOpen, std::string("cannot read the file: ") + std::strerror(why));
    else fail(ReadStatus::CannotOpen, "not a regular file");
    error = why;
}

}  // namespace zt
