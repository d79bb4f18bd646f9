// Fixed Japanese texts of the model store, as the CP932 bytes a Japanese Windows program holds.
// (Generate further literals with tools/sjis-literal.)
#pragma once

namespace zt::text {

inline constexpr char kNewModelName[] = "\x90V\x8bK.ZTP";                               // 新規.ZTP
inline constexpr char kNoSound[] = "\x82\xc8\x82\xb5";                                  // なし
inline constexpr char kMotionName[] = "\x83\x82\x81[\x83V\x83\x87\x83\x93\x96\xbc";     // モーション名
inline constexpr char kParentBone[] = "\x90" "e\x83{\x81[\x83\x93";                     // 親ボーン
inline constexpr char kBone[] = "\x83{\x81[\x83\x93";                                   // ボーン
inline constexpr char kGroupPattern[] = "\x83O\x83\x8b\x81[\x83v %d";                   // グループ %d
inline constexpr char kWindowTitle[] = "ZTP\x83R\x83\x93\x83o\x81[\x83^ 2005";          // ZTPコンバータ 2005

// "%s を読み込むことができませんでした。" (a file that was opened but could not be read)
inline constexpr char kCouldNotRead[] =
    "%s \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9"
    "\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";

}  // namespace zt::text
