#include "model/read_report.h"

#include <cerrno>
#include <cstdio>

#include "base/file_errors.h"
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
        case ReadStatus::NoMemory: return "no memory";
    }
    return "unknown";
}

void ReadReport::failFile(int why) {
    if (why == EFBIG) status = ReadStatus::TooLarge;
    else if (why == ENOMEM) status = ReadStatus::NoMemory;
    else status = ReadStatus::CannotOpen;
    detail = fileErrorText(why);
    error = why;
}

std::vector<std::string> leftOutTexts(const ReadReport& report) {
    std::vector<std::string> out;
    char line[512];
    if (report.simplifiedFrom > 0) {
        std::snprintf(line, sizeof line, text::kSimplified, (long long)report.simplifiedFrom,
                      (long long)report.simplifiedTo, double(report.simplifiedError) * 100.0);
        out.emplace_back(line);
    }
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
            case LeftOut::OtherPolygons: std::snprintf(line, sizeof line, text::kLeftOutOtherPolygons, n); break;
            case LeftOut::Bones: std::snprintf(line, sizeof line, text::kLeftOutBones, total, n, kMaxBones); break;
            case LeftOut::Motions:
                std::snprintf(line, sizeof line, text::kLeftOutMotions, total, n, kMaxMotions);
                break;
            case LeftOut::Influences: std::snprintf(line, sizeof line, text::kLeftOutInfluences, n); break;
            case LeftOut::MorphTargets: std::snprintf(line, sizeof line, text::kLeftOutMorphTargets, n); break;
            case LeftOut::Cameras: std::snprintf(line, sizeof line, text::kLeftOutCameras, n); break;
            case LeftOut::Lights: std::snprintf(line, sizeof line, text::kLeftOutLights, n); break;
            case LeftOut::UvSets: std::snprintf(line, sizeof line, text::kLeftOutUvSets, n); break;
            case LeftOut::NodeMotions: std::snprintf(line, sizeof line, text::kLeftOutNodeMotions, n); break;
        }
        out.emplace_back(line);
    }
    return out;
}

const char* readStatusText(ReadStatus s) {
    switch (s) {
        case ReadStatus::Ok: return "OK";
        case ReadStatus::NoFileName:  // ファイル名が指定されていません
            return "\x83t\x83@\x83" "C\x83\x8b\x96\xbc\x82\xaa\x8ew\x92\xe8\x82\xb3\x82\xea\x82\xc4\x82\xa2"
                   "\x82\xdc\x82\xb9\x82\xf1";
        case ReadStatus::CannotOpen:  // ファイルを開けません
            return "\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x8aJ\x82\xaf\x82\xdc\x82\xb9\x82\xf1";
        case ReadStatus::NotThisFormat:  // ファイルの形式が違います
            return "\x83t\x83@\x83" "C\x83\x8b\x82\xcc\x8c`\x8e\xae\x82\xaa\x88\xe1\x82\xa2\x82\xdc\x82\xb7";
        case ReadStatus::UnsupportedVersion:  // 対応していないバージョンです
            return "\x91\xce\x89\x9e\x82\xb5\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x83o\x81[\x83W\x83\x87\x83\x93"
                   "\x82\xc5\x82\xb7";
        case ReadStatus::Damaged:  // ファイルが壊れているか、読み取れない構造です
            return "\x83t\x83@\x83" "C\x83\x8b\x82\xaa\x89\xf3\x82\xea\x82\xc4\x82\xa2\x82\xe9\x82\xa9\x81"
                   "A\x93\xc7\x82\xdd\x8e\xe6\x82\xea\x82\xc8\x82\xa2\x8d\x5c\x91\xa2\x82\xc5\x82\xb7";
        case ReadStatus::TooLarge:  // モデルの上限を超えています
            return "\x83\x82\x83" "f\x83\x8b\x82\xcc\x8f\xe3\x8c\xc0\x82\xf0\x92\xb4\x82\xa6\x82\xc4\x82\xa2"
                   "\x82\xdc\x82\xb7";
        case ReadStatus::NoRecord:  // モデルの記録がありません
            return "\x83\x82\x83" "f\x83\x8b\x82\xcc\x8bL\x98^\x82\xaa\x82\xa0\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
        case ReadStatus::NoMemory:  // メモリが足りません
            return "\x83\x81\x83\x82\x83\x8a\x82\xaa\x91\xab\x82\xe8\x82\xdc\x82\xb9\x82\xf1";
    }
    return "?";
}

}  // namespace zt
