// mendora: the print server started by kovax. Hosts print on a session's
// printer through the print port; "--any-host" takes print connections from
// any address, not only from the hosts the sessions are connected to.
#include "printserver/ServerWindow.h"

#include <QApplication>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// A window needs a display; offscreen counts as none.
bool DisplayAvailable() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return std::strcmp(platform, "offscreen") != 0 && std::strcmp(platform, "minimal") != 0;
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

int main(int argc, char** argv) {
    bool anyHost = false;
    if (const char* env = std::getenv("KOVAX_PRINT_ANY_HOST"); env && std::strcmp(env, "1") == 0) anyHost = true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--any-host") == 0) {
            anyHost = true;
        } else if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::puts("usage: mendora [--any-host]");
            return 0;
        } else {
            std::fprintf(stderr, "mendora: unknown option %s\nusage: mendora [--any-host]\n", argv[i]);
            return 2;
        }
    }
    std::signal(SIGPIPE, SIG_IGN);
    const bool window = DisplayAvailable();
    std::unique_ptr<QCoreApplication> app;
    if (window)
        app = std::make_unique<QApplication>(argc, argv);
    else
        app = std::make_unique<QCoreApplication>(argc, argv);
    QCoreApplication::setApplicationName("mendora");
    if (window) static_cast<QApplication*>(app.get())->setQuitOnLastWindowClosed(false);
    lv::ServerRuntime server(anyHost, window);
    int status = 0;
    if (!server.Start(&status)) return status;
    status = app->exec();
    server.Stop();
    return status;
}
