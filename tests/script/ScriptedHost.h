// The host end of a pty line for script tests: it sends a prompt and, each
// time the answer it expects has come, its next reply.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <fcntl.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace lv::test {

// Runs from the event loop, as the session's waits do.
class ScriptedHost final : public QObject {
public:
    struct Turn {
        std::string expect;
        std::string reply;
    };

    ScriptedHost(const std::string& path, std::vector<Turn> turns) : m_turns(std::move(turns)) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReady(); });
    }
    ~ScriptedHost() override {
        delete m_notifier;
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }
    void Send(const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
            if (n > 0) done += static_cast<std::size_t>(n);
        }
    }
    std::string transcript;  // everything the session sent
    std::size_t turnsDone() const { return m_next; }

private:
    void OnReady() {
        char buf[512];
        ssize_t n;
        while ((n = ::read(m_fd, buf, sizeof buf)) > 0) {
            transcript.append(buf, static_cast<std::size_t>(n));
            m_unread.append(buf, static_cast<std::size_t>(n));
        }
        while (m_next < m_turns.size()) {
            const std::size_t at = m_unread.find(m_turns[m_next].expect);
            if (at == std::string::npos) break;
            m_unread.erase(0, at + m_turns[m_next].expect.size());
            Send(m_turns[m_next++].reply);
        }
    }

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::vector<Turn> m_turns;
    std::size_t m_next = 0;
    std::string m_unread;
};

}  // namespace lv::test
