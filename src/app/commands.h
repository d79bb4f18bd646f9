// The converter's commands: the menu "MENU_PREVIEW", loading into slot 0 and saving it, the
// exit question, the web page, the new model; and the file-dialog helpers they use.
#pragma once

#include <string>
#include <vector>

#include "app/overlay.h"
#include "app/settings.h"
#include "base/desktop.h"
#include "formats/format_table.h"
#include "model/model3.h"
#include "model/read_report.h"

namespace zt {

struct Application;

// The commands beside the format table's own load and save commands (FormatCommandId).
enum CommandId : int {
    kCmdLoadAny = 40092,
    kCmdExit = 40007,
    kCmdWebPage = 40010,
    kCmdOptions = 40067,
    kCmdNewModel = 40055,
    // The view menu: frame the model, back to the start camera, motion playback.
    kCmdFrameModel = 40201,
    kCmdStartCamera = 40202,
    kCmdPlayMotion = 40203,
    kCmdPreviousMotion = 40204,
    kCmdNextMotion = 40205,
    // The view menu's switch: frame an opened model that the view does not show whole.
    kCmdFrameOnOpen = 40206,
    // The recent files, newest first: kCmdRecentFile + 0 ... + kRecentFiles - 1.
    kCmdRecentFile = 40301,
};

struct ConverterState {
    // The slot of the record shown (0), or -1 before the first load: a slot, not the record's
    // address, since a read swaps the records of slots.
    int32_t currentSlot = -1;
    // Start folder of the file dialogs; set to the chosen folder after every confirmed open.
    std::string lastOpenFolder;
    int32_t titleCounter = 0;
    bool titleRefreshed = false;  // the title has had its first refresh (61 steps)
    // The maker's web page, opened by the web-page command.
    std::string webPageAddress;
    // The file slot 0 was read from, as the file system names it ("" for none): saves propose
    // its base name, and the overlay shows it where Shift-JIS cannot spell it. Used only while
    // the record's Shift-JIS fileName is its spelling.
    std::string fileName;
    // Slot 0's current motion plays (deformed); off, the model is drawn undeformed.
    bool playing = false;
    // The overlay's message line (UTF-8): the last save's confirmation and the files written
    // beside it; cleared by the next load.
    std::vector<std::string> messageLines;
};

// The converter's menu bar (with the recent files and the framing switch of `settings`; without,
// as the defaults have them) and the window's creation menu.
std::vector<MenuItem> converterMenu();
std::vector<MenuItem> converterMenu(const Settings& settings, TextLanguage language = TextLanguage::Japanese);
std::vector<MenuItem> creationMenu(TextLanguage language = TextLanguage::Japanese);

// Runs the command `id`; other ids are ignored.
void onCommand(Application& app, int id);

// currentSlot = 0 when slot 0 holds a record, else -1.
void refreshCurrentModel(Application& app);
// The record of currentSlot, or null.
Model3* currentModel(Application& app);

// The dialogs return the chosen file's name without its folder (the current directory is then
// that folder), or "" when cancelled.
std::string openFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName);
std::string openAnyModelFile(Application& app, const std::string& sjisTitle,
                             const std::string& defaultName);
// `alternative`, when given, is a second type the dialog offers.
std::string saveFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName,
                           const std::string& alternative = "");

// A text a message box shows: Shift-JIS, or UTF-8 where it names a file Shift-JIS cannot spell.
struct ShownText {
    std::string text;
    bool utf8 = false;
};

// What a read that succeeded had to mend or leave out, one Shift-JIS line each with "警告: " in
// front, as ztpconv prints them: the parts left out with their counts, a file that ended early,
// values mended, textures whose image was not found.
std::vector<std::string> readWarnings(const ReadReport& report, TextLanguage language = TextLanguage::Japanese);

// After a read, in one message box: the messages the core showed during it (`shown`), then for
// a failed read the headline (when the core showed none: "%s を読み込むことができませんでした。",
// or "を開くことができませんでした。" for a file that could not be opened) and the reason line;
// for a read that succeeded its warnings. Nothing when there is nothing to say.
void reportRead(Application& app, bool ok, const std::string& name, std::vector<ShownText> shown = {});

// The any-type dialog's filters: every model type first (its default), each type, every file.
std::vector<FileFilter> anyModelFilters(TextLanguage language = TextLanguage::Japanese);

// The file's own name for slot 0's record when the record's Shift-JIS name stands for it, else "".
std::string currentFileName(Application& app);

// What the overlay shows beyond the record (the real file name, the motion played).
OverlayLines converterOverlayLines(Application& app);

// Opens a file named outside the dialogs (the command line, a drop on the window) as the load
// command with every type does: the current directory and lastOpenFolder become its folder.
void openNamedModelFile(Application& app, const std::string& path);

}  // namespace zt
