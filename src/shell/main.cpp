// kovax: the terminal emulator, one process per session.
#include "shell/CommandLine.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SessionRegistryLink.h"
#include "shell/TerminationSignal.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("kovax");
    app.setOrganizationName("Lanvista");
    std::vector<std::string> words(argv + 1, argv + argc);
    lv::MainWindow window(lv::ParseCommandLine(words));
    if (!window.created()) return 0;
    lv::TerminationSignal terminate([&window] { window.sessionLink()->CloseWhenNotWaiting(); });
    // Without a window manager nothing maximises the window: give it the screen.
    if (QScreen* screen = app.primaryScreen()) window.setGeometry(screen->availableGeometry());
    window.showMaximized();
    return app.exec();
}
