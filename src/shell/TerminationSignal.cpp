/*
 * Turns SIGTERM into a callback on the Qt event loop: the handler writes a byte to a pipe, and a
 * socket notifier drains it and calls onSignal.
 */
#include "shell/TerminationSignal.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>

namespace lv {

namespace {
int g_pipe[2] = {-1, -1};

extern "C" void OnTerminate(int) {
    // write may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const char byte = 't';
    (void)!::write(g_pipe[1], &byte, 1);
    errno = saved;
}
}  // namespace

TerminationSignal::TerminationSignal(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    // Non-blocking, so the handler cannot hang on a full pipe and the drain loop ends when it is
    // empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char buf[16];
        while (::read(g_pipe[0], buf, sizeof buf) > 0) {
        }
        if (m_onSignal) m_onSignal();
    });
    struct sigaction action {};
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

TerminationSignal::~TerminationSignal() { ::signal(SIGTERM, SIG_DFL); }

}  // namespace lv
