#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "app/camera.h"
#include "app/converter_texts.h"
#include "base/file_errors.h"
#include "app/application.h"
#include "app/framing.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "formats/open_model.h"
#include "formats/writers.h"
#include "model/animation.h"
#include "model/messages.h"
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
    const char* alternative = "";  // a second type the dialog offers; its extension picks its writer
};

const SaveCommand kSaveCommands[] = {
    {kCmdSaveZtp, "ZTP", text::kNewModelName, "%s.ZTP", "ztp"},
    {kCmdSaveLwo, "LWO", text::kNewLwo, "%s.lwo", "lwo"},
    {kCmdSaveMx, "MX", text::kNewMx, "%s.mx", "mx"},
    {kCmdSaveX, "X", text::kNewX, "%s.x", "x"},
    {kCmdSaveGltf, "GLB", text::kNewGlb, "%s.glb", "glb", "GLTF"},
    {kCmdSaveObj, "OBJ", text::kNewObj, "%s.obj", "obj"},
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

// The open dialog of one type; MQO documents also come zipped (.mqoz).
std::vector<FileFilter> openTypeFilter(const std::string& extension) {
    if (extension != "MQO") return oneTypeFilter(extension);
    return {{"MQO Files (*.MQO *.MQOZ)", "*.MQO *.MQOZ"}};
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

// Opening by extension takes only the types it has readers for: any other file is refused
// before slot 0 is reset, so the model shown stays.
bool refuseUnreadable(Application& app, const std::string& name) {
    if (readableByExtension(name)) return false;
    showFileMessage(app.lib, formatText(text::kNotReadable, kFileNameMark), name);
    return true;
}

// After a load: the file's own name while slot 0's record is the one read from it; playback
// starts off for every model.
void noteLoadedFile(Application& app, const std::string& name) {
    app.converter.fileName = name;
    app.converter.fileName = currentFileName(app);
    app.converter.playing = false;
    app.converter.currentModel = app.lib.table.model(0);
    app.converter.messageLines.clear();
}

void loadModel(Application& app, const LoadCommand& cmd) {
    std::string name = cmd.type[0] ? openFileOfType(app, cmd.type, cmd.title, "")
                                   : openAnyModelFile(app, cmd.title, "");
    if (!name.empty() && !(!cmd.reader[0] && refuseUnreadable(app, name))) {
        Model3* model = resetSlot(app.lib.table, 0);
        bool ok = false;
        if (!cmd.reader[0]) {
            ok = openModelFile(app.lib, model, name);
        } else if (ModelReader read = readerFor(cmd.reader)) {
            app.lib.report.reset();
            ok = read(app.lib, 0, name);
            if (!ok && app.lib.report.status == ReadStatus::Ok)
                app.lib.report.fail(ReadStatus::Damaged, text::kReaderFailed);
            // Opening by extension shows this itself; a reader called directly does not.
            if (!ok && app.lib.report.status == ReadStatus::CannotOpen)
                showFileMessage(app.lib,
                                formatText(kCouldNotOpen, kFileNameMark) + "\n" +
                                    formatText(text::kReasonLine, readStatusText(app.lib.report.status),
                                               app.lib.report.detail.c_str()),
                                name);
        } else {
            app.lib.report.fail(ReadStatus::NotThisFormat, text::kNoReaderForType);
        }
        reportFailedRead(app, ok, name);
        noteLoadedFile(app, name);
    }
    clockReset(app);
}

void saveModel(Application& app, const SaveCommand& cmd) {
    if (!app.converter.currentModel) return;
    refreshCurrentModel(app);
    // The dialog proposes the name as the file system spells it: the file's own name where the
    // record's Shift-JIS name stands for it, else the record's name converted.
    std::string proposed = sjisToUtf8(cmd.newName);
    const std::string own = currentFileName(app);
    if (!own.empty())
        proposed = formatText(cmd.pattern, baseNameOf(own).c_str());
    else if (Model3* model = app.lib.table.model(0))
        proposed = sjisToUtf8(
            formatText(cmd.pattern, baseNameOf(std::string(model->fileName.view())).c_str()));
    std::string name = saveFileOfType(app, cmd.type, text::kTitleSave, proposed, cmd.alternative);
    if (!name.empty()) {
        const bool alternative =
            cmd.alternative[0] && equalsIgnoreCase(extensionOf(name), cmd.alternative);
        const std::string type = alternative ? extensionOf(name) : std::string(cmd.writer);
        const bool write = writerForExtension(type) != nullptr;
        // The names a model holds (its textures) are relative to the folder it was opened from,
        // while the dialog has made the chosen folder current: write from the model's folder,
        // to the chosen file by its full path, and come back.
        const std::string chosenFolder = currentDirectory();
        const bool fromModelFolder = write && !app.converter.lastOpenFolder.empty() &&
                                     !chosenFolder.empty() &&
                                     changeDirectory(app.converter.lastOpenFolder) == 0;
        // A save that fails says so, with the cause; the file on disk is left as it was.
        bool written = false;
        int error = ENOMEM;
        try {
            errno = 0;
            written = write && saveModelFile(app.lib, 0, fromModelFolder ? chosenFolder + "/" + name : name, type);
            error = errno;
        } catch (const std::bad_alloc&) {
        }
        if (fromModelFolder) changeDirectory(chosenFolder);
        if (!written) {
            std::string message = formatText(text::kCannotSave, kFileNameMark);
            if (write) message += "\n" + std::string(kReasonPrefix) + fileErrorText(error);
            showFileMessage(app.lib, message, name);
        } else {
            // Confirmed in the message line; what the file could not hold in one message.
            std::vector<std::string>& lines = app.converter.messageLines;
            lines = {sjisToUtf8(formatText(text::kSavedTo, ""))};
            lines[0].insert(0, name);
            for (const std::string& note : app.lib.saveReport.notes) lines.push_back(sjisToUtf8(note));
            std::string warnings;
            for (const std::string& w : app.lib.saveReport.warnings) warnings += (warnings.empty() ? "" : "\n") + w;
            if (!warnings.empty()) showMessage(app.lib, warnings);
        }
    }
    clockReset(app);
}

void askToExit(Application& app) {
    MessageResult r = app.desktop.messageBox(text::kExitQuestion, text::kWindowTitle,
                                             MessageButtons::YesNo);
    if (r == MessageResult::Yes) app.desktop.closeWindow();
    clockReset(app);
}

MenuItem item(int id, const char* text, bool greyed = false, const char* shortcut = "") {
    MenuItem m;
    m.id = id;
    m.text = text;
    m.greyed = greyed;
    m.shortcut = shortcut;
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
              {item(kCmdLoadAny, text::kMenuLoadAny, false, "Ctrl+O"),
               item(kCmdLoadZtp, text::kMenuLoadZtp),
               item(kCmdLoadDxf, text::kMenuLoadDxf), item(kCmdLoadLwo, text::kMenuLoadLwo),
               item(kCmdLoadMqo, text::kMenuLoadMqo), item(kCmdLoadMx, text::kMenuLoadMx),
               item(kCmdLoadRok, text::kMenuLoadRok), item(kCmdLoadX, text::kMenuLoadX),
               separator(),
               item(kCmdSaveZtp, text::kMenuSaveZtp), item(kCmdSaveLwo, text::kMenuSaveLwo),
               item(kCmdSaveMx, text::kMenuSaveMx), item(kCmdSaveX, text::kMenuSaveX),
               item(kCmdSaveGltf, text::kMenuSaveGltf), item(kCmdSaveObj, text::kMenuSaveObj),
               separator(),
               item(kCmdExit, text::kMenuExit, false, "Ctrl+Q")}),
        item(kCmdWebPage, text::kMenuWebPage),
        item(kCmdOptions, text::kMenuOptions, true),
        popup(text::kMenuView,
              {item(kCmdFrameModel, text::kMenuFrameModel),
               item(kCmdStartCamera, text::kMenuStartCamera), separator(),
               item(kCmdPlayMotion, text::kMenuPlayMotion),
               item(kCmdPreviousMotion, text::kMenuPreviousMotion),
               item(kCmdNextMotion, text::kMenuNextMotion)}),
    };
}

std::vector<MenuItem> creationMenu() {
    return {popup(text::kMenuFile, {item(kCmdExit, text::kMenuExit)}),
            popup(text::kMenuOther, {item(kCmdWebPage, text::kMenuWebPageCreation)})};
}

void reportFailedRead(Application& app, bool ok, const std::string& name) {
    if (ok) {
        std::string leftOut;
        for (const std::string& line : leftOutTexts(app.lib.report)) leftOut += (leftOut.empty() ? "" : "\n") + line;
        if (!leftOut.empty()) showMessage(app.lib, leftOut);
        return;
    }
    const ReadReport& report = app.lib.report;
    const ReadStatus s = report.status;
    if (s != ReadStatus::NotThisFormat && s != ReadStatus::Damaged && s != ReadStatus::TooLarge &&
        s != ReadStatus::NoMemory)
        return;
    // The message, and under it the reader's reason.
    showFileMessage(app.lib,
                    formatText(text::kCannotRead, kFileNameMark) + "\n" +
                        formatText(text::kReasonLine, readStatusText(s), report.detail.c_str()),
                    name);
}

std::string currentFileName(Application& app) {
    const std::string& own = app.converter.fileName;
    const Model3* model = app.lib.table.model(0);
    if (own.empty() || !model || model->fileName.view() != pathToSjis(own)) return {};
    return own;
}

OverlayLines converterOverlayLines(Application& app) {
    OverlayLines lines;
    lines.fileNameUtf8 = nameBeyondSjis(currentFileName(app));
    lines.motionShown = app.converter.playing;
    lines.messageUtf8 = app.converter.messageLines;
    return lines;
}

void refreshCurrentModel(Application& app) { app.converter.currentModel = app.lib.table.model(0); }

std::string openFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = extension;
    r.filters = openTypeFilter(extension);
    return runOpenDialog(app, r);
}

std::string openAnyModelFile(Application& app, const std::string& sjisTitle,
                             const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = "ZTP";
    r.filters = {{text::kFilterZtp, "*.ZTP"}, {text::kFilterDxf, "*.DXF"},
                 {text::kFilterLwo, "*.LWO"}, {text::kFilterMqo, "*.MQO *.MQOZ"},
                 {text::kFilterMx, "*.MX"},   {text::kFilterRok, "*.ROK"},
                 {text::kFilterX, "*.X"},     {text::kFilterAll, "*.*"}};
    return runOpenDialog(app, r);
}

std::string saveFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName,
                           const std::string& alternative) {
    FileDialogRequest r;
    r.save = true;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = extension;
    r.initialFolder = app.converter.lastOpenFolder;
    r.filters = oneTypeFilter(extension);
    if (!alternative.empty()) r.filters.push_back(oneTypeFilter(alternative)[0]);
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
    if (refuseUnreadable(app, name)) return clockReset(app);
    Model3* model = resetSlot(app.lib.table, 0);
    bool ok = openModelFile(app.lib, model, name);
    reportFailedRead(app, ok, name);
    noteLoadedFile(app, name);
    clockReset(app);
}

// [ and ]: the previous or next motion by number, from its first frame, played.
static void stepMotion(Application& app, int by) {
    Model3* model = app.lib.table.model(0);
    if (!model || model->motionCount <= 0) return;
    const int count = std::min(model->motionCount, kMaxMotions);
    const int next = ((model->currentMotion + by) % count + count) % count;
    selectMotion(model, next);
    app.converter.playing = true;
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
        case kCmdFrameModel:
            if (const Model3* model = app.lib.table.model(0)) frameModel(app.camera, *model);
            break;
        case kCmdStartCamera: resetCamera(app.camera); break;
        case kCmdPlayMotion: {
            const Model3* model = app.lib.table.model(0);
            app.converter.playing = !app.converter.playing && model && model->motionCount > 0;
            break;
        }
        case kCmdPreviousMotion: stepMotion(app, -1); break;
        case kCmdNextMotion: stepMotion(app, 1); break;
        case kCmdNewModel:
            resetSlot(app.lib.table, 0);
            app.converter.fileName.clear();
            app.converter.playing = false;
            app.converter.messageLines.clear();
            // The old record is gone: never keep a reference to it until the next step.
            refreshCurrentModel(app);
            clockReset(app);
            break;
        default: break;
    }
}

}  // namespace zt
