// kovax: the terminal emulator, one process per session.
#include "shell/CommandLine.h"
#include "shell/MainWindow.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("kovax");
    app.setOrganizationName("Lanvista");
    std::vector<std::string> words(argv + 1, argv + argc);
    lv::MainWindow window(lv::ParseCommandLine(words));
    if (!window.created()) return 0;
    // Without a window manager there is nobody to maximise the window: start it at the
    // screen's size so the terminal is not a 200 x 100 corner.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
