// The desktop on Qt 6 Widgets: a main window with a menu bar and an OpenGL widget as its
// client area. It translates Qt's events into the window events of the core and the core's
// requests into Qt calls; the rules themselves live in the core.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QOpenGLWidget>
#include <QPointer>
#include <QSet>

#include <functional>
#include <string>
#include <vector>

#include "base/desktop.h"
#include "framework/window.h"
#include "framework/window_events.h"

namespace zt {

struct Application;
class QtDesktop;

// The client area. paintGL draws one frame through the frame drawer the device sets.
class PreviewWidget : public QOpenGLWidget {
public:
    PreviewWidget(QtDesktop& desktop, int samples);
    std::function<void()> onInitialise;
    std::function<void()> onPaint;

protected:
    void initializeGL() override;
    void paintGL() override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QtDesktop& desktop_;
    int wheelRest_ = 0;  // part of a notch from smooth-scrolling devices
};

class MainWindow : public QMainWindow {
public:
    explicit MainWindow(QtDesktop& desktop);

protected:
    void closeEvent(QCloseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool event(QEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    QtDesktop& desktop_;
    // Keys pressed while the window had the keyboard: a release whose press went to a menu or
    // a dialog (Esc closing a file dialog) is not the window's.
    QSet<int> pressed_;
};

class QtDesktop : public Desktop {
public:
    QtDesktop();
    ~QtDesktop() override;

    // Events go to `app` from now on (none before start-up has built it).
    void attach(Application* app) { app_ = app; }
    void deliver(const WindowEvent& e);

    MainWindow& window() { return *window_; }
    PreviewWidget* preview() { return preview_; }
    // A new client area with the given multisampling (the old one and its context go).
    PreviewWidget* recreatePreview(int samples);

    MessageResult messageBox(const std::string& text, const std::string& caption,
                             MessageButtons buttons) override;
    MessageResult iconMessageBox(const std::string& text, const std::string& caption,
                                 MessageButtons buttons, MessageIcon icon, bool owned) override;
    MessageResult utf8MessageBox(const std::string& text, const std::string& utf8Caption,
                                 MessageButtons buttons) override;
    std::string fileDialog(const FileDialogRequest& request) override;
    FileDialogAnswer chooseFile(const FileDialogRequest& request) override;
    std::vector<WindowRect> screenAreas() const override;
    void placeWindow(const WindowRect& outer) override;
    void addRecentFile(const std::string& path) override;
    void setWindowTitle(const std::string& sjisTitle) override;
    WindowRect windowRect() const override;
    bool readWindowRect(WindowRect& out) const override;
    void clientSize(int& width, int& height) const override;
    void setClientSize(int width, int height) override;
    void setMenu(const std::vector<MenuItem>& menu) override;
    void activateWindow() override;
    void captureMouse() override;
    void releaseMouse() override;
    void closeWindow() override;
    void destroyWindow() override;
    void openUrl(const std::string& address) override;
    double nowMs() const override;
    void sleepMs(int ms) override;
    bool dispatchEvents(bool wait) override;

    // Places the window centred on its screen with a 640 × 480 client area and shows it.
    void showCentred();
    // Called as the window is destroyed, while it is still on screen (the tests' geometry).
    std::function<void()> beforeDestroy;

private:
    MessageResult showBox(const QString& text, const QString& caption,
                          MessageButtons buttons, MessageIcon icon, bool owned);
    Application* app_ = nullptr;
    MainWindow* window_ = nullptr;
    PreviewWidget* preview_ = nullptr;
    QElapsedTimer clock_;
    bool minimised_ = false;
};

// The graphics device of the window: the OpenGL widget's context.
class QtDevice : public WindowDevice {
public:
    explicit QtDevice(QtDesktop& desktop);

    // Checks that OpenGL 3.3 core can be created; 0 or the error-table code.
    uint32_t probe();
    // Draws the frame into the bound framebuffer (the widget's paintGL); set by whoever draws.
    std::function<void(QOpenGLWidget&)> drawFrame;
    // Called with the new widget after the context was made (and after every recreation).
    std::function<void(QOpenGLWidget&)> contextCreated;
    std::function<void()> contextLost;

    // Only asked while lost: a new context can always be made.
    State state() override { return State::NotReset; }
    uint32_t reset(int width, int height, bool multisample) override;
    void renderFrame() override;
    bool present() override;
    void release() override;
    bool supportsMultisample() const override { return maxSamples_ > 1; }
    void backBufferSize(int& width, int& height) const override;

private:
    void connectPreview(PreviewWidget* w);
    QtDesktop& desktop_;
    int maxSamples_ = 0;
    int samples_ = 0;
    bool released_ = false;
    bool lost_ = false;  // the widget's context stopped being valid
};

}  // namespace zt
