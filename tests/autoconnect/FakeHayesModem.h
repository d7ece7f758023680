// Peers on the far end of a pty for the connection tests: a small Hayes
// modem (AT commands, dial results per number, "+++" escape) whose line,
// once connected, leads to a scripted host; or the scripted host alone.
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <functional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace lv::test {

class FakeLineEnd : public QObject {
public:
    // A host: gets each line (without its CR) and answers.
    using Host = std::function<std::string(const std::string& line)>;

    // modem false: the host answers from the start.
    FakeLineEnd(const std::string& path, bool modem) : m_commandMode(modem), m_modem(modem) {
        m_fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        ::tcgetattr(m_fd, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_fd, TCSANOW, &tio);
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    }
    ~FakeLineEnd() override {
        delete m_notifier;
        if (m_fd >= 0) ::close(m_fd);
    }
    bool ok() const { return m_fd >= 0; }

    // The modem's result for a dialled number: "CONNECT 9600", "BUSY",
    // "NO DIALTONE", or "" for no answer at all.
    std::function<std::string(const std::string& number)> dialResult = [](const std::string&) {
        return std::string("CONNECT");
    };
    Host host = [](const std::string&) { return std::string(); };

    std::vector<std::string> dialled;    // numbers, with the T/P and prefix
    std::vector<std::string> commands;   // every AT command line
    std::vector<std::string> hostLines;  // every line the host got
    int escapes = 0;
    // A modem that answers late: the dial result comes this long after ATD.
    // Any byte before then stops the dial ("NO CARRIER"), as on a real modem.
    int answerDelayMs = 0;
    int cancelledDials = 0;
    int connects = 0;
    bool dialPending() const { return m_pending != nullptr; }

private:
    void Write(const std::string& s) {
        std::size_t done = 0;
        while (done < s.size()) {
            const ssize_t n = ::write(m_fd, s.data() + done, s.size() - done);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN)
                return;
        }
    }
    void OnReadable() {
        char buf[512];
        const ssize_t n = ::read(m_fd, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t i = 0; i < n; ++i) Take(buf[i]);
    }
    void Take(char c) {
        if (c == 0x11 || c == 0x13) return;  // the session's XON/XOFF
        if (m_pending) {
            delete m_pending;
            m_pending = nullptr;
            ++cancelledDials;
            Write("\r\nNO CARRIER\r\n");
            return;
        }
        if (m_modem && c == '+') {
            if (++m_plus == 3) {
                m_plus = 0;
                ++escapes;
                m_commandMode = true;
                m_line.clear();
                Write("\r\nOK\r\n");
            }
            return;
        }
        m_plus = 0;
        if (c == '\n') return;
        if (c != '\r') {
            m_line += c;
            return;
        }
        const std::string line = m_line;
        m_line.clear();
        if (!m_commandMode) {
            hostLines.push_back(line);
            Write(host(line));
            return;
        }
        Command(line);
    }
    void Command(const std::string& line) {
        if (line.empty()) return;
        commands.push_back(line);
        if (line.rfind("ATD", 0) == 0) {
            dialled.push_back(line.substr(3));
            const std::string result = dialResult(line.substr(4));
            if (result.empty()) return;
            if (answerDelayMs > 0) {
                m_pending = new QTimer(this);
                m_pending->setSingleShot(true);
                connect(m_pending, &QTimer::timeout, this, [this, result] {
                    m_pending->deleteLater();
                    m_pending = nullptr;
                    Answer(result);
                });
                m_pending->start(answerDelayMs);
                return;
            }
            Answer(result);
            return;
        }
        if (line.rfind("AT", 0) == 0)
            Write("\r\nOK\r\n");
        else
            Write("\r\nERROR\r\n");
    }

    void Answer(const std::string& result) {
        Write("\r\n" + result + "\r\n");
        if (result.rfind("CONNECT", 0) == 0) {
            m_commandMode = false;
            ++connects;
        }
    }

    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_pending = nullptr;
    bool m_commandMode;
    bool m_modem;
    int m_plus = 0;
    std::string m_line;
};

// A login host: a prompt for every empty line, then user name and password.
inline FakeLineEnd::Host LoginHost(const std::string& user, const std::string& password) {
    return [user, password, state = 0](const std::string& line) mutable -> std::string {
        if (state == 2) return "$ ";
        if (state == 1) {
            state = line == password ? 2 : 0;
            return state == 2 ? "\r\nWelcome\r\n$ " : "\r\nLogin incorrect\r\nlogin: ";
        }
        if (line.empty()) return "\r\nlogin: ";
        if (line == user) {
            state = 1;
            return "\r\nPassword:";
        }
        return "\r\nlogin: ";
    };
}

}  // namespace lv::test
