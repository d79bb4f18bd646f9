/*
 * Drives the application's menu commands without a real window. A test builds a TestWorld on a
 * temporary folder, queues replies in w.desktop (dialogAnswers for file dialogs, answers for
 * questions), sends a command event and then reads what the desktop recorded, what was written to
 * disk and what changed in the application. Replies have to be queued before the command that uses
 * them, and they are taken in order; a dialog with no reply left counts as cancelled. Most texts
 * are Shift-JIS and are converted to UTF-8 before they are compared. The process's current
 * directory changes as files are opened and saved, so it is part of the state under test.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/commands.h"
#include "render/text.h"
#include "base/text_catalogue.h"
#include "base/paths.h"
#include "app_scripted_desktop.h"
#include "base/encoding.h"
#include "base/file_io.h"

namespace zt {
namespace {

using testing::TempFolder;
using testing::TestWorld;

// One triangle.
constexpr char kTriangleMqo[] =
    "Metasequoia Document\r\nFormat Text Ver 1.0\r\nObject \"o\" {\r\n\tvertex 3 {\r\n"
    "\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n\tface 1 {\r\n\t\t3 V(0 1 2)\r\n\t}\r\n}\r\nEof\r\n";

// Sends the id the way a menu choice arrives, through the window event handler, so dispatch is
// tested along with the command. The whole 32-bit value is the id: the same number with a bit set
// in the high word does nothing, as WebPageAndUnknownIds checks.
void command(Application& app, int id) { onWindowEvent(app, simpleEvent(EventType::Command, uint32_t(id))); }

// Slot 0 as a reader leaves it for a file of this name.
Model3* putModel(Application& app, const char* fileName, SlotCapacity capacity = SlotCapacity::grown) {
    // Resetting the slot replaces the record that was there, so a pointer from an earlier putModel
    // call must not be used afterwards. Tests that write faces[0] or positions[1] straight away
    // pass SlotCapacity::full; with the default they size those arrays themselves first.
    Model3* m = resetSlot(app.lib.table, 0, capacity);
    m->fileName.assign(fileName);
    // resetSlot sees just the table, so the converter has to be told which slot is current. The
    // save commands work on the current model and open no dialog without one.
    app.converter.currentSlot = m->slot;
    return m;
}

TEST(Menu, TextsIdsOrderAndSeparators) {
    std::vector<MenuItem> menu = converterMenu();
    ASSERT_EQ(menu.size(), 4u);
    EXPECT_EQ(sjisToUtf8(menu[0].text), "ファイル");
    struct Row {
        int id;
        const char* utf8;
    };
    // The id column also tells the kind of row: a positive id is a command, -1 a popup with items
    // of its own, and 0 with a null text a separator. The rows stand in menu order, because they
    // are compared by index.
    const Row rows[] = {
        {kCmdLoadAny, "読み込み"},
        {kCmdLoadZtp, "読み込み ( ZTP -> 2003.08 ～ 2005 )"},
        {kCmdLoadDxf, "読み込み ( DXF )"},
        {kCmdLoadLwo, "読み込み ( LWO -> LightWave 5.6 )"},
        {kCmdLoadMqo, "読み込み ( MQO -> メタセコイア 2.2.3 )"},
        {kCmdLoadMx, "読み込み ( MX -> HSP 2.55 )"},
        {kCmdLoadRok, "読み込み ( ROK -> 六角大王 5.25 )"},
        {kCmdLoadX, "読み込み ( X -> DirectX 9 )"},
        {-1, "最近使ったファイル"},
        {0, nullptr},
        {kCmdSaveZtp, "\u3000保存\u3000  ( ZTP 2005 -> VO Duradi 2005 )"},
        {kCmdSaveLwo, "\u3000保存\u3000  ( LWO -> LightWave 5.6 )"},
        {kCmdSaveLwo2, "\u3000保存\u3000  ( LWO2 )"},
        {kCmdSaveMx, "\u3000保存\u3000  ( MX -> HSP 2.55 )"},
        {kCmdSaveX, "\u3000保存\u3000  ( X -> DirectX 9 )"},
        {kCmdSaveGltf, "\u3000保存\u3000  ( glTF 2.0 )"},
        {kCmdSaveObj, "\u3000保存\u3000  ( OBJ )"},
        {0, nullptr},
        {kCmdExit, "終了"},
    };
    const std::vector<MenuItem>& file = menu[0].items;
    // This must stop the test on a mismatch: the loop below runs over the menu's size and would
    // read past the end of rows if the menu had grown.
    ASSERT_EQ(file.size(), std::size(rows));
    for (size_t i = 0; i < file.size(); ++i) {
        if (!rows[i].utf8) {
            EXPECT_TRUE(file[i].separator) << i;
            continue;
        }
        // A popup has id 0, so the table's -1 is raised to 0 before comparing; command ids pass
        // through unchanged.
        EXPECT_EQ(file[i].id, std::max(rows[i].id, 0)) << i;
        EXPECT_EQ(file[i].items.empty(), rows[i].id >= 0) << i;  // -1: a popup
        EXPECT_EQ(sjisToUtf8(file[i].text), rows[i].utf8) << i;
        EXPECT_FALSE(file[i].greyed);
    }
    // The tilde is the full-width U+FF5E.
    EXPECT_NE(sjisToUtf8(file[1].text).find("\uFF5E"), std::string::npos);
    EXPECT_EQ(menu[1].id, kCmdWebPage);
    EXPECT_EQ(sjisToUtf8(menu[1].text), "最新版のダウンロードはこちらへ");
    EXPECT_TRUE(menu[1].items.empty());
    EXPECT_EQ(menu[2].id, kCmdOptions);
    EXPECT_EQ(sjisToUtf8(menu[2].text), "オプション");
    EXPECT_TRUE(menu[2].greyed);
    // The view menu: framing, the start camera and motion playback, each with its key.
    const std::vector<MenuItem>& view = menu[3].items;
    EXPECT_EQ(sjisToUtf8(menu[3].text), "表示");
    ASSERT_EQ(view.size(), 7u);
    EXPECT_EQ(view[0].id, kCmdFrameModel);
    EXPECT_EQ(sjisToUtf8(view[0].text), "モデル全体を表示\tF");
    EXPECT_EQ(view[1].id, kCmdStartCamera);
    // The switch for framing opened models, on by default.
    EXPECT_EQ(view[2].id, kCmdFrameOnOpen);
    EXPECT_EQ(sjisToUtf8(view[2].text), "読み込んだモデルを画面に収める");
    EXPECT_TRUE(view[2].checkable);
    EXPECT_TRUE(view[2].checked);
    EXPECT_TRUE(view[3].separator);
    EXPECT_EQ(view[4].id, kCmdPlayMotion);
    EXPECT_EQ(view[5].id, kCmdPreviousMotion);
    EXPECT_EQ(view[6].id, kCmdNextMotion);
    // Ctrl+O opens the any-type dialog, Ctrl+Q asks to exit.
    EXPECT_EQ(file[0].shortcut, "Ctrl+O");
    // The last item is the exit command, which the row table above has already checked.
    EXPECT_EQ(file.back().shortcut, "Ctrl+Q");

    std::vector<MenuItem> creation = creationMenu();
    ASSERT_EQ(creation.size(), 2u);
    EXPECT_EQ(creation[0].items.at(0).id, kCmdExit);
    EXPECT_EQ(sjisToUtf8(creation[1].text), "その他");
    EXPECT_EQ(creation[1].items.at(0).id, kCmdWebPage);
    EXPECT_EQ(sjisToUtf8(creation[1].items.at(0).text), "最新版の入手はこちらへ");
}

TEST(Commands, LoadDialogsTitlesAndFilters) {
    TempFolder folder;
    TestWorld w(folder);
    struct Row {
        int id;
        const char* title;
        const char* ext;
        const char* patterns = nullptr;  // when more than "*.ext"
    };
    const Row rows[] = {
        {kCmdLoadZtp, "読み込む ZTP ファイルを選択して下さい", "ZTP"},
        {kCmdLoadDxf, "読み込む DXF ファイルを選択して下さい", "DXF"},
        {kCmdLoadLwo, "読み込む LWO ファイルを選択して下さい", "LWO"},
        {kCmdLoadMqo, "読み込む MQO ファイルを選択して下さい", "MQO", "*.MQO *.MQOZ"},
        {kCmdLoadMx, "読み込む MX ファイルを選択して下さい", "MX"},
        {kCmdLoadRok, "読み込む ROK ファイルを選択して下さい", "ROK"},
        {kCmdLoadX, "読み込む X ファイルを選択して下さい", "X"},
    };
    for (const Row& r : rows) {
        // No reply is queued, so each dialog is recorded and then cancelled. Nothing is read, and
        // the rows do not affect each other.
        command(w.app, r.id);
        const FileDialogRequest& d = w.desktop.dialogs.back();
        EXPECT_FALSE(d.save);
        EXPECT_EQ(sjisToUtf8(d.title), r.title);
        EXPECT_EQ(d.defaultName, "");
        EXPECT_EQ(d.defaultExtension, r.ext);
        ASSERT_EQ(d.filters.size(), 1u);
        // Without patterns of its own a row expects one made from its extension: DXF gives "*.DXF"
        // and the description "DXF Files (*.DXF)". MQO has its own, which gives "MQO Files (*.MQO
        // *.MQOZ)".
        const std::string patterns = r.patterns ? r.patterns : std::string("*.") + r.ext;
        EXPECT_EQ(d.filters[0].description, std::string(r.ext) + " Files (" + patterns + ")");
        EXPECT_EQ(d.filters[0].pattern, patterns);
        EXPECT_FALSE(d.overwritePrompt);
    }

    command(w.app, kCmdLoadAny);
    const FileDialogRequest& any = w.desktop.dialogs.back();
    EXPECT_EQ(sjisToUtf8(any.title), "読み込むファイルを選択して下さい");
    EXPECT_EQ(any.defaultExtension, "ZTP");
    EXPECT_EQ(any.filter, 0);  // every model type, first
    const std::pair<const char*, const char*> filters[] = {
        {"すべてのモデル", "*.ZTP *.3DS *.DAE *.DXF *.FBX *.GLB *.GLTF *.LWO *.MQO *.MQOZ *.MX *.OBJ *.PLY *.ROK *.STL *.X"},
        {"ZTP ( VO Duradi 2003.03 ～ 2004 )", "*.ZTP"},
        {"\t\tDXF", "*.DXF"},
        {"\t\tLWO ( LightWave 5.6 )", "*.LWO"},
        {"\t\tMQO ( メタセコイア 2.2.3 )", "*.MQO *.MQOZ"},
        {"\t\tMX\u3000 ( HSP 2.55 )", "*.MX"},
        {"\t\tROK ( 六角大王 5.25 )", "*.ROK"},
        {"\t\tX\u3000\u3000 ( DirectX )", "*.X"},
        {"\t\tすべてのファイル", "*.*"},
    };
    // Guards the loop below, which indexes the expected pairs by the dialog's own filter count.
    ASSERT_EQ(any.filters.size(), std::size(filters));
    for (size_t i = 0; i < any.filters.size(); ++i) {
        EXPECT_EQ(sjisToUtf8(any.filters[i].description), filters[i].first) << i;
        EXPECT_EQ(any.filters[i].pattern, filters[i].second) << i;
    }
}

TEST(Commands, CancelledLoadKeepsTheModel) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* m = putModel(w.app, "robot.mqo");
    m->faceCount = 0;
    for (int id : {int(kCmdLoadAny), int(kCmdLoadZtp), int(kCmdLoadMqo)}) {
        // Cancelled, as no reply is queued. The check after it compares pointers, so a record that
        // was freed and rebuilt with the same name would not pass for the one that was there.
        command(w.app, id);
        EXPECT_EQ(w.app.lib.table.model(0), m);
        EXPECT_EQ(std::string(m->fileName.view()), "robot.mqo");
    }
    EXPECT_TRUE(w.desktop.messages.empty());
}

TEST(Commands, OpenFoldersFollowTheChosenFile) {
    TempFolder folder;
    TestWorld w(folder);
    folder.mkdir("models");
    folder.touch("models/robot.mqo", kTriangleMqo);
    char real[4096];
    // The expected folders are resolved first because they are compared as strings with
    // currentDirectory(), which gives a path without symbolic links. On a system whose temporary
    // folder lies behind a link the unresolved path would differ.
    ASSERT_NE(::realpath(folder.sub("Data").c_str(), real), nullptr);
    std::string data = real;
    ASSERT_NE(::realpath(folder.sub("models").c_str(), real), nullptr);
    std::string models = real;

    // The first open dialog starts in the data folder.
    w.desktop.dialogAnswers = {models + "/robot.mqo"};
    command(w.app, kCmdLoadAny);
    EXPECT_EQ(w.desktop.dialogs.back().initialFolder, data);
    EXPECT_EQ(w.app.converter.lastOpenFolder, models);
    EXPECT_EQ(currentDirectory(), models);
    ASSERT_NE(currentModel(w.app), nullptr);
    EXPECT_EQ(currentModel(w.app), w.app.lib.table.model(0));

    // The next open and save dialogs start there; saving leaves lastOpenFolder alone.
    command(w.app, kCmdLoadMx);
    EXPECT_EQ(w.desktop.dialogs.back().initialFolder, models);
    // The target is a different folder from the model's, so that the two can be told apart
    // afterwards: the current directory moves to the data folder while lastOpenFolder stays on
    // models.
    w.desktop.dialogAnswers = {data + "/out.mx"};
    command(w.app, kCmdSaveMx);
    const FileDialogRequest& save = w.desktop.dialogs.back();
    EXPECT_TRUE(save.save);
    EXPECT_TRUE(save.overwritePrompt);
    EXPECT_EQ(save.initialFolder, models);
    EXPECT_EQ(sjisToUtf8(save.title), "名前を付けてファイルに保存");
    EXPECT_EQ(currentDirectory(), data);
    EXPECT_EQ(w.app.converter.lastOpenFolder, models);
}

TEST(Commands, ProposedSaveNames) {
    TempFolder folder;
    TestWorld w(folder);
    // No model loaded: no dialog at all.
    command(w.app, kCmdSaveMx);
    EXPECT_TRUE(w.desktop.dialogs.empty());

    struct Row {
        const char* fileName;
        int id;
        const char* proposed;
    };
    // The proposal replaces what follows the last dot: "robot.x.mqo" saved as LWO keeps "robot.x"
    // and becomes "robot.x.lwo". A name without a dot contributes nothing, so "robot" gives just
    // ".mx". The ZTP extension is proposed in capitals, the others in small letters.
    const Row rows[] = {
        {"robot.mqo", kCmdSaveMx, "robot.mx"},   {"robot.mqo", kCmdSaveLwo, "robot.lwo"},
        {"robot.mqo", kCmdSaveX, "robot.x"},     {"robot.mqo", kCmdSaveZtp, "robot.ZTP"},
        {"robot", kCmdSaveMx, ".mx"},            {"robot.x.mqo", kCmdSaveLwo, "robot.x.lwo"},
        {"robot.mqo", kCmdSaveGltf, "robot.glb"}, {"robot.mqo", kCmdSaveObj, "robot.obj"},
    };
    for (const Row& r : rows) {
        putModel(w.app, r.fileName);
        // The dialog is cancelled, so the proposed name is recorded and no file is written.
        command(w.app, r.id);
        const FileDialogRequest& d = w.desktop.dialogs.back();
        EXPECT_EQ(d.defaultName, r.proposed) << r.fileName;
        // Skips the "*." of the first filter: "*.MX" leaves "MX", which must be the default
        // extension. Here a dialog is compared with itself;
        // SaveDialogsOfferTheirTypesAndReachTheirWriter checks the extensions against a table.
        EXPECT_EQ(d.defaultExtension, w.desktop.dialogs.back().filters.at(0).pattern.substr(2));
    }

    // After the new-model command the record's name is 新規.ZTP.
    command(w.app, kCmdNewModel);
    EXPECT_EQ(currentModel(w.app), w.app.lib.table.model(0));  // never the freed record
    const std::pair<int, const char*> fresh[] = {
        {kCmdSaveMx, "新規.mx"}, {kCmdSaveLwo, "新規.lwo"}, {kCmdSaveX, "新規.x"},
        {kCmdSaveZtp, "新規.ZTP"}, {kCmdSaveGltf, "新規.glb"}, {kCmdSaveObj, "新規.obj"}};
    for (auto [id, name] : fresh) {
        command(w.app, id);
        EXPECT_EQ(w.desktop.dialogs.back().defaultName, name);
    }
}

TEST(Commands, FailedSaveNamesTheFileAndTheReason) {
    TempFolder folder;
    TestWorld w(folder);
    putModel(w.app, "robot.mqo");
    // A folder that already has the chosen name makes the write fail whoever runs the test. Taking
    // away write permission would not stop a root user.
    std::filesystem::create_directory(folder.sub("taken.ZTP"));
    w.desktop.dialogAnswers = {folder.sub("taken.ZTP"), folder.sub("saved.ZTP")};
    command(w.app, kCmdSaveZtp);
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]),
              "taken.ZTP に保存できませんでした。\n理由: フォルダです。ファイルを指定してください。");
    command(w.app, kCmdSaveZtp);
    // Still the one box from the first attempt: the second save succeeded and added none.
    EXPECT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_TRUE(std::filesystem::is_regular_file(folder.sub("saved.ZTP")));
}

// A save is confirmed in the overlay's message line, not a dialog; what the format cannot
// hold comes in one message; the next open clears the line.
TEST(Commands, EnglishDesktopShowsTheEnglishCatalogue) {
    TempFolder folder;
    TestWorld w(folder);
    // Set after the world has started, which is enough for the texts below: the command's
    // confirmation, the overlay and the exit question come out in the language the desktop reports
    // when they are made.
    w.desktop.language = TextLanguage::English;
    const std::vector<MenuItem> menu = converterMenu(Settings{}, TextLanguage::English);
    ASSERT_FALSE(menu.empty());
    EXPECT_EQ(menu[0].text, "File");
    EXPECT_EQ(menu[0].items[0].text, "Open");
    EXPECT_EQ(anyModelFilters(TextLanguage::English).back().description, "\t\tAll files");
    putModel(w.app, "robot.mqo");
    w.desktop.dialogAnswers = {folder.sub("saved.ZTP")};
    command(w.app, kCmdSaveZtp);
    ASSERT_FALSE(converterOverlayLines(w.app).messageUtf8.empty());
    EXPECT_EQ(converterOverlayLines(w.app).messageUtf8[0], "Saved to saved.ZTP.");
    TextLayer overlay;
    // Kept in a variable because drawOverlay takes its address.
    const OverlayLines lines = converterOverlayLines(w.app);
    drawOverlay(w.app.lib, overlay, &lines);
    // The queue holds the file name, then the polygon count, then any message line, so item 1 is
    // the count. It reads 0 because putModel leaves the record without faces.
    ASSERT_GE(overlay.queuedCount(), 2);
    EXPECT_EQ(std::string(overlay.item(1).text.data()), "Polygons : 0");
    w.desktop.answers = {MessageResult::No};
    command(w.app, kCmdExit);
    ASSERT_FALSE(w.desktop.messages.empty());
    EXPECT_EQ(w.desktop.messages.back(), "Do you want to exit?");
}

// Failed saves and reads give their reasons and the boxes' captions in the desktop's language;
// a box naming a file Shift-JIS cannot spell gets its caption in UTF-8, as its text.
TEST(Commands, MessageBoxesGiveReasonsAndCaptionsInTheDesktopsLanguage) {
    TempFolder folder;
    {
        // This world lives in a block of its own, so the second half of the test starts with a
        // fresh desktop in the default language, Japanese, and with empty message lists.
        TestWorld w(folder);
        w.desktop.language = TextLanguage::English;
        putModel(w.app, "robot.mqo");
        std::filesystem::create_directory(folder.sub("taken.ZTP"));
        w.desktop.dialogAnswers = {folder.sub("taken.ZTP")};
        command(w.app, kCmdSaveZtp);
        ASSERT_EQ(w.desktop.messages.size(), 1u);
        EXPECT_EQ(w.desktop.messages[0], "taken.ZTP could not be saved.\nReason: This is a folder. Please choose a file.");
        EXPECT_EQ(w.desktop.captions[0], "ZTP Converter 2005");
        folder.touch("note.lwo", "not an LWO object");
        w.desktop.dialogAnswers = {folder.sub("note.lwo")};
        command(w.app, kCmdLoadLwo);
        ASSERT_EQ(w.desktop.messages.size(), 2u);
        // Checks the text up to the opening bracket. What follows is the reader's own detail,
        // which this test leaves open.
        EXPECT_NE(w.desktop.messages[1].find("\nReason: The file is of another format ("), std::string::npos)
            << w.desktop.messages[1];
        EXPECT_EQ(w.desktop.captions[1], "ZTP Converter 2005");
    }
    TestWorld w(folder);
    // The UTF-8 bytes of U+1F916, a character Shift-JIS has no code for. The box therefore arrives
    // in utf8Messages, not in messages, and is compared without conversion.
    const std::string name = "\xf0\x9f\xa4\x96robot.lwo";  // 🤖robot.lwo
    folder.touch(name, "not an LWO object");
    w.desktop.dialogAnswers = {folder.sub(name)};
    command(w.app, kCmdLoadLwo);
    ASSERT_EQ(w.desktop.utf8Messages.size(), 1u);
    // rfind with position 0 can match at the very start and nowhere else, so a result of 0 means
    // that the text begins with the name.
    EXPECT_EQ(w.desktop.utf8Messages[0].rfind(name, 0), 0u) << w.desktop.utf8Messages[0];
    EXPECT_EQ(w.desktop.captions.back(), "ZTPコンバータ 2005");
}

TEST(Commands, SaveIsConfirmedInTheMessageLineWithItsWarnings) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* m = putModel(w.app, "robot.mqo", SlotCapacity::full);
    // Entry 0 counts towards textureCount but is not a texture of the model; the real one is entry
    // 1, which the group names by that index. That is why the LWO warning below speaks of one
    // texture, not two.
    m->textureCount = 2;
    m->textures[1].kind = 1;
    m->textures[1].name.assign("skin.bmp");
    m->groupCount = 1;
    m->groups[0].texture = 1;
    m->faceCount = 1;
    m->faces[0].kind = 1;
    m->faces[0].cornerCount = 3;
    w.desktop.dialogAnswers = {folder.sub("saved.ZTP"), folder.sub("saved.lwo")};
    command(w.app, kCmdSaveZtp);
    // ZTP can hold the texture, so this save gives no warning. The same model saved as LWO further
    // down does.
    EXPECT_TRUE(w.desktop.messages.empty());
    ASSERT_FALSE(converterOverlayLines(w.app).messageUtf8.empty());
    EXPECT_EQ(converterOverlayLines(w.app).messageUtf8[0], "saved.ZTP に保存しました。");
    {
        // At the foot of the view, under the file name and polygon count.
        TextLayer text;
        const OverlayLines lines = converterOverlayLines(w.app);
        drawOverlay(w.app.lib, text, &lines);
        ASSERT_EQ(text.queuedCount(), 3);
        EXPECT_EQ(text.item(2).y, 460);
        // Overlay text is UTF-8 already, unlike the texts of the message boxes, so it is compared
        // without sjisToUtf8.
        EXPECT_EQ(std::string(text.item(2).text.data()), "saved.ZTP に保存しました。");
    }
    command(w.app, kCmdSaveLwo);
    EXPECT_EQ(converterOverlayLines(w.app).messageUtf8[0], "saved.lwo に保存しました。");
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]),
              "LWO（LWOB）にはテクスチャ座標を保存できないため、テクスチャ 1 枚を保存しませんでした。");
    w.desktop.dialogAnswers = {folder.sub("saved.ZTP")};
    // Opens the file that the first command of this test saved. The earlier confirmation must not
    // stay on screen beside a newly opened model.
    command(w.app, kCmdLoadAny);
    EXPECT_TRUE(converterOverlayLines(w.app).messageUtf8.empty());
}

TEST(Commands, GltfSaveWritesBinaryOrTextByTheChosenName) {
    TempFolder folder;
    TestWorld w(folder);
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("Data").c_str(), real), nullptr);
    const std::string data = real;
    putModel(w.app, "robot.mqo");
    w.desktop.dialogAnswers = {data + "/a.glb", data + "/b.gltf", data + "/c.obj"};
    command(w.app, kCmdSaveGltf);
    // Refers into the recorded dialog, so it is read before the next save command adds another one
    // and perhaps moves the list.
    const std::vector<FileFilter>& filters = w.desktop.dialogs.back().filters;
    ASSERT_EQ(filters.size(), 2u);
    EXPECT_EQ(filters[0].pattern, "*.GLB");
    EXPECT_EQ(filters[1].pattern, "*.GLTF");
    command(w.app, kCmdSaveGltf);
    command(w.app, kCmdSaveObj);
    EXPECT_EQ(currentDirectory(), data);
    EXPECT_TRUE(fileExists(data + "/a.glb"));
    EXPECT_TRUE(fileExists(data + "/b.gltf"));
    // The second answer ends in .gltf although the command's default type is GLB: the name chosen
    // decides the form, and the default extension is neither added nor put in its place.
    EXPECT_FALSE(fileExists(data + "/b.glb"));
    EXPECT_TRUE(fileExists(data + "/c.obj"));
    // An OBJ save writes two files: the material file takes the chosen name with .mtl in place of
    // .obj.
    EXPECT_TRUE(fileExists(data + "/c.mtl"));
}

// Each save command's dialog (its types, the extension it proposes) and the writer that the
// chosen name reaches, told by the first bytes of the file written.
TEST(Commands, SaveDialogsOfferTheirTypesAndReachTheirWriter) {
    TempFolder folder;
    TestWorld w(folder);
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("Data").c_str(), real), nullptr);
    const std::string data = real;
    struct Row {
        int id;
        const char* type;
        const char* second;  // the dialog's second type, if any
        const char* chosen;  // the name answered
        const char* starts;  // the file's first bytes
    };
    // A question mark stands for a byte that is not compared. In the two LWO rows four of them
    // cover the length field between FORM and the type, which depends on the size of the file.
    const Row rows[] = {
        {kCmdSaveZtp, "ZTP", nullptr, "a.ZTP", "ZTP"},
        {kCmdSaveLwo, "LWO", nullptr, "b.lwo", "FORM????LWOB"},
        {kCmdSaveLwo2, "LWO", nullptr, "c.lwo", "FORM????LWO2"},
        {kCmdSaveMx, "MX", nullptr, "d.mx", "MXF"},
        {kCmdSaveX, "X", nullptr, "e.x", "xof 0303bin 0032"},
        {kCmdSaveGltf, "GLB", "GLTF", "f.glb", "glTF"},
        {kCmdSaveGltf, "GLB", "GLTF", "g.GLTF", "{"},
        {kCmdSaveObj, "OBJ", nullptr, "h.obj", "#"},
    };
    // Every row saves this same triangle, so the differences in the output come from the command
    // and the chosen name alone.
    Model3* m = putModel(w.app, "robot.mqo", SlotCapacity::full);
    m->positionCount = 3;
    m->positions[1] = {1, 0, 0};
    m->positions[2] = {0, 1, 0};
    m->faceCount = 1;
    m->faces[0].kind = 1;
    m->faces[0].cornerCount = 3;
    for (uint16_t k = 0; k < 3; ++k) m->faces[0].corners[k].position = k;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.chosen);
        w.desktop.dialogAnswers = {data + "/" + r.chosen};
        command(w.app, r.id);
        const FileDialogRequest& d = w.desktop.dialogs.back();
        EXPECT_TRUE(d.save);
        EXPECT_EQ(d.defaultExtension, r.type);
        ASSERT_EQ(d.filters.size(), r.second ? 2u : 1u);
        const std::string type = r.type;
        EXPECT_EQ(d.filters[0].description, type + " Files (*." + type + ")");
        EXPECT_EQ(d.filters[0].pattern, "*." + type);
        if (r.second) {
            EXPECT_EQ(d.filters[1].description, std::string(r.second) + " Files (*." + r.second + ")");
            EXPECT_EQ(d.filters[1].pattern, std::string("*.") + r.second);
        }
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(readWholeFile(data + "/" + r.chosen, bytes));
        // Cut to the file's own length, so a file shorter than the expected start does not lead to
        // reading past its end. The size check below then reports it.
        const std::string head(bytes.begin(), bytes.begin() + std::min(bytes.size(), std::strlen(r.starts)));
        ASSERT_EQ(head.size(), std::strlen(r.starts));
        for (size_t i = 0; i < head.size(); ++i) {
            if (r.starts[i] != '?') {
                EXPECT_EQ(head[i], r.starts[i]) << i;
            }
        }
    }
}

// Textures are found beside the model although the save goes to another folder.
TEST(Commands, ExportFindsTexturesBesideTheModel) {
    TempFolder folder;
    TestWorld w(folder);
    folder.mkdir("models");
    folder.mkdir("out");
    // A 1 x 1 24-bit BMP, white.
    const unsigned char bmp[] = {'B', 'M', 58, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 1, 0,
                                 0, 0, 1, 0, 0, 0, 1, 0, 24, 0, 0, 0, 0, 0, 4, 0, 0, 0, 0, 0,
                                 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 0};
    // The length is passed because the image contains zero bytes; built from the pointer alone,
    // the string would end at the first of them.
    folder.touch("models/skin.bmp", std::string(reinterpret_cast<const char*>(bmp), sizeof bmp));
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("models").c_str(), real), nullptr);
    const std::string models = real;
    ASSERT_NE(::realpath(folder.sub("out").c_str(), real), nullptr);
    const std::string out = real;
    Model3* m = putModel(w.app, "robot.mqo");
    // The four counts agree because each corner below uses one number for all four of its indexes:
    // Corner{2, 2, 2, 2} needs three entries in every array. The arrays are filled here, since
    // this record was made with the default capacity.
    m->positionCount = m->uvCount = m->normalCount = m->colourCount = 3;
    m->positions = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    m->normals = m->positions;
    m->colours.assign(3, Colour4{255, 255, 255, 255});
    m->uvs.assign(3, Uv{});
    m->faceCount = 1;
    m->faces.assign(1, Face{});
    m->faces[0].kind = 1;
    m->faces[0].cornerCount = 3;
    // A face has room for four corners. With cornerCount 3 the last is unused and stays empty.
    m->faces[0].corners = {Corner{0, 0, 0, 0}, Corner{1, 1, 1, 1}, Corner{2, 2, 2, 2}, Corner{}};
    m->textureCount = 2;
    m->textures[1].kind = 1;
    m->textures[1].name.assign("skin.bmp");
    m->groupCount = 1;
    m->groups[0].shading = 4;
    m->groups[0].texture = 1;
    // Sets both folders as opening a file from models would have left them, since putModel fills
    // the slot without opening anything. The save then moves the current directory to out, while
    // the texture must still be found in models.
    w.app.converter.lastOpenFolder = models;
    ASSERT_EQ(changeDirectory(models), 0);
    w.desktop.dialogAnswers = {out + "/robot.gltf"};
    command(w.app, kCmdSaveGltf);
    EXPECT_TRUE(fileExists(out + "/robot.gltf"));
    // The texture is written as a PNG beside the saved file, named from both stems: robot.gltf and
    // skin.bmp give robot_skin.png.
    EXPECT_TRUE(fileExists(out + "/robot_skin.png"));
    EXPECT_EQ(currentDirectory(), out);
    EXPECT_TRUE(w.desktop.messages.empty());  // no texture reported missing
}

TEST(Commands, NewModelResetsSlotZeroOnly) {
    TempFolder folder;
    TestWorld w(folder);
    Model3* before = putModel(w.app, "robot.mqo");
    before->faceCount = 0;
    command(w.app, kCmdNewModel);
    // Fetched again, because the command replaces the record and the pointer from before may no
    // longer be valid.
    Model3* now = w.app.lib.table.model(0);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(now->fileName.view(), text::kNewModelName);
    EXPECT_TRUE(w.desktop.dialogs.empty());
}

TEST(Commands, ExitQuestionAndEsc) {
    TempFolder folder;
    {
        TestWorld w(folder);
        w.desktop.answers = {MessageResult::No};
        command(w.app, kCmdExit);
        EXPECT_EQ(sjisToUtf8(w.desktop.messages.back()), "終了してもいいですか？");
        EXPECT_EQ(w.desktop.captions.back(), text::kWindowTitle);
        EXPECT_FALSE(w.app.window.quit);
        // The settings file is written on the way out, so after the answer No it must not exist
        // yet.
        EXPECT_FALSE(fileExists(folder.sub("Data/ZTP_Cnv_2005.dat")));

        w.desktop.answers = {MessageResult::Yes};
        command(w.app, kCmdExit);
        EXPECT_TRUE(w.app.window.quit);
        EXPECT_TRUE(fileExists(folder.sub("Data/ZTP_Cnv_2005.dat")));
        EXPECT_EQ(w.desktop.destroyed, 1);
    }
    ::unlink(folder.sub("Data/ZTP_Cnv_2005.dat").c_str());
    {
        // The settings file of the block before has been deleted, so finding it below proves that
        // this way of leaving writes it too. The folder is shared by all three blocks.
        TestWorld w(folder);
        // Esc acts when the key is released and leaves at once, without the question that the exit
        // command asks.
        onWindowEvent(w.app, simpleEvent(EventType::KeyUp, kKeyEscape));
        EXPECT_TRUE(w.desktop.messages.empty());
        EXPECT_TRUE(w.app.window.quit);
        EXPECT_TRUE(fileExists(folder.sub("Data/ZTP_Cnv_2005.dat")));
    }
    ::unlink(folder.sub("Data/ZTP_Cnv_2005.dat").c_str());
    {
        // The window's close button.
        TestWorld w(folder);
        onWindowEvent(w.app, simpleEvent(EventType::Close));
        EXPECT_TRUE(w.app.window.quit);
        EXPECT_EQ(w.device.releases, 1);
        EXPECT_TRUE(fileExists(folder.sub("Data/ZTP_Cnv_2005.dat")));
    }
}

TEST(Commands, WebPageAndUnknownIds) {
    TempFolder folder;
    TestWorld w(folder);
    w.app.converter.webPageAddress = "https://example.org/x";
    command(w.app, kCmdWebPage);
    ASSERT_EQ(w.desktop.urls.size(), 1u);
    EXPECT_EQ(w.desktop.urls[0], "https://example.org/x");
    // The greyed item, a command with a high word, anything else: nothing.
    for (uint32_t id : {uint32_t(kCmdOptions), uint32_t(kCmdLoadAny) | 0x10000u, 1u}) {
        // Load-any with bit 16 set would open a dialog if just the low word were compared, so the
        // empty dialog list below shows that the whole value counts.
        onWindowEvent(w.app, simpleEvent(EventType::Command, id));
    }
    EXPECT_TRUE(w.desktop.dialogs.empty());
    EXPECT_TRUE(w.desktop.messages.empty());
}

TEST(Commands, FailedReadIsReported) {
    // Every failed read names the file (the core's own message, or the headline here) and
    // gives the reason under it, in one box.
    const ReadStatus statuses[] = {ReadStatus::NotThisFormat, ReadStatus::Damaged,
                                   ReadStatus::TooLarge,      ReadStatus::CannotOpen,
                                   ReadStatus::NoFileName,    ReadStatus::UnsupportedVersion,
                                   ReadStatus::NoRecord,      ReadStatus::NoMemory};
    TempFolder folder;
    TestWorld w(folder);
    for (ReadStatus s : statuses) {
        // Cleared in each round, so that the count of one box belongs to this status alone.
        w.desktop.messages.clear();
        // The "x" is the detail stored with the failure. It comes back in full-width brackets
        // after the reason.
        w.app.lib.report.fail(s, "x");
        reportRead(w.app, false, "robot.lwo");
        ASSERT_EQ(w.desktop.messages.size(), 1u) << readStatusName(s);
        const std::string shown = sjisToUtf8(w.desktop.messages[0]);
        // The first line depends on the status: CannotOpen says the file could not be opened, and
        // each of the others says it could not be read.
        EXPECT_EQ(shown.substr(0, shown.find('\n')),
                  s == ReadStatus::CannotOpen ? "robot.lwo を開くことができませんでした。"
                                              : "robot.lwo を読み込むことができませんでした。")
            << readStatusName(s);
        EXPECT_EQ(shown.substr(shown.find('\n') + 1),
                  "理由: " + sjisToUtf8(readStatusText(s)) + "（x）");
        // The core's message stands instead of the headline.
        w.desktop.messages.clear();
        reportRead(w.app, false, "robot.lwo", {{"core", false}});
        ASSERT_EQ(w.desktop.messages.size(), 1u);
        // Five bytes are "core" and the line break: the given message takes the place of the first
        // line, and the reason still follows it.
        EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]).substr(0, 5), "core\n");
    }
    // Clears the last simulated failure, so that the successful read below has nothing left to
    // report.
    w.app.lib.report.reset();
    w.desktop.messages.clear();
    reportRead(w.app, true, "robot.lwo");
    EXPECT_TRUE(w.desktop.messages.empty());

    // A file that is no LWO object, through the LWO load command.
    folder.touch("broken.lwo", "not an LWO object at all");
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("broken.lwo").c_str(), real), nullptr);
    w.desktop.dialogAnswers = {real};
    command(w.app, kCmdLoadLwo);
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]).rfind("broken.lwo を読み込むことができませんでした。\n理由: ", 0), 0u);
    EXPECT_EQ(currentModel(w.app), w.app.lib.table.model(0));
}

// An MQO document of one object with 10001 triangles: one more than the record holds.
std::string oneFaceTooMany() {
    // The 10001 in the face line is written out, while the loop below counts to kMaxFaces + 1. The
    // two must agree, so a change of kMaxFaces needs a change here and in the message that the
    // test below expects.
    std::string doc = "Metasequoia Document\r\nFormat Text Ver 1.0\r\nObject \"o\" {\r\n\tvertex 3 {\r\n"
                      "\t\t0 0 0\r\n\t\t1 0 0\r\n\t\t0 1 0\r\n\t}\r\n\tface 10001 {\r\n";
    // The same triangle each time; for the limit just the number of faces matters.
    for (int f = 0; f < kMaxFaces + 1; ++f) doc += "\t\t3 V(0 1 2)\r\n";
    return doc + "\t}\r\n}\r\nEof\r\n";
}

TEST(Commands, ALoadThatLeavesSomethingOutSaysSoOnce) {
    TempFolder folder;
    TestWorld w(folder);
    folder.touch("big.mqo", oneFaceTooMany());
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("big.mqo").c_str(), real), nullptr);
    w.desktop.dialogAnswers = {real};
    command(w.app, kCmdLoadMqo);
    // One box for the whole load, not one for each face left out.
    ASSERT_EQ(w.desktop.messages.size(), 1u);
    EXPECT_EQ(sjisToUtf8(w.desktop.messages[0]),
              "警告: ポリゴン 10001 枚のうち 1 枚を読み込めませんでした（モデルに入るポリゴンは 10000 枚までです）。");
    ASSERT_NE(currentModel(w.app), nullptr);
    // The load still succeeds with a full record: 10001 faces in the file, less the one left out,
    // makes 10000.
    EXPECT_EQ(currentModel(w.app)->faceCount, kMaxFaces);
}

TEST(Commands, DroppedFileOpensFromItsFolder) {
    TempFolder folder;
    TestWorld w(folder);
    folder.mkdir("drop");
    folder.touch("drop/a.mqo", kTriangleMqo);
    char real[4096];
    ASSERT_NE(::realpath(folder.sub("drop").c_str(), real), nullptr);
    WindowEvent e = simpleEvent(EventType::FilesDropped);
    // A drop brings full paths and no dialog, so the folder has to come from the path itself. Both
    // the current directory and lastOpenFolder must follow it, as they do after a file is chosen
    // in a dialog.
    e.files = {std::string(real) + "/a.mqo"};
    onWindowEvent(w.app, e);
    EXPECT_EQ(currentDirectory(), real);
    EXPECT_EQ(w.app.converter.lastOpenFolder, real);
    EXPECT_NE(w.app.lib.table.model(0), nullptr);
}

}  // namespace
}  // namespace zt
