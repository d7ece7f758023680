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

#include <string>

namespace lv::test {

class FtpServerProcess {
public:
    FtpServerProcess(const QString& root, const QString& user, const QString& password) {
        // The system interpreter holds the server library.
        m_process.setProgram(QFile::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3");
        m_process.setArguments({QStringLiteral(LANVISTA_SOURCE_DIR) + "/tests/ftp/ftp_server.py", root, user, password});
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
    std::string address() const { return "127.0.0.1:" + std::to_string(m_port); }

private:
    QProcess m_process;
    quint16 m_port = 0;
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
