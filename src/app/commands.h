// The converter's commands: the menu "MENU_PREVIEW", loading into slot 0 and saving it, the
// exit question, the web page, the new model; and the file-dialog helpers they use.
#pragma once

#include <string>
#include <vector>

#include "app/overlay.h"
#include "base/desktop.h"
#include "model/model3.h"

namespace zt {

struct Application;

enum CommandId : int {
    kCmdLoadAny = 40092,
    kCmdLoadZtp = 40023,
    kCmdLoadDxf = 40046,
    kCmdLoadLwo = 40032,
    kCmdLoadMqo = 40062,
    kCmdLoadMx = 40044,
    kCmdLoadRok = 40047,
    kCmdLoadX = 40053,
    kCmdSaveZtp = 40024,
    kCmdSaveLwo = 40048,
    kCmdSaveMx = 40045,
    kCmdSaveX = 40054,
    kCmdSaveGltf = 40101,
    kCmdSaveObj = 40102,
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
};

struct ConverterState {
    // Slot 0's record, or none before the first load; never the owner.
    Model3* currentModel = nullptr;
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

// The converter's menu bar and the window's creation menu.
std::vector<MenuItem> converterMenu();
std::vector<MenuItem> creationMenu();

// Runs the command `id`; other ids are ignored.
void onCommand(Application& app, int id);

// currentModel = slot 0's record (or none).
void refreshCurrentModel(Application& app);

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

// After a load whose reader returned false: shows "%s を読み込むことができませんでした。" with the
// file name when no message has told the user yet (the file is of another format, damaged or
// too large; opening by extension and the ZTP dispatch show their own messages). After a load
// that succeeded but had to leave something out, shows one message box that says what, with
// the counts, once.
void reportFailedRead(Application& app, bool ok, const std::string& name);

// The file's own name for slot 0's record when the record's Shift-JIS name stands for it, else "".
std::string currentFileName(Application& app);

// What the overlay shows beyond the record (the real file name, the motion played).
OverlayLines converterOverlayLines(Application& app);

// Opens a file named outside the dialogs (the command line, a drop on the window) as the load
// command with every type does: the current directory and lastOpenFolder become its folder.
void openNamedModelFile(Application& app, const std::string& path);

}  // namespace zt
