#include "app/commands.h"

#include <algorithm>
#include <cerrno>
#include <new>

#include "app/camera.h"
#include "base/text_catalogue.h"
#include "base/file_errors.h"
#include "app/application.h"
#include "app/framing.h"
#include "app/view_fit.h"
#include "base/encoding.h"
#include "base/paths.h"
#include "formats/open_model.h"
#include "formats/writers.h"
#include "model/animation.h"
#include "model/messages.h"

namespace zt {

namespace {

// A catalogue text in the language of the desktop it is shown on.
const char* localized(const Application& app, const char* text) { return localText(text, app.desktop.language); }

void clockReset(Application& app) {
    if (app.lib.resetFrameClock) app.lib.resetFrameClock();
}

std::string fileTitleOf(const std::string& path) { return path.substr(afterLastSeparator(path)); }

std::vector<FileFilter> oneTypeFilter(const std::string& extension) {
    return {{formatText("%s Files (*.%s)", extension.c_str(), extension.c_str()),
             formatText("*.%s", extension.c_str())}};
}

// The type a save dialog shows for a writer: its files' extension in capitals ("LWO" for lwo2).
std::string dialogType(const WriterRow& row) {
    std::string type = row.savedExtension;
    for (char& c : type) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    return type;
}

// The open dialog of one type, with every extension of its row (MQO documents also come
// zipped, .mqoz).
std::vector<FileFilter> openTypeFilter(const std::string& type) {
    for (const FormatRow& row : formatTable())
        if (equalsIgnoreCase(type, row.type)) {
            const std::string patterns = dialogPatterns(row.extensions);
            return {{type + " Files (" + patterns + ")", patterns}};
        }
    return oneTypeFilter(type);
}

// Runs the desktop's dialog; a confirmed choice makes its folder the current directory. The
// filter the dialog showed last goes to `filter`.
std::string runFileDialog(Application& app, const FileDialogRequest& request, int* filter = nullptr) {
    FileDialogAnswer answer = app.desktop.chooseFile(request);
    if (answer.path.empty()) return {};
    if (filter) *filter = answer.filter;
    std::string folder = folderOf(answer.path);
    if (!folder.empty()) changeDirectory(folder);
    return fileTitleOf(answer.path);
}

std::string runOpenDialog(Application& app, FileDialogRequest request, int* filter = nullptr) {
    ConverterState& conv = app.converter;
    if (conv.lastOpenFolder.empty()) conv.lastOpenFolder = app.paths.dataDirectory;
    request.save = false;
    request.initialFolder = conv.lastOpenFolder;
    std::string name = runFileDialog(app, request, filter);
    if (!name.empty()) conv.lastOpenFolder = currentDirectory();
    return name;
}

// Opening by extension takes only the types it has readers for: any other file is refused
// before slot 0 is reset, so the model shown stays.
bool refuseUnreadable(Application& app, const std::string& name) {
    if (readableByExtension(name)) return false;
    showFileMessage(app.lib, formatText(localized(app, text::kNotReadable), kFileNameMark), name);
    return true;
}

// After a load: the file's own name while slot 0's record is the one read from it; playback
// starts off for every model.
void noteLoadedFile(Application& app, const std::string& name) {
    app.converter.fileName = name;
    app.converter.fileName = currentFileName(app);
    app.converter.playing = false;
    refreshCurrentModel(app);
    app.converter.messageLines.clear();
}

// A file is read into this slot first; it takes slot 0's place only when the read succeeded,
// so a file that cannot be read leaves the model on screen as it was.
constexpr int kReadSlot = kModelSlots - 1;

// What the core shows while a file is read, kept for one message box afterwards.
class HeldMessages : public Desktop {
public:
    std::vector<ShownText> texts;
    MessageResult messageBox(const std::string& text, const std::string&, MessageButtons b) override {
        texts.push_back({text, false});
        return b == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
    }
    MessageResult utf8MessageBox(const std::string& text, const std::string&,
                                 MessageButtons b) override {
        texts.push_back({text, true});
        return b == MessageButtons::YesNo ? MessageResult::Yes : MessageResult::Ok;
    }
};

// Sends the library's messages to `held` while it lives.
class HoldMessages {
public:
    HoldMessages(Library& lib, HeldMessages& held) : lib_(lib), saved_(lib.desktop) {
        if (saved_) held.language = saved_->language;
        lib.desktop = &held;
    }
    ~HoldMessages() { lib_.desktop = saved_; }
    HoldMessages(const HoldMessages&) = delete;
    HoldMessages& operator=(const HoldMessages&) = delete;

private:
    Library& lib_;
    Desktop* saved_;
};

bool readIntoSpareSlot(Application& app, const std::string& name, ModelReader read) {
    resetSlot(app.lib.table, kReadSlot, SlotCapacity::grown);
    if (!read) return openModelFile(app.lib, kReadSlot, name);
    app.lib.report.reset();
    app.lib.report.language = messageLanguage(app.lib);
    const bool ok = read(app.lib, kReadSlot, name);
    if (!ok && app.lib.report.status == ReadStatus::Ok)
        app.lib.report.fail(ReadStatus::Damaged, text::kReaderFailed);
    return ok && app.lib.table.model(kReadSlot);
}

// The record read takes slot 0's place (with its resources and sounds); the old one goes.
void replaceSlotZero(Library& lib) {
    std::swap(lib.table.slots[0], lib.table.slots[kReadSlot]);
    std::swap(lib.sounds.entries[0], lib.sounds.entries[kReadSlot]);
    if (Model3* m = lib.table.model(0)) {
        m->slot = 0;
        m->slotShort = 0;
    }
}

void freeReadSlot(Library& lib) {
    freeSlot(lib.table, kReadSlot);
    for (auto& sound : lib.sounds.entries[kReadSlot]) sound.reset();
}

std::string absolutePath(const std::string& name) {
    if (!name.empty() && name[0] == '/') return name;
    const std::string here = currentDirectory();
    return here.empty() ? name : here + "/" + name;
}

// Reads `name` (relative to the current directory) with `read` (null: open by extension); on
// success the record replaces slot 0's, is framed when the view does not show
// it and joins the recent files. Then one message box tells what the read had to say.
bool openIntoSlotZero(Application& app, const std::string& name, ModelReader read) {
    HeldMessages held;
    bool ok = false;
    {
        HoldMessages hold(app.lib, held);
        ok = readIntoSpareSlot(app, name, read);
    }
    if (ok) {
        replaceSlotZero(app.lib);
        noteLoadedFile(app, name);
        Model3* model = app.lib.table.model(0);
        // Drawn undeformed until a motion plays (as the next step sets it): framed so too.
        if (model) model->deformEnabled = 0;
        const WindowState& w = app.window;
        const float aspect = w.backBufferHeight > 0 ? float(w.backBufferWidth) / float(w.backBufferHeight) : 0;
        if (model && app.settings.frameNewModels && !modelFitsView(app.camera, *model, aspect))
            frameModel(app.camera, *model);
        const std::string path = absolutePath(name);
        // The list opens its files by their extension: one read by a type's own command
        // under another extension goes only to the desktop's list.
        if (readableByExtension(path)) rememberRecentFile(app.settings, path);
        app.desktop.addRecentFile(path);
        app.desktop.setMenu(converterMenu(app.settings));
    }
    freeReadSlot(app.lib);
    reportRead(app, ok, name, held.texts);
    return ok;
}

// The load command of a row (null: the one of every type). A type's own command reads the file
// with the row's reader whatever its name says; the every-type command and ZTP's (read by its
// version) open by extension.
void loadModel(Application& app, const FormatRow* row) {
    std::string name = row ? openFileOfType(app, row->type, localized(app, row->load.title), "")
                           : openAnyModelFile(app, localized(app, text::kTitleLoadAny), "");
    const ModelReader read = row ? row->read : nullptr;
    if (!name.empty() && !(!read && refuseUnreadable(app, name))) openIntoSlotZero(app, name, read);
    clockReset(app);
}

// The save command of a writer row; its dialog shows the type of its files and the row's
// alternative beside it.
void saveModel(Application& app, const WriterRow& row) {
    if (!currentModel(app)) return;
    refreshCurrentModel(app);
    // The dialog proposes the name as the file system spells it: the file's own name where the
    // record's Shift-JIS name stands for it, else the record's name converted.
    const std::string extension = std::string(".") + row.savedExtension;
    std::string proposed = sjisToUtf8(localized(app, row.save.newName));
    const std::string own = currentFileName(app);
    if (!own.empty())
        proposed = baseNameOf(own) + extension;
    else if (Model3* model = app.lib.table.model(0))
        proposed = sjisToUtf8(baseNameOf(std::string(model->fileName.view())) + extension);
    const WriterRow* second = row.save.alternative ? writerOfType(row.save.alternative) : nullptr;
    std::string name = saveFileOfType(app, dialogType(row), localized(app, text::kTitleSave), proposed,
                                      second ? dialogType(*second) : "");
    if (!name.empty()) {
        // A name of the second type's extension goes to its writer.
        const bool alternative = second && equalsIgnoreCase(extensionOf(name), second->savedExtension);
        const std::string type = alternative ? second->type : row.type;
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
            std::string message = formatText(localized(app, text::kCannotSave), kFileNameMark);
            if (write)
                message += "\n" + std::string(localized(app, text::kReasonPrefix)) + fileErrorText(error, app.desktop.language);
            showFileMessage(app.lib, message, name);
        } else {
            // Confirmed in the message line; what the file could not hold in one message.
            std::vector<std::string>& lines = app.converter.messageLines;
            const std::string savedTo = localized(app, text::kSavedTo);
            const size_t at = savedTo.find("%s");
            lines = {sjisToUtf8(savedTo.substr(0, at)) + name + sjisToUtf8(savedTo.substr(at + 2))};
            for (const std::string& note : app.lib.saveReport.notes) lines.push_back(sjisToUtf8(note));
            std::string warnings;
            for (const std::string& w : app.lib.saveReport.warnings) warnings += (warnings.empty() ? "" : "\n") + w;
            if (!warnings.empty()) showMessage(app.lib, warnings);
        }
    }
    clockReset(app);
}

void askToExit(Application& app) {
    MessageResult r = app.desktop.messageBox(localized(app, text::kExitQuestion), localized(app, text::kWindowTitle),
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

// "1  robot.mqo  (/home/user/models)": the number, the name and its folder (its end, when long).
std::string recentFileText(int index, const std::string& path) {
    constexpr size_t kFolderShown = 60;
    std::string folder = folderOf(path);
    if (folder.size() > kFolderShown) {
        size_t from = folder.size() - kFolderShown;
        while (from < folder.size() && (uint8_t(folder[from]) & 0xC0) == 0x80) ++from;  // whole characters
        folder = "\u2026" + folder.substr(from);
    }
    return std::to_string(index + 1) + "  " + fileTitleOf(path) + "  (" + folder + ")";
}

}  // namespace

// The menu's texts in `language`.
static void localizeMenu(std::vector<MenuItem>& items, TextLanguage language) {
    for (MenuItem& m : items) {
        if (!m.text.empty()) m.text = localText(m.text.c_str(), language);
        localizeMenu(m.items, language);
    }
}

std::vector<MenuItem> converterMenu() { return converterMenu(Settings{}); }

std::vector<MenuItem> converterMenu(const Settings& settings, TextLanguage language) {
    std::vector<MenuItem> recent;
    for (int i = 0; i < int(settings.recentFiles.size()) && i < kRecentFiles; ++i) {
        MenuItem m = item(kCmdRecentFile + i, "");
        m.utf8Text = recentFileText(i, settings.recentFiles[size_t(i)]);
        recent.push_back(std::move(m));
    }
    if (recent.empty()) recent.push_back(item(0, text::kMenuRecentNone, true));
    MenuItem frameOnOpen = item(kCmdFrameOnOpen, text::kMenuFrameOnOpen);
    frameOnOpen.checkable = true;
    frameOnOpen.checked = settings.frameNewModels != 0;
    // The load commands of the format table's rows, then its writers' save commands.
    std::vector<MenuItem> file = {item(kCmdLoadAny, text::kMenuLoadAny, false, "Ctrl+O")};
    for (const FormatRow& row : formatTable())
        if (row.load.id) file.push_back(item(row.load.id, row.load.menuText));
    file.push_back(popup(text::kMenuRecent, std::move(recent)));
    file.push_back(separator());
    for (const WriterRow& row : writerTable())
        if (row.save.id) file.push_back(item(row.save.id, row.save.menuText));
    file.push_back(separator());
    file.push_back(item(kCmdExit, text::kMenuExit, false, "Ctrl+Q"));
    std::vector<MenuItem> menu = {
        popup(text::kMenuFile, std::move(file)),
        item(kCmdWebPage, text::kMenuWebPage),
        item(kCmdOptions, text::kMenuOptions, true),
        popup(text::kMenuView,
              {item(kCmdFrameModel, text::kMenuFrameModel),
               item(kCmdStartCamera, text::kMenuStartCamera), frameOnOpen, separator(),
               item(kCmdPlayMotion, text::kMenuPlayMotion),
               item(kCmdPreviousMotion, text::kMenuPreviousMotion),
               item(kCmdNextMotion, text::kMenuNextMotion)}),
    };
    localizeMenu(menu, language);
    return menu;
}

std::vector<MenuItem> creationMenu(TextLanguage language) {
    std::vector<MenuItem> menu = {popup(text::kMenuFile, {item(kCmdExit, text::kMenuExit)}),
                                  popup(text::kMenuOther, {item(kCmdWebPage, text::kMenuWebPageCreation)})};
    localizeMenu(menu, language);
    return menu;
}

namespace {

// A Shift-JIS text naming a file at kFileNameMark, as showFileMessage spells the name.
ShownText fileText(const std::string& sjisText, const std::string& name) {
    const std::string beyond = nameBeyondSjis(name);
    std::string out = beyond.empty() ? sjisText : sjisToUtf8(sjisText);
    const std::string spelt = beyond.empty() ? pathToSjis(name) : beyond;
    for (size_t at = out.find(kFileNameMark); at != std::string::npos;
         at = out.find(kFileNameMark, at + spelt.size()))
        out.replace(at, 1, spelt);
    return {out, !beyond.empty()};
}

}  // namespace

std::vector<std::string> readWarnings(const ReadReport& report, TextLanguage language) {
    auto t = [language](const char* text) { return localText(text, language); };
    std::vector<std::string> lines;
    for (const std::string& line : leftOutTexts(report)) lines.push_back(line);
    for (const std::string& line : report.notes) lines.push_back(line);
    if (report.truncated) lines.push_back(t(text::kWarnTruncated));
    if (report.clamped) lines.push_back(formatText(t(text::kWarnClamped), report.clamped));
    for (size_t i = 0; i < report.missingTextures.size(); ++i) {
        const char* name = report.missingTextures[i].c_str();
        // An image that was found and refused says why (a PSD of another colour mode).
        const bool told = i < report.missingTextureReasons.size() && !report.missingTextureReasons[i].empty();
        lines.push_back(told ? formatText(text::kTextureRefused, name, report.missingTextureReasons[i].c_str())
                             : formatText(t(text::kWarnMissingTexture), name));
    }
    for (std::string& line : lines) line = t(text::kWarningPrefix) + line;
    return lines;
}

void reportRead(Application& app, bool ok, const std::string& name, std::vector<ShownText> shown) {
    const ReadReport& report = app.lib.report;
    if (!ok) {
        // The core's own message names the file where it showed one; else the headline here.
        if (shown.empty()) {
            const char* headline =
                report.status == ReadStatus::CannotOpen ? text::kCouldNotOpen : localized(app, text::kCannotRead);
            shown.push_back(fileText(report.headline.empty() ? formatText(headline, kFileNameMark) : report.headline, name));
        }
        if (!report.detail.empty())
            shown.push_back({formatText(localized(app, text::kReasonLine), readStatusText(report.status, app.desktop.language),
                                        report.detail.c_str()),
                             false});
    } else {
        for (std::string& line : readWarnings(report, app.desktop.language)) shown.push_back({std::move(line), false});
    }
    if (shown.empty()) return;
    bool utf8 = false;
    for (const ShownText& t : shown) utf8 = utf8 || t.utf8;
    std::string all;
    for (const ShownText& t : shown) {
        if (!all.empty()) all += "\n";
        all += utf8 && !t.utf8 ? sjisToUtf8(t.text) : t.text;
    }
    const char* title = localized(app, text::kWindowTitle);
    if (utf8)
        app.desktop.utf8MessageBox(all, sjisToUtf8(title), MessageButtons::Ok);
    else
        app.desktop.messageBox(all, title, MessageButtons::Ok);
    clockReset(app);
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

void refreshCurrentModel(Application& app) { app.converter.currentSlot = app.lib.table.model(0) ? 0 : -1; }

Model3* currentModel(Application& app) { return app.lib.table.model(app.converter.currentSlot); }

std::string openFileOfType(Application& app, const std::string& extension,
                           const std::string& sjisTitle, const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = extension;
    r.filters = openTypeFilter(extension);
    return runOpenDialog(app, r);
}

std::vector<FileFilter> anyModelFilters(TextLanguage language) {
    // Every type opening by extension takes, first, so that a folder of any one type shows its
    // models: those read by their version (ZTP), then the readers' extensions in their order.
    std::string all;
    for (const FormatRow& row : formatTable())
        if (!row.read && !row.scene) all += (all.empty() ? "" : " ") + dialogPatterns(row.extensions);
    for (const ReaderEntry& e : foreignReaders())
        if (e.read) all += (all.empty() ? "" : " ") + dialogPatterns(e.extension);
    // Then each type with a load command of its own, and every file.
    std::vector<FileFilter> filters = {{text::kFilterAllModels, all}};
    for (const FormatRow& row : formatTable())
        if (row.load.id) filters.push_back({row.load.filter, dialogPatterns(row.extensions)});
    filters.push_back({text::kFilterAll, "*.*"});
    for (FileFilter& f : filters) f.description = localText(f.description.c_str(), language);
    return filters;
}

std::string openAnyModelFile(Application& app, const std::string& sjisTitle,
                             const std::string& defaultName) {
    FileDialogRequest r;
    r.title = sjisTitle;
    r.defaultName = defaultName;
    r.defaultExtension = "ZTP";
    r.filters = anyModelFilters(app.desktop.language);
    // The filter chosen last time, found by its patterns (the list may have grown since).
    for (size_t i = 0; i < r.filters.size(); ++i)
        if (r.filters[i].pattern == app.settings.openFilter) r.filter = int(i);
    int chosen = r.filter;
    std::string name = runOpenDialog(app, r, &chosen);
    if (!name.empty() && chosen >= 0 && size_t(chosen) < r.filters.size())
        app.settings.openFilter = r.filters[size_t(chosen)].pattern;
    return name;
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
    openIntoSlotZero(app, name, nullptr);
    clockReset(app);
}

// A recent file opens as a file named on the command line does; one that cannot be opened any
// more leaves the list.
static void openRecentFile(Application& app, int index) {
    if (index < 0 || size_t(index) >= app.settings.recentFiles.size()) return;
    const std::string path = app.settings.recentFiles[size_t(index)];
    openNamedModelFile(app, path);
    if (app.lib.report.status == ReadStatus::CannotOpen) {
        forgetRecentFile(app.settings, path);
        app.desktop.setMenu(converterMenu(app.settings));
    }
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
    if (id == kCmdLoadAny) return loadModel(app, nullptr);
    for (const FormatRow& row : formatTable())
        if (row.load.id && row.load.id == id) return loadModel(app, &row);
    for (const WriterRow& row : writerTable())
        if (row.save.id && row.save.id == id) return saveModel(app, row);
    if (id >= kCmdRecentFile && id < kCmdRecentFile + kRecentFiles)
        return openRecentFile(app, id - kCmdRecentFile);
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
        case kCmdFrameOnOpen:
            app.settings.frameNewModels = app.settings.frameNewModels ? 0 : 1;
            app.desktop.setMenu(converterMenu(app.settings));
            break;
        case kCmdPlayMotion: {
            const Model3* model = app.lib.table.model(0);
            app.converter.playing = !app.converter.playing && model && model->motionCount > 0;
            break;
        }
        case kCmdPreviousMotion: stepMotion(app, -1); break;
        case kCmdNextMotion: stepMotion(app, 1); break;
        case kCmdNewModel:
            resetSlot(app.lib.table, 0, SlotCapacity::grown);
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
