// Helpers for tests that run a real Session: a window that records what it
// was asked, a terminal that records its bytes, and a socat pty pair.
#pragma once

#include "session/Session.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTest>
#include <QTcpSocket>
#include <QTcpServer>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace lv::test {

// Gives session tests a scripted user, a recording screen and two kinds of host end. RecordingUi
// and StringTerminal are handed to a Session by pointer and record its calls in public fields,
// which the test reads afterwards. PtyPair and TelnetdHost each run socat as a child process and
// stop it in their destructors. Construct or start them and check ok() or Start's result before a
// session opens the line or port. PtyPair waits through QTest::qWait, so a session in the same
// thread keeps handling its events meanwhile.
class RecordingUi final : public NullSessionUi {
public:
    struct Box {
        std::string title;
        std::string text;
    };
    std::vector<int> ids;
    std::vector<Box> boxes;
    std::vector<std::string> questions;
    // The reply AskYesNo gives; set it to false to play a user who picks No.
    bool answer = true;
    std::vector<std::string> connecting;  // texts shown in the connecting window
    int connectingClosed = 0;
    int onlineChanges = 0;
    int ended = 0;
    std::vector<int> serverSessionsShown;
    int serverSessionsEnded = 0;
    std::function<void()> keepAlive;  // runs inside long batches, as a window pump does

    void ShowStringMessage(MessageId id) override { ids.push_back(static_cast<int>(id)); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon) override {
        boxes.push_back({title, text});
    }
    bool AskYesNo(const std::string& title, const std::string& text) override {
        questions.push_back(title + ": " + text);
        return answer;
    }
    void ShowConnectingWindow(const std::string& text) override { connecting.push_back(text); }
    void CloseConnectingWindow() override { ++connectingClosed; }
    void OnlineStateChanged() override { ++onlineChanges; }
    void EndProgram() override { ++ended; }
    void ServerSessionShown(int n) override { serverSessionsShown.push_back(n); }
    void ServerSessionsEnded() override { ++serverSessionsEnded; }
    void KeepAlive() override {
        // Calling an empty std::function throws, so tests that set no hook need this check.
        if (keepAlive) keepAlive();
    }
    // Compares the whole text of a box and ignores its title. Messages shown by id land in ids and
    // are not found here.
    bool Told(const std::string& text) const {
        for (const Box& b : boxes)
            if (b.text == text) return true;
        return false;
    }
};

class StringTerminal final : public SessionTerminal {
public:
    std::string bytes;
    int erased = 0;
    void InterpretByte(uint8_t b) override { bytes += static_cast<char>(b); }
    // Drops what was recorded so far, so bytes then holds just the output after the last erase,
    // while erased keeps counting.
    void EraseScreen() override {
        ++erased;
        bytes.clear();
    }
};

// A pty pair: the session opens line(), the test plays the host on host().
class PtyPair {
public:
    // Waits up to five seconds for socat to create both links. A failure is not reported here, so
    // the caller has to ask ok().
    PtyPair() {
        m_socat.setProgram("socat");
        // link= gives each pty a known path in the temporary directory, and rawer keeps the tty
        // layer from echoing or translating bytes.
        m_socat.setArguments({"-d", QString::fromStdString("PTY,link=" + line() + ",rawer"),
                              QString::fromStdString("PTY,link=" + hostPath() + ",rawer")});
        m_socat.start();
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && !(std::filesystem::exists(line()) && std::filesystem::exists(hostPath())))
            QTest::qWait(10);
    }
    ~PtyPair() {
        CloseHost();
        m_socat.terminate();
        m_socat.waitForFinished(2000);
    }
    bool ok() const { return std::filesystem::exists(line()) && std::filesystem::exists(hostPath()); }
    std::string line() const { return m_dir.file("com1"); }
    std::string hostPath() const { return m_dir.file("host"); }

    bool OpenHost() {
        // O_NOCTTY keeps the pty from becoming the test's controlling terminal. O_NONBLOCK makes
        // read and write return at once, which lets Send and Receive run the event loop between
        // attempts.
        m_host = ::open(hostPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_host < 0) return false;
        termios tio{};
        ::tcgetattr(m_host, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_host, TCSANOW, &tio);
        return true;
    }
    void CloseHost() {
        // Setting m_host back to -1 makes a second call harmless, as when the destructor follows a
        // close made by the test.
        if (m_host >= 0) ::close(m_host);
        m_host = -1;
    }
    // Needs a successful OpenHost first. A write may take just part of the data, so done marks
    // where the next one goes on; when the pty is full, a short wait lets the session read.
    void Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(m_host, bytes.data() + done, bytes.size() - done);
            if (n > 0)
                done += static_cast<size_t>(n);
            else
                QTest::qWait(1);
        }
    }
    // Everything the session sent, collected for up to ms or until want bytes.
    std::string Receive(int ms, size_t want = SIZE_MAX) {
        std::string got;
        QElapsedTimer t;
        t.start();
        char buf[4096];
        // want is checked between reads, so the result can be longer: with want 3 and ten bytes
        // waiting, all ten come back.
        while (t.elapsed() < ms && got.size() < want) {
            const ssize_t n = ::read(m_host, buf, sizeof buf);
            if (n > 0)
                got.append(buf, static_cast<size_t>(n));
            else
                QTest::qWait(5);
        }
        return got;
    }

private:
    // Declared before m_socat and so destroyed after it: the directory holding the links outlives
    // the process using them.
    TempDir m_dir;
    QProcess m_socat;
    int m_host = -1;
};

// A real telnet server: inetutils telnetd behind socat on a free port of
// 127.0.0.1, running the host program (a shell script body) given to Start.
class TelnetdHost {
public:
    static bool Available() { return std::filesystem::exists("/usr/sbin/telnetd"); }

    // False when the server does not come up within three seconds.
    bool Start(const TempDir& dir, const std::string& hostScript) {
        // Both scripts stay in dir and are run again for each connection, so dir must outlive the
        // server.
        const std::string program = dir.file("host.sh");
        WriteExecutable(program, "#!/bin/sh\n" + hostScript);
        const std::string launcher = dir.file("launch.sh");
        WriteExecutable(launcher, "#!/bin/sh\nexec /usr/sbin/telnetd -h -E " + program + "\n");
        // Port 0 lets the system pick a free port; the probe is closed so that socat can bind the
        // same number.
        QTcpServer probe;
        if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
        m_port = probe.serverPort();
        probe.close();
        // fork serves each connection in its own child, so the check below does not use up the
        // listener. nofork has the launcher replace that child, which gives telnetd the socket
        // itself.
        m_socat.start("socat", {QString("TCP-LISTEN:%1,bind=127.0.0.1,reuseaddr,fork").arg(m_port),
                                QString::fromStdString("EXEC:" + launcher + ",nofork")});
        if (!m_socat.waitForStarted(3000)) return false;
        QTcpSocket check;
        QElapsedTimer t;
        t.start();
        // A started process is not yet a listening one, so the connection is tried again until it
        // succeeds or three seconds pass.
        while (t.elapsed() < 3000) {
            check.connectToHost("127.0.0.1", m_port);
            if (check.waitForConnected(200)) break;
            QTest::qWait(20);
        }
        const bool up = check.state() == QAbstractSocket::ConnectedState;
        check.abort();
        return up;
    }
    void Stop() {
        if (m_socat.state() == QProcess::NotRunning) return;
        m_socat.terminate();
        m_socat.waitForFinished(2000);
    }
    ~TelnetdHost() { Stop(); }

    quint16 port() const { return m_port; }

private:
    static void WriteExecutable(const std::string& path, const std::string& text) {
        // The temporary stream closes at the end of this statement; the script is complete, and no
        // longer open for writing, before anything executes it.
        std::ofstream(path) << text;
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }

    QProcess m_socat;
    quint16 m_port = 0;
};

}  // namespace lv::test
