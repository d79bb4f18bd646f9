#include "model/read_report.h"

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
    }
    return "unknown";
}

}  // namespace zt
