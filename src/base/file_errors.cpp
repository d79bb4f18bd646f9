/*
 * Turns the error number of a failed file operation into a catalogue phrase in the chosen
 * language, giving related errno values one shared phrase.
 */
#include "base/file_errors.h"

#include <cerrno>
#include <cstdio>

#include "base/file_io.h"

namespace zt {

std::string fileErrorReason(int error, TextLanguage language) {
    const char* reason = nullptr;
    switch (error) {
        case ENOSPC:
        case EDQUOT: reason = text::kFileErrorNoSpace; break;
        case EROFS: reason = text::kFileErrorReadOnly; break;
        case EACCES:
        case EPERM: reason = text::kFileErrorNoPermission; break;
        case ENAMETOOLONG: reason = text::kFileErrorNameTooLong; break;
        case ENOENT:
        case ENOTDIR: reason = text::kFileErrorNotFound; break;
        case EIO: reason = text::kFileErrorIo; break;
        case EISDIR: reason = text::kFileErrorIsFolder; break;
        // Set by openRegularFile and writeFileAtomic for a FIFO, device or socket; its value must
        // differ from the other case labels or the switch will not compile.
        case kNotRegularFile: reason = text::kFileErrorNotRegular; break;
        case ENOMEM: reason = text::kNoMemory; break;
        case EFBIG: reason = text::kFileErrorTooLarge; break;
        case EMFILE:
        case ENFILE: reason = text::kFileErrorTooManyOpen; break;
        case ELOOP: reason = text::kFileErrorLinkLoop; break;
        // Other numbers, 0 included, are formatted into the text and returned here, so reason is
        // never null at the return after the switch.
        default: {
            char line[96];
            std::snprintf(line, sizeof line, localText(text::kFileErrorUnexpected, language), error);
            return line;
        }
    }
    return localText(reason, language);
}

std::string fileErrorText(int error, TextLanguage language) {
    return fileErrorReason(error, language) + localText(text::kFullStop, language);
}

}  // namespace zt
