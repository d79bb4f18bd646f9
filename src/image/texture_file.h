// Finding the file of an image that a model names as a Windows program would: Shift-JIS,
// backslashes as separators, any letter case, relative to the model's folder.
#pragma once

#include <string>
#include <string_view>

#include "base/paths.h"

namespace zt {

// The native path of the file named `sjisName`, or "" when there is none. The name is converted
// to UTF-8 (and, failing that, tried as its own Shift-JIS bytes, as names unpacked from Windows
// archives often are). A relative name is looked for in `modelFolder` (a native folder; "" for
// none) and then in the current directory; a name with a drive letter or a root, when it does
// not exist as it stands, by its last component in those two folders. Each component that does
// not exist exactly is the one entry of its folder whose name matches ignoring ASCII case (none
// when several match). A BMP or TGA name found nowhere is looked for again as a .dds file.
std::string findImageFile(std::string_view sjisName, const std::string& modelFolder);

// As findImageFile, looking only from `folder` ("" for the current directory): the file a model
// saved in `folder` finds under this name. "" when there is none.
std::string findImageFileIn(std::string_view sjisName, const std::string& folder);
// The path under `folder` where a file of this name is looked for first: the name relative to
// the folder, or the last component of a name with a drive letter. "" for a name rooted without
// a drive letter (it names one place whatever the folder) or with no component.
std::string imageFilePlaceIn(std::string_view sjisName, const std::string& folder);

// The same for a model from elsewhere (the thumbnailer, ztpconv --confined): only files in
// `modelFolder` and below, links followed, are found. A relative name is looked for there
// alone; a rooted name, or one that climbs out with "..", by its last component there.
// `pointsOutside` (when given) tells, when nothing is found, that the name pointed outside.
std::string findConfinedImageFile(std::string_view sjisName, const std::string& modelFolder,
                                  bool* pointsOutside = nullptr);

}  // namespace zt
