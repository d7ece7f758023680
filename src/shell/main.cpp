// kovax: the terminal emulator, one process per session.
#include "shell/CommandLine.h"
#include "shell/MainWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setApplicationName("kovax");
    app.setOrganizationName("Lanvista");
    std::vector<std::string> words(argv + 1, argv + argc);
    lv::MainWindow window(lv::ParseCommandLine(words));
    if (!window.created()) return 0;
    window.showMaximized();
    return app.exec();
}
