#include "app/commands.h"

#include <cerrno>
#include <new>

#include "app/converter_texts.h"
#include "app/file_errors.h"
#include "model/messages.h"
#include "base/paths.h"
#include "formats/writers.h"
#include "base/encoding.h"
#include "app/application.h"
#include "formats/open_model.h"
#include "model/texts.h"

namespace zt {

namespace {

struct LoadCommand {
    int id;
    const char* type;   // dialog type; "" for any supported type
    const char* title;
    const char* reader; // extension of the reader in the reader table; "" for open by extension
};

const LoadCommand kLoadCommands[] = {
    {kCmdLoadAny, "", text::kTitleLoadAny, ""},
    {kCmdLoadZtp, "ZTP", text::kTitleLoadZtp, ""},
    {kCmdLoadDxf, "DXF", text::kTitleLoadDxf, "dxf"},
    {kCmdLoadLwo, "LWO", text::kTitleLoadLwo, "lwo"},
    {kCmdLoadMqo, "MQO", text::kTitleLoadMqo, "mqo"},
    {kCmdLoadMx, "MX", text::kTitleLoadMx, "mx"},
    {kCmdLoadRok, "ROK", text::kTitleLoadRok, "rok"},
    {kCmdLoadX, "X", text::kTitleLoadX, "x"},
};

struct SaveCommand {
    int id;
    const char* type;
    const char* newName;  // proposed when slot 0 holds no record
    const char* pattern;  // "%s.ext" with the base name of the record's file name
    const char* writer;   // extension in the writer table
};

const SaveCommand kSaveCommands[] = {
    {kCmdSaveZtp, "ZTP", text::kNewModelName, "%s.ZTP", "ztp"},
    {kCmdSaveLwo, "LWO", text::kNewLwo, "%s.lwo", "lwo"},
    {kCmdSaveMx, "MX", text::kNewMx, "%s.mx", "mx"},
    {kCmdSaveX, "X", text::kNewX, "%s.x", "x"},
};

void clockReset(Application& app) {
    if (app.lib.resetFrameClock) app.lib.resetFrameClock();
}

ModelReader readerFor(const char* extension) {
    for (const ReaderEntry& e : foreignReaders())
        if (e.read && equalsIgnoreCase(extension, e.extension)) return e.read;
    return nullptr;
}

// Folder part of a native path ("" when it has none).
std::string folderOf(const std::string& path) {
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string fileTitleOf(const std::string& path) { return path.substr(afterLastSeparator(path)); }

std::vector<FileFilter> oneTypeFilter(const std::string& extension) {
    return {{formatText("%s Files (*.%s)", extension.c_str(), extension.c_str()),
             formatText("*.%s", extension.c_str())}};
}

// Runs the desktop's dialog; a confirmed choice makes its folder the current directory.
std::string runFileDialog(Application& app, const FileDialogRequest& request) {
    std::string chosen = app.desktop.fileDialog(request);
    if (chosen.empty()) return {};
    std::string folder = folderOf(chosen);
    if (!folder.empty()) changeDirectory(folder);
    return fileTitleOf(chosen);
}

std::string runOpenDialog(Application& app, FileDialogRequest request) {
    ConverterState& conv = app.converter;
    if (conv.lastOpenFolder.empty()) conv.lastOpenFolder = app.paths.dataDirectory;
    request.save = false;
    request.initialFolder = conv.lastOpenFolder;
    std::string name = runFileDialog(app, request);
    if (!name.empty()) conv.lastOpenFolder = currentDirectory();
    return name;
}

void loadModel(Application& app, const LoadCommand& cmd) {
    std::string name = cmd.type[0] ? openFileOfType(app, cmd.type, cmd.title, "")
                                   : openAnyModelFile(app, cmd.title, "");
    if (!name.empty()) {
        Model3* model = resetSlot(app.lib.table, 0);
        bool ok = false;
        if (!cmd.reader[0]) {
            ok = openModelFile(app.lib, model, name);
        } else if (ModelReader read = readerFor(cmd.reader)) {
            app.lib.report.reset();
            ok = read(app.lib, 0, name);
            if (!ok && app.lib.report.status == ReadStatus::Ok)
                app.lib.report.fail(ReadStatus::Damaged, "the reader failed");
            // Opening by extension shows this itself; a reader called directly does not.
            if (!ok && app.lib.report.status == ReadStatus::CannotOpen)
                showMessage(app.lib, formatText(kCouldNotOpen, pathToSjis(name).c_str()) + "\n" +
                                         fileErrorText(app.lib.report.error));
        } else {
            app.lib.report.fail(ReadStatus::NotThisFormat, "no reader for this type");
        }
        reportFailedRead(app, ok, name);
        app.converter.currentModel = app.lib.table.model(0);
    }
    clockReset(app);
}

void saveModel(Application& app, const SaveCommand& cmd) {
    if (!app.converter.currentModel) return;
    refreshCurrentModel(app);
    // Record names are Shift-JIS; the dialog proposes the name as the file system spells it.
    std::string proposed = cmd.newName;
    if (Model3* model = app.lib.table.model(0))
        proposed = formatText(cmd.pattern, baseNameOf(std::string(model->fileName.view())).c_str());
    std::string name = saveFileOfType(app, cmd.type, text::kTitleSave, sjisToUtf8(proposed));
    if (!name.empty())
        if (ModelWriter write = writerForExtension(cmd.writer)) {
            // A save that fails says so, with the cause; the file on disk is left as it was.
            bool saved = false;
            int error = ENOMEM;
            try {
                errno = 0;
                saved = write(app.lib, 0, name);
                error = errno;
            } catch (const std::bad_alloc&) {
            }
            if (!saved)
                showMessage(app.lib, formatText(kCouldNotSave, pathToSjis(name).c_str()) + "\n" +
                                         fileErrorText(error));
        }
    clockReset(app);
}

void askToExit(Application& app) {
    MessageResult r = app.desktop.messageBox(text::kExitQuestion, text::kWindowTitle,
                                             MessageButtons::YesNo);
    if (r == MessageResult::Yes) app.desktop.closeWindow();
    clockReset(app);
}

MenuItem item(int id, const char* text, bool greyed = false) {
    MenuItem m;
    m.id = id;
    m.text = text;
    m.greyed = greyed;
    return m;
}

MenuItem separator() {
    MenuItem m;
    m.separator = true;
    return m;
}

MenuItem popup(const char* text, std::vector<MenuItem> items) {
    MenuItem m;
    m.text = text;
    m.items = std::move(items);
    return m;
}

}  // namespace

std::vector<MenuItem> converterMenu() {
    return {
        popup(text::kMenuFile,
              {item(kCmdLoadAny, text::kMenuLoadAny), item(kCmdLoadZtp, text::kMenuLoadZtp),
               item(kCmdLoadDxf, text::kMenuLoadDxf), item(kCmdLoadLwo, text::kMenuLoadLwo),
               item(kCmdLoadMqo, text::kMenuLoadMqo), item(kCmdLoadMx, text::kMenuLoadMx),
               item(kCmdLoadRok, text::kMenuLoadRok), item(kCmdLoadX, text::kMenuLoadX),
               separator(),
               item(kCmdSaveZtp, text::kMenuSaveZtp), item(kCmdSaveLwo, text::kMenuSaveLwo),
               item(kCmdSaveMx, text::kMenuSaveMx), item(kCmdSaveX, text::kMenuSaveX),
               separator(),
               item(kCmdExit, text::kMenuExit)}),
        item(kCmdWebPage, text::kMenuWebPage),
        item(kCmdOptions, text::kMenuOptions, true),
    };
}

std::vector<MenuItem> creationMenu() {
    return {popup(text::kMenuFile, {item(kCmdExit, text::kMenuExit)}),
            popup(text::kMenuOther, {item(kCmdWebPage, text::kMenuWebPageCreation)})};
}

void reportFailedRead(Application& app, bool ok, const std::string& name) {
    if (ok) return;
    ReadStatus s = app.lib.report.status;
    if (s == ReadStatus::NotThisFormat || s == ReadStatus::Damaged || s == ReadStatus::TooLarge ||
        s == ReadStatus::NoMemory) {
        std::string message = formatText(text::kCannotRead, pathToSjis(name).c_str());
        if (app.lib.report.error != 0) message += "\n" + fileErrorText(app.lib.report.error);
        showMessage(app.lib, message);
    }
}

void refreshCurrentModel(Application& app) { app.converter.currentModel = app.lib.table.model(0); }

std::string openFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = extension;
    r.filters = oneTypeFilter(extension);
    return runOpenDialog(app, r);
}

std::string openAnyModelFile(Application& app, const std::string& sjisTitle,
                             const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = "ZTP";
    r.filters = {{text::kFilterZtp, "*.ZTP"}, {text::kFilterDxf, "*.DXF"},
                 {text::kFilterLwo, "*.LWO"}, {text::kFilterMqo, "*.MQO"},
                 {text::kFilterMx, "*.MX"},   {text::kFilterRok, "*.ROK"},
                 {text::kFilterX, "*.X"},     {text::kFilterAll, "*.*"}};
    return runOpenDialog(app, r);
}

std::string saveFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName) {
    FileDialogRequest r;
    r.save = true;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = extension;
    r.initialFolder = app.converter.lastOpenFolder;
    r.filters = oneTypeFilter(extension);
    r.overwritePrompt = true;
    return runFileDialog(app, r);
}

void openNamedModelFile(Application& app, const std::string& path) {
    std::string name = path;
    std::string folder = folderOf(path);
    if (!folder.empty() && changeDirectory(folder) == 0) {
        app.converter.lastOpenFolder = currentDirectory();
        name = fileTitleOf(path);
    }
    Model3* model = resetSlot(app.lib.table, 0);
    bool ok = openModelFile(app.lib, model, name);
    reportFailedRead(app, ok, name);
    app.converter.currentModel = app.lib.table.model(0);
    clockReset(app);
}

void onCommand(Application& app, int id) {
    for (const LoadCommand& c : kLoadCommands)
        if (c.id == id) return loadModel(app, c);
    for (const SaveCommand& c : kSaveCommands)
        if (c.id == id) return saveModel(app, c);
    switch (id) {
        case kCmdExit: askToExit(app); break;
        case kCmdWebPage:
            if (!app.converter.webPageAddress.empty())
                app.desktop.openUrl(app.converter.webPageAddress);
            break;
        case kCmdNewModel:
            resetSlot(app.lib.table, 0);
            // The old record is gone: never keep a reference to it until the next step.
            refreshCurrentModel(app);
            clockReset(app);
            break;
        default: break;
    }
}

}  // namespace zt
