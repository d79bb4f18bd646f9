// The desktop's list of recently used files (freedesktop.org's recently-used.xbel, which file
// managers and file dialogs show), kept by the window for every file it opens.
#pragma once

#include <QString>

namespace zt {

// Adds `path` (absolute) to $XDG_DATA_HOME/recently-used.xbel as used now by this program,
// keeping every other entry as it was. A list that cannot be read as XBEL is left untouched.
// False when nothing was written.
bool addToRecentlyUsed(const QString& path);

}  // namespace zt
