#include "model/read_report.h"

#include <cstdio>

#include "model/model3.h"
#include "model/texts.h"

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

std::vector<std::string> leftOutTexts(const ReadReport& report) {
    std::vector<std::string> out;
    char line[512];
    for (int k = 0; k < kLeftOutKinds; ++k) {
        const LeftOutCount& c = report.leftOut[size_t(k)];
        if (c.dropped <= 0) continue;
        const long long n = c.dropped, total = c.total > c.dropped ? c.total : c.dropped;
        switch (LeftOut(k)) {
            case LeftOut::Positions:
                std::snprintf(line, sizeof line, text::kLeftOutPositions, total, n, kMaxVertices);
                break;
            case LeftOut::Faces: std::snprintf(line, sizeof line, text::kLeftOutFaces, total, n, kMaxFaces); break;
            case LeftOut::LongFaces: std::snprintf(line, sizeof line, text::kLeftOutLongFaces, n, kMaxCorners); break;
            case LeftOut::BadFaces: std::snprintf(line, sizeof line, text::kLeftOutBadFaces, n); break;
            case LeftOut::TexCoords:
                std::snprintf(line, sizeof line, text::kLeftOutTexCoords, total, n, kMaxVertices);
                break;
            case LeftOut::Surfaces:
                std::snprintf(line, sizeof line, text::kLeftOutSurfaces, total, n, kMaxGroups);
                break;
            case LeftOut::Groups: std::snprintf(line, sizeof line, text::kLeftOutGroups, total, n, kMaxGroups); break;
            case LeftOut::Textures:
                // Entry 0 stands for "no texture": a model holds one fewer texture than entries.
                std::snprintf(line, sizeof line, text::kLeftOutTextures, total, n, kMaxTextures - 1);
                break;
            case LeftOut::BigObjects:  // the MQO reader's limit of vertices per object
                std::snprintf(line, sizeof line, text::kLeftOutBigObjects, 4096, n, (long long)c.extra);
                break;
        }
        out.emplace_back(line);
    }
    return out;
}

}  // namespace zt
