// A terminal server on the far end of a pty: the key switch "~s" brings its
// prompt "Local> ", a line "RESUME n" its response "[session n resumed]".
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace lv::test {

// Plays the far end of a pty. The notifier fires when bytes arrive, OnReadable drains them into a
// log and a parse buffer, and answers go straight back through Write. Either answer flag can be
// cleared between exchanges to make the server silent at that step. A Qt event loop has to run
// while an answer is awaited, since reading starts from the notifier.
class FakeTerminalServer : public QObject {
public:
    explicit FakeTerminalServer(const std::string& path) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    }
    ~FakeTerminalServer() override {
        // The notifier watches this descriptor, so it goes before the descriptor is closed.
        delete m_notifier;
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void Write(const std::string& s) { (void)!::write(m_fd, s.data(), s.size()); }

    bool answersKey = true, answersResume = true;
    std::string received;  // everything the session sent

private:
    void OnReadable() {
        char buf[512];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            received.append(buf, static_cast<size_t>(n));
            m_pending.append(buf, static_cast<size_t>(n));
        }
        size_t at;
        if ((at = m_pending.find("~s")) != std::string::npos) {
            // Dropping the key and what came before it leaves a following "RESUME n" at position
            // 0, where the prefix check below looks for it.
            m_pending.erase(0, at + 2);
            if (answersKey) Write("\r\nLocal> ");
        }
        // A command split over two reads stays in m_pending until its CR arrives.
        if ((at = m_pending.find('\r')) != std::string::npos) {
            const std::string line = m_pending.substr(0, at);
            m_pending.erase(0, at + 1);
            if (line.rfind("RESUME ", 0) == 0 && answersResume)
                Write("\r\n[session " + line.substr(7) + " resumed]\r\n");
        }
    }
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::string m_pending;
};
}  // namespace lv::test
