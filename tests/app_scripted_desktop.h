// A desktop for the converter's tests: answers file dialogs and Yes/No boxes from lists,
// records what was shown, keeps a clock the test sets, and delivers the close of the window
// to the application as the real window does.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "app/application.h"
#include "framework/window.h"
#include "recording_desktop.h"

namespace zt::testing {

class ScriptedDesktop : public RecordingDesktop {
public:
    Application* app = nullptr;
    double now = 0;
    double dialogMs = 0;               // each dialog moves the clock on by this much
    std::deque<std::string> dialogAnswers;  // absolute paths; "" cancels
    std::deque<int> filterAnswers;     // the filter each dialog showed last; none: the one asked
    std::vector<FileDialogRequest> dialogs;
    std::vector<std::string> titles;
    std::vector<MenuItem> menu;
    std::vector<std::string> urls;
    std::vector<int> sleeps;
    int closeRequests = 0, destroyed = 0, captures = 0, releases = 0;
    WindowRect rect{100, 100, 756, 627};
    bool rectReadable = true;
    int clientW = 640, clientH = 480;
    std::vector<WindowRect> screens;   // usable areas, the primary first
    std::vector<WindowRect> placed;    // every placeWindow
    std::vector<std::string> recentlyUsed;  // every addRecentFile
    // Called for each dispatchEvents; return false when nothing was dispatched.
    std::function<bool(bool wait)> onDispatch;

    std::string fileDialog(const FileDialogRequest& r) override {
        dialogs.push_back(r);
        now += dialogMs;
        if (dialogAnswers.empty()) return {};
        std::string a = dialogAnswers.front();
        dialogAnswers.pop_front();
        return a;
    }
    FileDialogAnswer chooseFile(const FileDialogRequest& r) override {
        FileDialogAnswer a{fileDialog(r), r.filter};
        if (!filterAnswers.empty()) {
            a.filter = filterAnswers.front();
            filterAnswers.pop_front();
        }
        return a;
    }
    std::vector<WindowRect> screenAreas() const override { return screens; }
    void placeWindow(const WindowRect& r) override {
        placed.push_back(r);
        rect = r;
    }
    void addRecentFile(const std::string& path) override { recentlyUsed.push_back(path); }
    void setWindowTitle(const std::string& t) override { titles.push_back(t); }
    WindowRect windowRect() const override { return rect; }
    bool readWindowRect(WindowRect& out) const override {
        out = rect;
        return rectReadable;
    }
    void clientSize(int& w, int& h) const override {
        w = clientW;
        h = clientH;
    }
    void setClientSize(int w, int h) override {
        clientW = w;
        clientH = h;
    }
    void setMenu(const std::vector<MenuItem>& m) override { menu = m; }
    void captureMouse() override { ++captures; }
    void releaseMouse() override { ++releases; }
    void closeWindow() override {
        ++closeRequests;
        if (app) onWindowEvent(*app, simpleEvent(EventType::Close));
    }
    void destroyWindow() override { ++destroyed; }
    void openUrl(const std::string& a) override { urls.push_back(a); }
    double nowMs() const override { return now; }
    void sleepMs(int ms) override { sleeps.push_back(ms); }
    bool dispatchEvents(bool wait) override { return onDispatch ? onDispatch(wait) : false; }
};

// Records what the framework asks of the graphics device.
class RecordingDevice : public WindowDevice {
public:
    State nextState = State::Ok;
    bool multisample = false;
    bool presentLoses = false;
    uint32_t resetResult = 0;
    int frames = 0, presents = 0, releases = 0;
    struct Reset { int width, height; bool multisample; };
    std::vector<Reset> resets;
    int width = 640, height = 480;

    State state() override { return nextState; }
    uint32_t reset(int w, int h, bool ms) override {
        resets.push_back({w, h, ms});
        if (resetResult == 0) {
            width = w;
            height = h;
        }
        return resetResult;
    }
    void renderFrame() override { ++frames; }
    bool present() override {
        ++presents;
        return !presentLoses;
    }
    void release() override { ++releases; }
    bool supportsMultisample() const override { return multisample; }
    void backBufferSize(int& w, int& h) const override {
        w = width;
        h = height;
    }
};

// A fresh temporary folder, removed with its contents at the end; the current directory is
// restored too.
class TempFolder {
public:
    TempFolder() {
        char buf[4096];
        if (::getcwd(buf, sizeof buf)) saved_ = buf;
        char tmpl[] = "/tmp/zt-app-XXXXXX";
        if (::mkdtemp(tmpl)) path_ = tmpl;
    }
    ~TempFolder() {
        if (!saved_.empty() && ::chdir(saved_.c_str()) != 0) {}
        if (!path_.empty()) {
            std::string cmd = "rm -rf '" + path_ + "'";
            if (std::system(cmd.c_str()) != 0) {}
        }
    }
    const std::string& path() const { return path_; }
    std::string sub(const std::string& rel) const { return path_ + "/" + rel; }
    void mkdir(const std::string& rel) const { ::mkdir(sub(rel).c_str(), 0755); }
    void touch(const std::string& rel, const std::string& bytes = "") const {
        std::FILE* f = std::fopen(sub(rel).c_str(), "wb");
        if (f) {
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
    }

private:
    std::string path_, saved_;
};

// An application on a scripted desktop and a recording device, started in `folder` (which
// holds a "Data" folder), as the program starts.
struct TestWorld {
    ScriptedDesktop desktop;
    RecordingDevice device;
    Application app{desktop, &device};
    explicit TestWorld(const TempFolder& folder, bool start = true) {
        desktop.app = &app;
        folder.mkdir("Data");
        if (::chdir(folder.path().c_str()) != 0) {}
        if (start) startConverter(app, 0, folder.sub("peruser"));
    }
};

}  // namespace zt::testing
