// Offscreen rendering for kovax-cli.
#include "display/ui/ScreenImage.h"

#include "display/ui/TerminalPainter.h"
#include "terminal/Terminal.h"

#include <QGuiApplication>
#include <QImage>

#include <memory>

namespace lv {

// Renders the terminal into an image and writes it as a PNG, creating a Qt application for the
// duration of the call if none exists.
bool SaveScreenPng(Terminal& terminal, const std::string& path, std::string& error) {
    // Declared first so that it is destroyed last, after the fonts and the image that rely on it.
    std::unique_ptr<QGuiApplication> app;
    if (!QCoreApplication::instance()) {
        // Fonts need a GUI application; a picture needs no display.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // QGuiApplication keeps a reference to argc and argv, which must outlive it.
        static int argc = 1;
        static char name[] = "kovax-cli";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QGuiApplication>(argc, argv);
    }
    TerminalFonts fonts;
    QImage image = RenderScreenImage(terminal, fonts, true, terminal.TakeFigures());
    if (!image.save(QString::fromStdString(path), "PNG")) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace lv
