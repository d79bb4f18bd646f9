/*
 * Gathers input, menu, size and drop events from the widgets and menu actions in
 * QtDesktop::deliver, which discards them while no application is attached and once its window is
 * closed. QtDevice hangs its callbacks on the current PreviewWidget; a changed sample count or a
 * lost context replaces that widget, so it has to be connected again and older pointers to it are
 * dead. QtDevice::probe must run before reset can turn multisampling on, because it reads the
 * sample limit. Text from the core is taken as Shift-JIS except in the UTF-8 variants, and paths
 * use the local file name encoding.
 */
#include "qt/qt_desktop.h"
#include "qt/recently_used.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QScreen>
#include <QThread>
#include <QTreeView>
#include <QUrl>
#include <QWindow>

#include "base/encoding.h"
#include "framework/errors.h"
#include "app/application.h"
#include "base/text_catalogue.h"

#ifndef GL_MAX_SAMPLES
// Some platforms' GL headers lack this name; the value is the one OpenGL assigns to it.
#define GL_MAX_SAMPLES 0x8D57
#endif

namespace zt {

namespace {

QString fromSjis(const std::string& sjis) { return QString::fromStdString(sjisToUtf8(sjis)); }
QString fromNative(const std::string& path) { return QString::fromLocal8Bit(path.c_str()); }
std::string toNative(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The virtual-key code of a released key (the converter knows Esc and F2).
uint32_t virtualKey(int key) {
    if (key == Qt::Key_Escape) return kKeyEscape;
    // Virtual-key codes run from 112 for F1 without gaps, so F2 gives 112 + 1 = 113.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return uint32_t(112 + (key - Qt::Key_F1));
    // Qt's codes for letters and digits are their upper-case ASCII codes, and so are the
    // virtual-key codes: A is 65 in both.
    if ((key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9))
        return uint32_t(key);
    switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter: return 13;
        case Qt::Key_Space: return 32;
        case Qt::Key_Tab: return 9;
        case Qt::Key_Backspace: return 8;
        case Qt::Key_Left: return 37;
        case Qt::Key_Up: return 38;
        case Qt::Key_Right: return 39;
        case Qt::Key_Down: return 40;
        case Qt::Key_BracketLeft: return kKeyOpenBracket;
        case Qt::Key_BracketRight: return kKeyCloseBracket;
        // 0 means that the key has no code here; keyReleaseEvent then delivers nothing.
        default: return 0;
    }
}

// For other buttons, such as the side buttons, it returns false and leaves out unset, so callers
// must return before they read it.
bool buttonOf(Qt::MouseButton b, MouseButton& out) {
    switch (b) {
        case Qt::LeftButton: out = MouseButton::Left; return true;
        case Qt::MiddleButton: out = MouseButton::Middle; return true;
        case Qt::RightButton: out = MouseButton::Right; return true;
        default: return false;
    }
}

// One Qt name filter from a description and a pattern. The details are hidden in the dialog,
// so the description reads as given; tabs become spaces, the pattern also matches lower case
// (file names here are case-sensitive) and "*.*" also matches names without a dot.
QString nameFilter(const FileFilter& f) {
    QString description = fromSjis(f.description);
    description.replace(QLatin1Char('\t'), QLatin1Char(' '));
    QString pattern = QString::fromStdString(f.pattern);
    QString patterns = pattern == QLatin1String("*.*") ? QStringLiteral("*")
                                                        : pattern + " " + pattern.toLower();
    // A pattern "*.BMP" ends up as "description (*.BMP *.bmp)". chooseFile later looks up the
    // chosen filter by this whole string.
    return description + " (" + patterns + ")";
}

// Fills a menu and calls itself for submenus. bar says that menu is a QMenuBar, which holds for
// the top level alone; the static casts below rely on it, so the flag must match the widget
// passed.
void addItems(QtDesktop& desktop, QWidget* menu, const std::vector<MenuItem>& items, bool bar) {
    for (const MenuItem& item : items) {
        if (item.separator) {
            // The cast gives null for the menu bar, so a separator at the top level is left out.
            if (auto* m = dynamic_cast<QMenu*>(menu)) m->addSeparator();
            continue;
        }
        if (!item.items.empty()) {
            QMenu* sub = bar ? static_cast<QMenuBar*>(menu)->addMenu(fromSjis(item.text))
                             : static_cast<QMenu*>(menu)->addMenu(fromSjis(item.text));
            // Submenus at every depth are connected, so opening a nested one delivers another
            // MenuEntered before the outer menu has sent its MenuLeft.
            QObject::connect(sub, &QMenu::aboutToShow, [&desktop] {
                desktop.deliver(simpleEvent(EventType::MenuEntered));
            });
            QObject::connect(sub, &QMenu::aboutToHide, [&desktop] {
                desktop.deliver(simpleEvent(EventType::MenuLeft));
            });
            addItems(desktop, sub, item.items, false);
            continue;
        }
        // A file name's '&' is shown, not taken for a shortcut mark.
        QString label = item.utf8Text.empty()
                            ? fromSjis(item.text)
                            : QString::fromUtf8(item.utf8Text).replace(QLatin1Char('&'), QStringLiteral("&&"));
        QAction* action = new QAction(label, menu);
        action->setEnabled(!item.greyed);
        action->setCheckable(item.checkable);
        action->setChecked(item.checked);
        action->setData(item.id);
        if (!item.shortcut.empty())
            action->setShortcut(QKeySequence(QString::fromStdString(item.shortcut)));
        // Copied for the lambda, because the item may be gone when the action fires: the
        // constructor passes setMenu a temporary list.
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, [&desktop, id] {
            desktop.deliver(simpleEvent(EventType::Command, uint32_t(id)));
        });
        menu->addAction(action);
    }
}

}  // namespace

// ---- the client area

PreviewWidget::PreviewWidget(QtDesktop& desktop, int samples) : desktop_(desktop) {
    QSurfaceFormat f = QSurfaceFormat::defaultFormat();
    f.setSamples(samples);
    // The format has to be set before the widget gets its context. That is why another sample
    // count needs a new widget.
    setFormat(f);
    // Without tracking, Qt reports moves only while a button is held.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumSize(1, 1);
}

void PreviewWidget::initializeGL() {
    // Empty until QtDevice::connectPreview has set it.
    if (onInitialise) onInitialise();
}

void PreviewWidget::paintGL() {
    if (onPaint) onPaint();
}

void PreviewWidget::resizeEvent(QResizeEvent* e) {
    // The base class comes first, as it adapts the framebuffer to the new size.
    QOpenGLWidget::resizeEvent(e);
    WindowEvent size = simpleEvent(EventType::Size);
    size.sizeKind = window()->isMaximized() ? SizeKind::Maximised : SizeKind::Restored;
    // The minimised state is reported by MainWindow::changeEvent, so no Restored is sent for it
    // from here.
    if (!window()->isMinimized()) desktop_.deliver(size);
}

void PreviewWidget::mousePressEvent(QMouseEvent* e) {
    MouseButton b;
    if (!buttonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    desktop_.deliver(buttonEvent(EventType::ButtonDown, b, p.x(), p.y()));
}

void PreviewWidget::mouseReleaseEvent(QMouseEvent* e) {
    MouseButton b;
    if (!buttonOf(e->button(), b)) return;
    QPoint p = e->position().toPoint();
    desktop_.deliver(buttonEvent(EventType::ButtonUp, b, p.x(), p.y()));
}

void PreviewWidget::mouseMoveEvent(QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    // Left merely fills the button argument; no button is looked up for a move.
    desktop_.deliver(buttonEvent(EventType::MouseMove, MouseButton::Left, p.x(), p.y()));
}

void PreviewWidget::wheelEvent(QWheelEvent* e) {
    // A wheel event is one zoom step, as a wheel message is. A touchpad sends many small parts
    // of a notch (120), each of which would zoom a full step: those are gathered into one.
    const int delta = e->angleDelta().y();
    if (delta == 0) return;  // a sideways scroll
    // A change of direction drops what was gathered: after 90, a delta of -30 starts again at -30
    // and does not count down to 60.
    if ((wheelRest_ < 0) != (delta < 0)) wheelRest_ = 0;
    wheelRest_ += delta;
    // Three deltas of 40 gather 40, 80 and 120, and only the third goes on to send an event.
    if (wheelRest_ > -120 && wheelRest_ < 120) return;
    // The whole sum goes out as one event, so a single delta of 240 is sent as 240 and nothing is
    // carried over. The clamp keeps it within 16 signed bits for packing.
    const int message = std::clamp(wheelRest_, -32768, 32767);
    wheelRest_ = 0;
    desktop_.deliver(simpleEvent(EventType::Wheel, packWheelDelta(message)));
}

// ---- the main window

MainWindow::MainWindow(QtDesktop& desktop) : desktop_(desktop) {
    setAcceptDrops(true);
    setMinimumSize(100, 100);
}

void MainWindow::closeEvent(QCloseEvent* e) {
    // The core closes the window itself (device, settings, destroy) and ends the loop.
    e->ignore();
    desktop_.deliver(simpleEvent(EventType::Close));
}

void MainWindow::keyPressEvent(QKeyEvent* e) {
    if (!e->isAutoRepeat()) pressed_.insert(e->key());
    QMainWindow::keyPressEvent(e);
}

void MainWindow::keyReleaseEvent(QKeyEvent* e) {
    // While a key is held, auto-repeat also produces releases, and those are skipped. remove both
    // tests and clears the entry, so a press leads to one KeyUp at most.
    if (e->isAutoRepeat() || !pressed_.remove(e->key())) return;
    if (uint32_t key = virtualKey(e->key()))
        desktop_.deliver(simpleEvent(EventType::KeyUp, key));
}

void MainWindow::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    // Leaving the maximised state: back to the size the window had before, whatever the
    // window manager (or none) does.
    const auto* change = static_cast<QWindowStateChangeEvent*>(e);
    // Only a return to the normal state resizes. If Qt knows no valid normal geometry, the size
    // stays as it is.
    if ((change->oldState() & Qt::WindowMaximized) && !isMaximized() && !isMinimized() &&
        normalGeometry().isValid())
        resize(normalGeometry().size());
    WindowEvent size = simpleEvent(EventType::Size);
    // Minimised is tested first because a window can be minimised and maximised at once, when it
    // was minimised from the maximised state.
    size.sizeKind = isMinimized()   ? SizeKind::Minimised
                    : isMaximized() ? SizeKind::Maximised
                                    : SizeKind::Restored;
    desktop_.deliver(size);
}

bool MainWindow::event(QEvent* e) {
    // Gaining and losing activation deliver the same event, which does not say which of the two
    // happened.
    if (e->type() == QEvent::WindowActivate || e->type() == QEvent::WindowDeactivate)
        desktop_.deliver(simpleEvent(EventType::Activate));
    return QMainWindow::event(e);
}

void MainWindow::dragEnterEvent(QDragEnterEvent* e) {
    // Without this acceptance Qt would not send the drop itself.
    if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* e) {
    WindowEvent drop = simpleEvent(EventType::FilesDropped);
    for (const QUrl& url : e->mimeData()->urls())
        if (url.isLocalFile()) drop.files.push_back(toNative(url.toLocalFile()));
    // Addresses that are not local files were skipped above. If nothing is left, the drop stays
    // unaccepted and the core hears nothing of it.
    if (drop.files.empty()) return;
    e->acceptProposedAction();
    desktop_.deliver(drop);
}

// ---- the desktop

QtDesktop::QtDesktop() {
    // Set before the title and the menu, which are both chosen by it.
    language = textLanguageFromEnvironment();
    clock_.start();
    // No application is attached yet, so deliver ignores whatever events the building of the
    // window causes.
    window_ = new MainWindow(*this);
    window_->setWindowTitle(fromSjis(localText(text::kWindowTitle, language)));
    setMenu(creationMenu(language));
    preview_ = new PreviewWidget(*this, 0);
    window_->setCentralWidget(preview_);
}

// The preview and the menu bar are children of the window and are deleted with it.
QtDesktop::~QtDesktop() { delete window_; }

void QtDesktop::deliver(const WindowEvent& e) {
    if (app_ && !app_->window.closed) onWindowEvent(*app_, e);
}

// The new widget has no callbacks yet; QtDevice::reset passes it straight to connectPreview.
PreviewWidget* QtDesktop::recreatePreview(int samples) {
    QSize size = preview_->size();
    preview_ = new PreviewWidget(*this, samples);
    // Gives the new widget the old size at once, so clientSize answers the same before the layout
    // has run.
    preview_->resize(size);
    window_->setCentralWidget(preview_);  // deletes the old widget
    preview_->setFocus();
    return preview_;
}

void QtDesktop::showCentred() {
    // The menu bar takes its room from the window, so its height is added: with a bar of 22, a
    // client height of 480 needs 502.
    const int menuHeight = window_->menuBar()->sizeHint().height();
    window_->resize(kClientWidth, kClientHeight + menuHeight);
    window_->show();
    // Let the window system map it, then centre the outer frame on the screen.
    QCoreApplication::processEvents();
    QScreen* screen = window_->screen();
    QRect area = screen ? screen->geometry() : QRect(0, 0, 1280, 1024);
    QRect frame = window_->frameGeometry();
    // Half of the room left goes on each side: a frame 646 wide on a screen of 1920 starts 637
    // from the screen's left edge.
    window_->move(area.x() + (area.width() - frame.width()) / 2,
                  area.y() + (area.height() - frame.height()) / 2);
    preview_->setFocus();
}

MessageResult QtDesktop::messageBox(const std::string& text, const std::string& caption,
                                    MessageButtons buttons) {
    return iconMessageBox(text, caption, buttons, MessageIcon::None, true);
}

MessageResult QtDesktop::utf8MessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons) {
    return showBox(QString::fromUtf8(text), QString::fromUtf8(caption), buttons, MessageIcon::None, true);
}

MessageResult QtDesktop::iconMessageBox(const std::string& text, const std::string& caption,
                                        MessageButtons buttons, MessageIcon icon, bool owned) {
    return showBox(fromSjis(text), fromSjis(caption), buttons, icon, owned);
}

MessageResult QtDesktop::showBox(const QString& text, const QString& caption,
                                 MessageButtons buttons, MessageIcon icon, bool owned) {
    // An icon given by the caller wins; without one, a yes/no box gets the question mark.
    QMessageBox::Icon qicon = icon == MessageIcon::Error     ? QMessageBox::Critical
                              : icon == MessageIcon::Warning ? QMessageBox::Warning
                              : buttons == MessageButtons::YesNo ? QMessageBox::Question
                                                                 : QMessageBox::NoIcon;
    QMessageBox::StandardButtons qbuttons =
        buttons == MessageButtons::YesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok;
    // A box that is not owned, or that comes up before the main window is visible, gets no parent.
    QMessageBox box(qicon, caption, text, qbuttons,
                    owned && window_->isVisible() ? window_ : nullptr);
    // exec runs an event loop of its own, so window events can still reach the core while the box
    // is open.
    int r = box.exec();
    if (buttons == MessageButtons::Ok) return MessageResult::Ok;
    // Closing the box without an answer counts as No.
    return r == QMessageBox::Yes ? MessageResult::Yes : MessageResult::No;
}

std::string QtDesktop::fileDialog(const FileDialogRequest& r) { return chooseFile(r).path; }

// Cancelling returns a default-constructed answer with an empty path. Otherwise the answer holds
// the path and the zero-based index of the filter in use.
FileDialogAnswer QtDesktop::chooseFile(const FileDialogRequest& r) {
    QFileDialog dialog(window_, fromSjis(r.title));
    QStringList filters;
    for (const FileFilter& f : r.filters) filters << nameFilter(f);
    dialog.setNameFilters(filters);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    // An index out of range leaves the dialog's own choice of filter.
    if (r.filter >= 0 && r.filter < filters.size()) dialog.selectNameFilter(filters[r.filter]);
    if (!r.initialFolder.empty()) dialog.setDirectory(fromNative(r.initialFolder));
    // Names, sizes, types and dates side by side, at a size that shows them.
    dialog.setViewMode(QFileDialog::Detail);
    QSize size(880, 560);
    if (QScreen* screen = window_->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 9 / 10);
    dialog.resize(size);
    // Qt's own dialog: the name takes the room left, the other columns what they show.
    if (auto* tree = dialog.findChild<QTreeView*>()) {
        QHeaderView* header = tree->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        // Comes after the mode for all sections, which would otherwise overwrite it.
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
    if (r.save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.overwritePrompt);
        // Added only to a typed name that has no extension.
        dialog.setDefaultSuffix(QString::fromStdString(r.defaultExtension));
    } else {
        // A typed name is looked for as typed: no extension is added to it.
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
    }
    // Done after the folder is set, because a bare name is taken relative to the dialog's folder.
    if (!r.defaultName.empty()) dialog.selectFile(fromNative(r.defaultName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    FileDialogAnswer answer;
    answer.path = toNative(dialog.selectedFiles().front());
    // indexOf gives -1 when the filter is not in the list, for example when the request had none;
    // that becomes 0.
    answer.filter = std::max(0, int(filters.indexOf(dialog.selectedNameFilter())));
    return answer;
}

void QtDesktop::setWindowTitle(const std::string& sjisTitle) {
    window_->setWindowTitle(fromSjis(sjisTitle));
}

WindowRect QtDesktop::windowRect() const {
    // Inside the window manager's frame, whose size the program cannot know before the window
    // is framed: placeWindow gives back exactly this rectangle.
    // A maximised window gives the place it goes back to, where the next run opens it.
    QRect g = window_->isMaximized() && window_->normalGeometry().isValid() ? window_->normalGeometry()
                                                                             : window_->geometry();
    // The right and bottom edges are exclusive. QRect::right() would be one less: left 100 and
    // width 640 give 740 here, but 739 there. placeWindow subtracts the edges and gets 640 back.
    return {g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

bool QtDesktop::readWindowRect(WindowRect& out) const {
    // A minimised window has no meaningful rectangle here: keep the last one.
    if (!window_->isVisible() || window_->isMinimized()) return false;
    out = windowRect();
    return true;
}

void QtDesktop::clientSize(int& width, int& height) const {
    width = preview_->width();
    height = preview_->height();
}

void QtDesktop::setClientSize(int width, int height) {
    QSize outer = window_->size();
    // Changes the window by what the client area lacks, so the menu bar's share is kept: a 640 ×
    // 502 window with a 640 × 480 client, asked for 800 × 600, becomes 800 × 622.
    window_->resize(outer.width() + (width - preview_->width()),
                    outer.height() + (height - preview_->height()));
}

void QtDesktop::setMenu(const std::vector<MenuItem>& menu) {
    QMenuBar* bar = new QMenuBar(window_);
    addItems(*this, bar, menu, true);
    window_->setMenuBar(bar);  // deletes the previous menu bar
}

std::vector<WindowRect> QtDesktop::screenAreas() const {
    std::vector<WindowRect> areas;
    QList<QScreen*> screens = QGuiApplication::screens();
    QScreen* primary = QGuiApplication::primaryScreen();
    // The primary screen is moved to the front, and removed first so that it is not listed twice.
    if (primary) screens.removeAll(primary), screens.prepend(primary);
    for (QScreen* s : screens) {
        // Leaves out the room that panels and taskbars reserve.
        const QRect a = s->availableGeometry();
        areas.push_back({a.left(), a.top(), a.left() + a.width(), a.top() + a.height()});
    }
    return areas;
}

// An empty or inverted rectangle still gives a window of at least 1 × 1.
void QtDesktop::placeWindow(const WindowRect& r) {
    // Without the frame, as windowRect reads it: the window manager puts its frame around.
    window_->setGeometry(r.left, r.top, std::max(1, r.right - r.left), std::max(1, r.bottom - r.top));
}

// The result is dropped: a list that cannot be written does not concern the caller.
void QtDesktop::addRecentFile(const std::string& path) { addToRecentlyUsed(fromNative(path)); }

void QtDesktop::activateWindow() {
    window_->raise();
    window_->activateWindow();
}

// While grabbed, the preview also gets moves and releases from outside its area, so a drag can
// leave the window. It lasts until releaseMouse.
void QtDesktop::captureMouse() { preview_->grabMouse(); }
void QtDesktop::releaseMouse() { preview_->releaseMouse(); }

void QtDesktop::closeWindow() { deliver(simpleEvent(EventType::Close)); }

// Only hides the window; the widgets live until the destructor, so pointers to them stay valid.
void QtDesktop::destroyWindow() {
    if (beforeDestroy) beforeDestroy();
    window_->hide();
}

void QtDesktop::openUrl(const std::string& address) {
    QDesktopServices::openUrl(QUrl(QString::fromStdString(address)));
}

// Milliseconds with a fraction, counted from the start of clock_ in the constructor and not from
// the time of day.
double QtDesktop::nowMs() const { return double(clock_.nsecsElapsed()) / 1e6; }

void QtDesktop::sleepMs(int ms) { QThread::msleep(ulong(ms)); }

// With wait set it sleeps until an event arrives, otherwise it handles what is pending and
// returns.
bool QtDesktop::dispatchEvents(bool wait) {
    QCoreApplication::processEvents(wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents);
    return false;
}

// ---- the device

QtDevice::QtDevice(QtDesktop& desktop) : desktop_(desktop) { connectPreview(desktop.preview()); }

// Tries a throwaway context on an offscreen surface, so no window has to be shown. On failure
// maxSamples_ keeps its value, which is 0 at first and means no multisampling.
uint32_t QtDevice::probe() {
    QOpenGLContext context;
    context.setFormat(QSurfaceFormat::defaultFormat());
    if (!context.create()) return kErrNoUsableDevice;
    QSurfaceFormat got = context.format();
    // Pairs compare the major number first, so 4.0 passes and 3.2 does not.
    if (got.version() < qMakePair(3, 3)) return kErrNoUsableDevice;
    QOffscreenSurface surface;
    surface.setFormat(got);
    surface.create();
    if (!context.makeCurrent(&surface)) return kErrNoUsableDevice;
    int samples = 0;
    context.functions()->glGetIntegerv(GL_MAX_SAMPLES, &samples);
    maxSamples_ = samples;
    context.doneCurrent();
    return 0;
}

void QtDevice::connectPreview(PreviewWidget* w) {
    // The callbacks are read when the widget initialises or paints, not here, so a drawer may set
    // them after the connection is made.
    w->onInitialise = [this, w] {
        if (contextCreated) contextCreated(*w);
    };
    w->onPaint = [this, w] {
        // The widget can still be asked to paint after release, when the drawer's objects are
        // gone.
        if (released_) return;
        if (drawFrame) {
            drawFrame(*w);
            return;
        }
        QOpenGLFunctions* f = w->context()->functions();
        f->glClearColor(0, 0, 0, 1);
        f->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    };
}

// At most 4 samples are asked for: a limit of 8 gives 4, a limit of 2 gives 2, and 1 or 0 turns
// multisampling off. The size arguments are ignored, and with the same count and a valid context
// nothing is rebuilt.
uint32_t QtDevice::reset(int, int, bool multisample) {
    // The widget follows its size by itself; multisampling and a lost context need a new
    // surface.
    const int want = multisample && maxSamples_ > 1 ? std::min(4, maxSamples_) : 0;
    if (want != samples_ || lost_) {
        lost_ = false;
        // Must come before recreatePreview, which deletes the old widget: the drawer makes that
        // widget's context current to free its objects.
        if (contextLost) contextLost();
        samples_ = want;
        connectPreview(desktop_.recreatePreview(want));
    }
    return 0;
}

// Only schedules a paint; the drawing happens when Qt's events are next processed.
void QtDevice::renderFrame() { desktop_.preview()->update(); }

bool QtDevice::present() {
    // OpenGL reports a reset (a lost device) through the context, which is then invalid.
    QOpenGLContext* context = desktop_.preview()->context();
    // Stays set until reset clears it, so later calls also return false.
    if (context && !context->isValid()) lost_ = true;
    return !lost_;
}

void QtDevice::release() {
    if (contextLost) contextLost();
    released_ = true;
}

void QtDevice::backBufferSize(int& width, int& height) const {
    const PreviewWidget* w = desktop_.preview();
    const qreal ratio = w->devicePixelRatioF();
    width = int(w->width() * ratio);
    height = int(w->height() * ratio);
}

}  // namespace zt
