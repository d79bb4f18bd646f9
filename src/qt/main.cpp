// ztpconverter: the converter's window. `ztpconverter [FILE]` opens FILE at start-up;
// `--help` and `--version` print and exit.
//
// Options for automated tests only:
//   --test-geometry PATH   once the fade-in has finished, write "x y width height" of the
//                          client area in screen pixels to PATH, and on a second line
//                          "model NAME FACES" for slot 0's record ("model - 0" without one);
//                          again as the window closes, to PATH.closed
//   --test-quit-after MS   close the window (as its close button does) after MS milliseconds
#include <QApplication>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QTimer>
#include <QUrl>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qt/preview_drawing.h"
#include "qt/qt_desktop.h"
#include "app/application.h"

namespace {

struct Options {
    QString file;
    QString geometryPath;
    int quitAfterMs = -1;
};

Options parseOptions(const QStringList& args) {
    Options o;
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--test-geometry" && i + 1 < args.size())
            o.geometryPath = args[++i];
        else if (a == "--test-quit-after" && i + 1 < args.size())
            o.quitAfterMs = args[++i].toInt();
        else if (o.file.isEmpty() && !a.startsWith("--"))
            o.file = a;
    }
    return o;
}

void writeGeometry(zt::Application& app, zt::QtDesktop& desktop, const QString& path) {
    QWidget* w = desktop.preview();
    QPoint origin = w->mapToGlobal(QPoint(0, 0));
    const zt::Model3* model = app.lib.table.model(0);
    if (std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "w")) {
        std::fprintf(f, "%d %d %d %d\n", origin.x(), origin.y(), w->width(), w->height());
        std::fprintf(f, "model %s %d\n", model ? model->fileName.c_str() : "-",
                     model ? int(model->faceCount) : 0);
        std::fclose(f);
    }
}

}  // namespace

void printHelp() {
    std::printf(
        "使い方: ztpconverter [ファイル]\n"
        "  ポリゴンモデルを表示し、ZTP・LWO・MX・X に変換するウィンドウを開きます。\n"
        "  ファイルを指定すると、起動時に読み込みます。\n"
        "\n"
        "  --help     この説明を表示して終了します\n"
        "  --version  バージョンを表示して終了します\n"
        "\n"
        "操作: 右ドラッグで回転、中ドラッグで移動、ホイールで拡大・縮小、F でモデル全体を表示、\n"
        "Enter で最初のカメラ、Space でモーションの再生・停止、[ ] でモーションの切り替え、\n"
        "Ctrl+O で読み込み、Ctrl+Q で終了、Esc ですぐに閉じます。\n");
}

// True for a folder that exists.
bool isFolder(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

// True when Qt has somewhere to show the window.
bool displayAvailable() {
    auto set = [](const char* name) {
        const char* v = std::getenv(name);
        return v && v[0];
    };
    return set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM");
}

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("ztpconverter " ZT_VERSION_TEXT " (ZTP %d)\n", zt::kZtpVersion);
            return 0;
        }
    }
    if (!displayAvailable()) {
        std::fprintf(stderr,
                     "ztpconverter: 画面（DISPLAY / WAYLAND_DISPLAY）がありません。\n"
                     "仮想画面で動かすには: xvfb-run -a -s \"-screen 0 1280x1024x24\" "
                     "ztpconverter [FILE]\n");
        return 1;
    }
    QSurfaceFormat format;
    format.setRenderableType(QSurfaceFormat::OpenGL);
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    QSurfaceFormat::setDefaultFormat(format);
    // Textures outlive a new client area (the anti-aliasing switch makes a new context).
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication qapp(argc, argv);
    // The dialogs' own buttons and labels in Japanese, as every other text of the program.
    QTranslator qtTexts;
    if (zt::textLanguageFromEnvironment() == zt::TextLanguage::English) {
        // Qt's own texts are English already.
    } else if (qtTexts.load(QLocale(QLocale::Japanese, QLocale::Japan), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        qapp.installTranslator(&qtTexts);
    else
        std::fprintf(stderr, "ztpconverter: Qt の日本語訳（qt6-translations-l10n）が見つかりません。\n");
    const Options options = parseOptions(QCoreApplication::arguments());
    // Named before start-up moves the current directory to the data folder.
    const std::string file =
        options.file.isEmpty() ? std::string()
                               : QFile::encodeName(QFileInfo(options.file).absoluteFilePath())
                                     .toStdString();

    zt::QtDesktop desktop;
    zt::QtDevice device(desktop);
    zt::Application app(desktop, &device);
    zt::PreviewDrawing drawing(app, device);
    app.converter.webPageAddress =
        QUrl::fromLocalFile(QFileInfo::exists(ZT_INSTALLED_README) ? ZT_INSTALLED_README
                                                                  : ZT_SOURCE_README)
            .toString()
            .toStdString();
    const uint32_t deviceError = device.probe();
    desktop.showCentred();
    desktop.attach(&app);
    if (!zt::startConverter(app, deviceError,
                            zt::perUserDataFolder(std::getenv("XDG_DATA_HOME"),
                                                  std::getenv("HOME"))))
        return -1;
    // Started from the menu (no data folder beside it): the first dialogs begin in the installed
    // samples, while the settings stay in the per-user folder.
    if (app.paths.perUser && app.converter.lastOpenFolder.empty() && isFolder(ZT_SAMPLE_FOLDER))
        app.converter.lastOpenFolder = ZT_SAMPLE_FOLDER;
    if (!file.empty()) zt::openNamedModelFile(app, file);

    if (!options.geometryPath.isEmpty()) {
        // The fade takes 34 steps (about 0.57 s); report once it is surely over.
        QTimer::singleShot(1500, [&] { writeGeometry(app, desktop, options.geometryPath); });
        desktop.beforeDestroy = [&] { writeGeometry(app, desktop, options.geometryPath + ".closed"); };
    }
    if (options.quitAfterMs >= 0)
        QTimer::singleShot(options.quitAfterMs, [&] { desktop.window().close(); });

    zt::runMainLoop(app);
    return 0;
}
