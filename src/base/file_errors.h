// The Japanese reason shown under a headline when a file could not be opened, read or saved.
#pragma once

#include <string>

namespace zt {

// One line naming the cause (Shift-JIS): `error` is an errno value or kNotRegularFile.
std::string fileErrorText(int error);

// "理由: ", the start of the line under a headline that names the cause.
inline constexpr char kReasonPrefix[] = "\x97\x9d\x97R: ";
// "%s を開くことができませんでした。"
inline constexpr char kCouldNotOpen[] =
    "%s \x82\xf0\x8aJ\x82\xad\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5"
    "\x82\xb5\x82\xbd\x81" "B";
// "%s に保存できませんでした。"
inline constexpr char kCouldNotSave[] =
    "%s \x82\xc9\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";

}  // namespace zt
