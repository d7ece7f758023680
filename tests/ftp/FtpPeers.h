// Peers for the FTP tests: a real server started on 127.0.0.1 and stopped
// with the test, and a one-shot fake server that says what it is told.
#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <functional>
#include <utility>
#include <string>

namespace lv::test {

class FtpServerProcess {
public:
    // host: the address to listen on; extra: "refuse-active".
    FtpServerProcess(const QString& root, const QString& user, const QString& password,
                     const QString& host = "127.0.0.1", const QStringList& extra = {})
        : m_host(host.toStdString()) {
        // The system interpreter holds the server library.
        m_process.setProgram(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3");
        m_process.setArguments(
            QStringList{QStringLiteral(LANVISTA_SOURCE_DIR) + "/tests/ftp/ftp_server.py", root, user, password, host} +
            extra);
        m_process.start();
        if (!m_process.waitForStarted(5000)) return;
        for (int i = 0; i < 100 && !m_process.canReadLine(); ++i) m_process.waitForReadyRead(100);
        m_port = static_cast<quint16>(m_process.readLine().trimmed().toUInt());
    }
    ~FtpServerProcess() {
        m_process.kill();
        m_process.waitForFinished(3000);
    }
    quint16 port() const { return m_port; }
    std::string address() const {
        bool v6 = m_host.find(':') != std::string::npos;
        return (v6 ? "[" + m_host + "]" : m_host) + ":" + std::to_string(m_port);
    }

private:
    std::string m_host;
    QProcess m_process;
    quint16 m_port = 0;
};

// Whether this machine has an IPv6 loopback to test on.
inline bool HaveIpv6Loopback() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHostIPv6, 0);
}

// A server that follows a script: each command line goes to onCommand,
// which answers through Reply. It can offer a passive data port and keeps
// what it heard.
class ScriptedFtpServer : public QObject {
public:
    std::function<void(const QByteArray& verb, const QByteArray& argument)> onCommand;
    QByteArray heard;  // every command line, "\n" after each
    QTcpSocket* control = nullptr;
    QTcpSocket* data = nullptr;
    int connections = 0;

    ScriptedFtpServer() {
        m_server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&m_server, &QTcpServer::newConnection, this, [this] {
            control = m_server.nextPendingConnection();
            ++connections;
            QObject::connect(control, &QTcpSocket::readyRead, this, [this, socket = control] {
                while (socket->canReadLine()) {
                    QByteArray line = socket->readLine().trimmed();
                    heard += line + "\n";
                    const qsizetype blank = line.indexOf(' ');
                    QByteArray verb = blank < 0 ? line : line.left(blank);
                    if (onCommand && socket == control) onCommand(verb, blank < 0 ? QByteArray() : line.mid(blank + 1));
                }
            });
            if (greet) Reply("220 scripted");
        });
        QObject::connect(&m_passive, &QTcpServer::newConnection, this, [this] {
            data = m_passive.nextPendingConnection();
            if (m_whenData) std::exchange(m_whenData, nullptr)();
        });
    }
    bool greet = true;
    // Runs then now if the passive data connection is there, else when it comes.
    void WhenData(std::function<void()> then) {
        if (data)
            then();
        else
            m_whenData = std::move(then);
    }
    quint16 port() const { return m_server.serverPort(); }
    std::string address() const { return "127.0.0.1:" + std::to_string(port()); }
    void Reply(const QByteArray& line) {
        if (control) control->write(line + "\r\n");
    }
    // "227 ..." for a fresh passive listener.
    void OfferPassive() {
        m_passive.close();
        data = nullptr;
        m_passive.listen(QHostAddress::LocalHost, 0);
        quint16 p = m_passive.serverPort();
        Reply("227 Entering Passive Mode (127,0,0,1," + QByteArray::number(p >> 8) + "," +
              QByteArray::number(p & 0xFF) + ")");
    }
    // Answers the login and the first listing of an empty folder.
    bool LoginAndList(const QByteArray& verb) {
        if (verb == "USER")
            Reply("230 in");
        else if (verb == "FEAT")
            Reply("500 no");
        else if (verb == "PWD")
            Reply("257 \"/\"");
        else if (verb == "TYPE")
            Reply("200 ok");
        else if (verb == "PASV")
            OfferPassive();
        else if (verb == "LIST") {
            Reply("150 here");
            WhenData([this] {
                data->disconnectFromHost();
                Reply("226 done");
            });
        } else if (verb == "QUIT")
            Reply("221 bye");
        else
            return false;
        return true;
    }

private:
    QTcpServer m_server;
    QTcpServer m_passive;
    std::function<void()> m_whenData;
};

// Waits, serving events, until done() holds or about ten seconds pass.
// Unlike QTest::qWaitFor it never sleeps between turns, so zero-time
// timers run at full speed.
template <typename Done>
bool WaitFor(Done done, int ms = 10000) {
    QElapsedTimer clock;
    clock.start();
    QTimer wake;
    wake.start(5);
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace lv::test
