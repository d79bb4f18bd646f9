// The converter's fixed Japanese texts: menu items, dialog titles, filter list, questions and
// messages, as CP932 bytes (generated with tools/sjis-literal; the UTF-8 text beside each).
#pragma once

#include "framework/framework_texts.h"

namespace zt::text {

inline constexpr char kMenuFile[] = "\x83t\x83@\x83" "C\x83\x8b";  // ファイル
inline constexpr char kMenuLoadAny[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd";  // 読み込み
inline constexpr char kMenuLoadZtp[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( ZTP -> 2003.08 \x81` 2005 )";  // 読み込み ( ZTP -> 2003.08 ～ 2005 )
inline constexpr char kMenuLoadDxf[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( DXF )";  // 読み込み ( DXF )
inline constexpr char kMenuLoadLwo[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( LWO -> LightWave 5.6 )";  // 読み込み ( LWO -> LightWave 5.6 )
inline constexpr char kMenuLoadMqo[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( MQO -> \x83\x81\x83^\x83Z\x83R\x83" "C\x83" "A 2.2.3 )";  // 読み込み ( MQO -> メタセコイア 2.2.3 )
inline constexpr char kMenuLoadMx[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( MX -> HSP 2.55 )";  // 読み込み ( MX -> HSP 2.55 )
inline constexpr char kMenuLoadRok[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( ROK -> \x98Z\x8ap\x91\xe5\x89\xa4 5.25 )";  // 読み込み ( ROK -> 六角大王 5.25 )
inline constexpr char kMenuLoadX[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xdd ( X -> DirectX 9 )";  // 読み込み ( X -> DirectX 9 )
inline constexpr char kMenuSaveZtp[] = "\x81@\x95\xdb\x91\xb6\x81@  ( ZTP 2005 -> VO Duradi 2005 )";  // 　保存　  ( ZTP 2005 -> VO Duradi 2005 )
inline constexpr char kMenuSaveLwo[] = "\x81@\x95\xdb\x91\xb6\x81@  ( LWO -> LightWave 5.6 )";  // 　保存　  ( LWO -> LightWave 5.6 )
inline constexpr char kMenuSaveMx[] = "\x81@\x95\xdb\x91\xb6\x81@  ( MX -> HSP 2.55 )";  // 　保存　  ( MX -> HSP 2.55 )
inline constexpr char kMenuSaveX[] = "\x81@\x95\xdb\x91\xb6\x81@  ( X -> DirectX 9 )";  // 　保存　  ( X -> DirectX 9 )
inline constexpr char kMenuSaveGltf[] = "\x81@\x95\xdb\x91\xb6\x81@  ( glTF 2.0 )";  // 　保存　  ( glTF 2.0 )
inline constexpr char kMenuSaveObj[] = "\x81@\x95\xdb\x91\xb6\x81@  ( OBJ )";  // 　保存　  ( OBJ )
inline constexpr char kMenuExit[] = "\x8fI\x97\xb9";  // 終了
inline constexpr char kMenuWebPage[] = "\x8d\xc5\x90V\x94\xc5\x82\xcc\x83_\x83" "E\x83\x93\x83\x8d\x81[\x83h\x82\xcd\x82\xb1\x82\xbf\x82\xe7\x82\xd6";  // 最新版のダウンロードはこちらへ
inline constexpr char kMenuOptions[] = "\x83I\x83v\x83V\x83\x87\x83\x93";  // オプション
inline constexpr char kMenuOther[] = "\x82\xbb\x82\xcc\x91\xbc";  // その他
inline constexpr char kMenuWebPageCreation[] = "\x8d\xc5\x90V\x94\xc5\x82\xcc\x93\xfc\x8e\xe8\x82\xcd\x82\xb1\x82\xbf\x82\xe7\x82\xd6";  // 最新版の入手はこちらへ
inline constexpr char kTitleLoadAny[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込むファイルを選択して下さい
inline constexpr char kTitleLoadZtp[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde ZTP \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む ZTP ファイルを選択して下さい
inline constexpr char kTitleLoadDxf[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde DXF \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む DXF ファイルを選択して下さい
inline constexpr char kTitleLoadLwo[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde LWO \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む LWO ファイルを選択して下さい
inline constexpr char kTitleLoadMqo[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde MQO \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む MQO ファイルを選択して下さい
inline constexpr char kTitleLoadMx[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde MX \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む MX ファイルを選択して下さい
inline constexpr char kTitleLoadRok[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde ROK \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む ROK ファイルを選択して下さい
inline constexpr char kTitleLoadX[] = "\x93\xc7\x82\xdd\x8d\x9e\x82\xde X \x83t\x83@\x83" "C\x83\x8b\x82\xf0\x91I\x91\xf0\x82\xb5\x82\xc4\x89\xba\x82\xb3\x82\xa2";  // 読み込む X ファイルを選択して下さい
inline constexpr char kTitleSave[] = "\x96\xbc\x91O\x82\xf0\x95t\x82\xaf\x82\xc4\x83t\x83@\x83" "C\x83\x8b\x82\xc9\x95\xdb\x91\xb6";  // 名前を付けてファイルに保存
inline constexpr char kExitQuestion[] = "\x8fI\x97\xb9\x82\xb5\x82\xc4\x82\xe0\x82\xa2\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81H";  // 終了してもいいですか？
inline constexpr char kCannotRead[] = "%s \x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";  // %s を読み込むことができませんでした。
inline constexpr char kNotReadable[] = "%s \x82\xcd\x93\xc7\x82\xdd\x8d\x9e\x82\xdf\x82\xc8\x82\xa2\x8c`\x8e\xae\x82\xc5\x82\xb7\x81" "B";  // %s は読み込めない形式です。
inline constexpr char kCannotSave[] = "%s \x82\xc9\x95\xdb\x91\xb6\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1\x82\xc5\x82\xb5\x82\xbd\x81" "B";  // %s に保存できませんでした。
inline constexpr char kSavedTo[] = "%s \x82\xc9\x95\xdb\x91\xb6\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B";  // %s に保存しました。
inline constexpr char kReasonLine[] = "\x97\x9d\x97R: %s\x81i%s\x81j";  // 理由: %s（%s）
inline constexpr char kMenuView[] = "\x95\x5c\x8e\xa6";  // 表示
inline constexpr char kMenuFrameModel[] = "\x83\x82\x83" "f\x83\x8b\x91S\x91\xcc\x82\xf0\x95\x5c\x8e\xa6\tF";  // モデル全体を表示\tF
inline constexpr char kMenuStartCamera[] = "\x8d\xc5\x8f\x89\x82\xcc\x83J\x83\x81\x83\x89\x82\xc9\x96\xdf\x82\xb7\tEnter";  // 最初のカメラに戻す\tEnter
inline constexpr char kMenuPlayMotion[] = "\x83\x82\x81[\x83V\x83\x87\x83\x93\x82\xcc\x8d\xc4\x90\xb6\x81" "E\x92\xe2\x8e~\tSpace";  // モーションの再生・停止\tSpace
inline constexpr char kMenuPreviousMotion[] = "\x91O\x82\xcc\x83\x82\x81[\x83V\x83\x87\x83\x93\t[";  // 前のモーション\t[
inline constexpr char kMenuNextMotion[] = "\x8e\x9f\x82\xcc\x83\x82\x81[\x83V\x83\x87\x83\x93\t]";  // 次のモーション\t]
inline constexpr char kNewMx[] = "\x90V\x8bK.mx";  // 新規.mx
inline constexpr char kNewLwo[] = "\x90V\x8bK.lwo";  // 新規.lwo
inline constexpr char kNewGlb[] = "\x90V\x8bK.glb";  // 新規.glb
inline constexpr char kNewObj[] = "\x90V\x8bK.obj";  // 新規.obj
inline constexpr char kNewX[] = "\x90V\x8bK.x";  // 新規.x
inline constexpr char kFilterZtp[] = "ZTP ( VO Duradi 2003.03 \x81` 2004 )";  // ZTP ( VO Duradi 2003.03 ～ 2004 )
inline constexpr char kFilterDxf[] = "\t\tDXF";  // \t\tDXF
inline constexpr char kFilterLwo[] = "\t\tLWO ( LightWave 5.6 )";  // \t\tLWO ( LightWave 5.6 )
inline constexpr char kFilterMqo[] = "\t\tMQO ( \x83\x81\x83^\x83Z\x83R\x83" "C\x83" "A 2.2.3 )";  // \t\tMQO ( メタセコイア 2.2.3 )
inline constexpr char kFilterMx[] = "\t\tMX\x81@ ( HSP 2.55 )";  // \t\tMX　 ( HSP 2.55 )
inline constexpr char kFilterRok[] = "\t\tROK ( \x98Z\x8ap\x91\xe5\x89\xa4 5.25 )";  // \t\tROK ( 六角大王 5.25 )
inline constexpr char kFilterX[] = "\t\tX\x81@\x81@ ( DirectX )";  // \t\tX　　 ( DirectX )
inline constexpr char kFilterAll[] = "\t\t\x82\xb7\x82\xd7\x82\xc4\x82\xcc\x83t\x83@\x83" "C\x83\x8b";  // \t\tすべてのファイル
inline constexpr char kInitFailed[] = "\x8f\x89\x8a\xfa\x89\xbb\x82\xc9\x8e\xb8\x94s\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81" "B";  // 初期化に失敗しました。

// "この形式を読み込むことはできません" (the reason, for a load command without a reader)
inline constexpr char kNoReaderForType[] =
    "\x82\xb1\x82\xcc\x8c`\x8e\xae\x82\xf0\x93\xc7\x82\xdd\x8d\x9e\x82\xde\x82\xb1\x82\xc6\x82\xcd\x82\xc5\x82\xab\x82\xdc\x82\xb9\x82\xf1";

}  // namespace zt::text
