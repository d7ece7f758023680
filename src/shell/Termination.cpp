// SIGTERM to a close of the window, through a pipe the event loop watches.
#include "shell/Termination.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace lv {
namespace {

int g_wakeFd = -1;  // the write end; a signal handler may only write

void OnSignal(int) {
    const char byte = 1;
    if (g_wakeFd >= 0) (void)!::write(g_wakeFd, &byte, 1);
}

}  // namespace

void CloseOnTermination(QWidget* window) {
    static int fds[2] = {-1, -1};
    static QSocketNotifier* notifier = nullptr;
    static QPointer<QWidget> target;
    target = window;
    if (!notifier) {
        if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
        g_wakeFd = fds[1];
        notifier = new QSocketNotifier(fds[0], QSocketNotifier::Read);
        QObject::connect(notifier, &QSocketNotifier::activated, [] {
            char drain[64];
            while (::read(fds[0], drain, sizeof drain) > 0) {
            }
            if (target) target->close();
        });
        struct sigaction action {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &action, nullptr);
    }
}

}  // namespace lv
