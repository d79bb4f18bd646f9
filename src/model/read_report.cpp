/*
 * Turns the outcome of a model read into text. A failed file operation is first sorted into a
 * status, with its error number and a message kept beside it; the status can then be shown as a
 * fixed English name or as text in a chosen language. What a reader had to drop or simplify is
 * reported separately, as finished lines built from the counts in the report. The wording of those
 * lines comes from the text catalogue, so its patterns and the arguments passed here must change
 * together.
 */
#include "model/read_report.h"

#include <cerrno>
#include <cstdio>

#include "base/file_errors.h"
#include "model/model3.h"
#include "base/text_catalogue.h"

namespace zt {

// The names are string literals, so the pointer stays valid and needs no freeing. They don't
// depend on the language, unlike readStatusText. A value outside the enum gives "unknown".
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

// `why` is an errno value. Only EFBIG and ENOMEM have a status of their own; ENOENT and EACCES,
// for example, both become CannotOpen and differ only in `detail` and `error`.
void ReadReport::failFile(int why) {
    if (why == EFBIG) status = ReadStatus::TooLarge;
    else if (why == ENOMEM) status = ReadStatus::NoMemory;
    else status = ReadStatus::CannotOpen;
    // Uses the report's own language, so that must be set before this call.
    detail = fileErrorText(why, language);
    error = why;
}

// Gives at most one line per kind, in enum order, after the simplification line; the result is
// empty when nothing was dropped or simplified. Text beyond 511 bytes is cut off by snprintf.
std::vector<std::string> leftOutTexts(const ReadReport& report) {
    std::vector<std::string> out;
    char line[512];
    if (report.simplifiedFrom > 0) {
        // The error is stored as a fraction and shown as a percentage: 0.025 is passed as 2.5.
        std::snprintf(line, sizeof line, report.text(text::kSimplified), (long long)report.simplifiedFrom,
                      (long long)report.simplifiedTo, double(report.simplifiedError) * 100.0);
        out.emplace_back(line);
    }
    for (int k = 0; k < kLeftOutKinds; ++k) {
        const LeftOutCount& c = report.leftOut[size_t(k)];
        if (c.dropped <= 0) continue;
        // The total is never shown below the dropped count: 5 dropped with a total of 0 reads as 5
        // of 5, while 30 dropped of 100 stays 100.
        const long long n = c.dropped, total = c.total > c.dropped ? c.total : c.dropped;
        // Counts are passed as long long and limits as int, in the order the pattern expects. A
        // new kind needs its own case, because the line is added after the switch whatever it
        // holds.
        switch (LeftOut(k)) {
            case LeftOut::Positions:
                std::snprintf(line, sizeof line, report.text(text::kLeftOutPositions), total, n, kMaxVertices);
                break;
            case LeftOut::Faces: std::snprintf(line, sizeof line, report.text(text::kLeftOutFaces), total, n, kMaxFaces); break;
            case LeftOut::LongFaces: std::snprintf(line, sizeof line, report.text(text::kLeftOutLongFaces), n, kMaxCorners); break;
            case LeftOut::BadFaces: std::snprintf(line, sizeof line, report.text(text::kLeftOutBadFaces), n); break;
            case LeftOut::TexCoords:
                std::snprintf(line, sizeof line, report.text(text::kLeftOutTexCoords), total, n, kMaxVertices);
                break;
            case LeftOut::Surfaces:
                std::snprintf(line, sizeof line, report.text(text::kLeftOutSurfaces), total, n, kMaxGroups);
                break;
            case LeftOut::Groups: std::snprintf(line, sizeof line, report.text(text::kLeftOutGroups), total, n, kMaxGroups); break;
            case LeftOut::Textures:
                // Entry 0 stands for "no texture": a model holds one fewer texture than entries.
                std::snprintf(line, sizeof line, report.text(text::kLeftOutTextures), total, n, kMaxTextures - 1);
                break;
            case LeftOut::BigObjects:  // the MQO reader's limit of vertices per object
                std::snprintf(line, sizeof line, report.text(text::kLeftOutBigObjects), 4096, n, (long long)c.extra);
                break;
            case LeftOut::OtherPolygons: std::snprintf(line, sizeof line, report.text(text::kLeftOutOtherPolygons), n); break;
            case LeftOut::Bones: std::snprintf(line, sizeof line, report.text(text::kLeftOutBones), total, n, kMaxBones); break;
            case LeftOut::Motions:
                std::snprintf(line, sizeof line, report.text(text::kLeftOutMotions), total, n, kMaxMotions);
                break;
            case LeftOut::Influences: std::snprintf(line, sizeof line, report.text(text::kLeftOutInfluences), n); break;
            case LeftOut::MorphTargets: std::snprintf(line, sizeof line, report.text(text::kLeftOutMorphTargets), n); break;
            case LeftOut::Cameras: std::snprintf(line, sizeof line, report.text(text::kLeftOutCameras), n); break;
            case LeftOut::Lights: std::snprintf(line, sizeof line, report.text(text::kLeftOutLights), n); break;
            case LeftOut::UvSets: std::snprintf(line, sizeof line, report.text(text::kLeftOutUvSets), n); break;
            case LeftOut::NodeMotions: std::snprintf(line, sizeof line, report.text(text::kLeftOutNodeMotions), n); break;
        }
        out.emplace_back(line);
    }
    return out;
}

// Ok returns at once, without a catalogue lookup; the other statuses select an entry that
// localText resolves for `language`.
const char* readStatusText(ReadStatus s, TextLanguage language) {
    const char* reason = "?";
    switch (s) {
        case ReadStatus::Ok: return "OK";
        case ReadStatus::NoFileName: reason = text::kStatusNoFileName; break;
        case ReadStatus::CannotOpen: reason = text::kStatusCannotOpen; break;
        case ReadStatus::NotThisFormat: reason = text::kStatusNotThisFormat; break;
        case ReadStatus::UnsupportedVersion: reason = text::kStatusUnsupportedVersion; break;
        case ReadStatus::Damaged: reason = text::kStatusDamaged; break;
        case ReadStatus::TooLarge: reason = text::kStatusTooLarge; break;
        case ReadStatus::NoRecord: reason = text::kStatusNoRecord; break;
        case ReadStatus::NoMemory: reason = text::kNoMemory; break;
    }
    return localText(reason, language);
}

}  // namespace zt
