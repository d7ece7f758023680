// Real processes for the print-server tests: a telnet host on 127.0.0.1
// that the sessions connect to, kovax-cli sessions printing into files or a
// FIFO, mendora as the sessions start it, and a view of the shared blocks.
// Each test has its own runtime folder and print port.
#pragma once

#include "shared/PrnServerBlock.h"
#include "shared/DeviceBlock.h"
#include "shared/SharedBlock.h"
#include "support/TempDir.h"

#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

inline std::string BinaryPath(const std::string& name) { return std::string(LANVISTA_BINARY_DIR) + "/bin/" + name; }

inline int FreeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

inline std::string FileText(const std::string& path) {
    auto b = ReadBytes(path);
    return std::string(b.begin(), b.end());
}

class PrintServerFixture {
public:
    PrintServerFixture() {
        runtime = dir.file("rt");
        std::filesystem::create_directory(runtime);
        ::setenv("KOVAX_RUNTIME_DIR", runtime.c_str(), 1);
        printPort = FreeTcpPort();
        host.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&host, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = host.nextPendingConnection()) lines.push_back(s);
        });
    }
    ~PrintServerFixture() {
        for (auto& p : sessions) {
            p->kill();
            p->waitForFinished(3000);
        }
        sessions.clear();
        if (int pid = ServerPid(); pid > 0) ::kill(pid, SIGKILL);
        SharedBlock::Remove(kPrnServerBlockName);
        SharedBlock::Remove(kDeviceBlockName);
        ::unsetenv("KOVAX_RUNTIME_DIR");
    }

    QProcessEnvironment Environment(bool printServer = true) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KOVAX_RUNTIME_DIR", QString::fromStdString(runtime));
        env.insert("KOVAX_PRINT_PORT", QString::number(printPort));
        env.insert("KOVAX_PRINT_SERVER", printServer ? QString::fromStdString(BinaryPath("mendora")) : "none");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const auto& [name, value] : extraEnv)
            env.insert(QString::fromStdString(name), QString::fromStdString(value));
        return env;
    }

    // A network session to the test's host; sets are extra --set values.
    QProcess* StartSession(const std::vector<std::string>& sets, int idleSeconds = 60, bool printServer = true) {
        auto p = std::make_unique<QProcess>();
        p->setProgram(QString::fromStdString(BinaryPath("kovax-cli")));
        QStringList args{"session", QString::fromStdString(dir.file("none.ini")),
                         "--set",   "medium=1",
                         "--set",   QString("tcpHost=127.0.0.1:%1").arg(host.serverPort()),
                         "--set",   "thaiCode=0",
                         "--idle",  QString::number(idleSeconds)};
        for (const std::string& s : sets) args << "--set" << QString::fromStdString(s);
        p->setArguments(args);
        p->setProcessEnvironment(Environment(printServer));
        p->setWorkingDirectory(QString::fromStdString(dir.path().string()));
        p->start();
        p->waitForStarted(5000);
        sessions.push_back(std::move(p));
        return sessions.back().get();
    }
    // A session printing host jobs into a file, English (bytes as they are).
    QProcess* StartFileSession(const std::string& file, int level = 1) {
        return StartSession({"printerPort=4", "printFile=" + file, "printLevel[4]=" + std::to_string(level)});
    }

    // Copies of the blocks as they are now.
    std::vector<PrnSlot> Registered() {
        auto block = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, nullptr);
        if (!block) return {};
        BlockLock lock(kPrnServerLockName);
        BlockLockGuard hold(lock, 3000);
        PrnServerWords words(std::span<uint8_t>(block->data(), kPrnServerBlockSize),
                             [](int32_t pid) { return ProcessAlive(pid); });
        return words.Sessions();
    }
    int32_t Word(int index) {
        auto block = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, nullptr);
        return block ? PrnServerWords(std::span<uint8_t>(block->data(), kPrnServerBlockSize)).Word(index) : -1;
    }
    int ServerPid() { return Word(prn_word::serverWindow); }
    bool Claimed(QProcess* p) { return Word(prn_word::claimant) == static_cast<int32_t>(p->processId()); }
    DeviceEntry Device(int portId) {
        auto block = SharedBlock::Open(kDeviceBlockName, kDeviceBlockSize, nullptr);
        if (!block) return {};
        NoBlockMutex none;
        return DeviceTable(std::span<uint8_t>(block->data(), kDeviceBlockSize), none).Entry(portId);
    }

    // A host print job: connects to the print port and sends bytes.
    std::unique_ptr<QTcpSocket> HostJob(const std::string& bytes) {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(printPort));
        if (!s->waitForConnected(3000)) return nullptr;
        s->write(bytes.data(), static_cast<qint64>(bytes.size()));
        s->flush();
        return s;
    }
    // What the print server answered, waiting up to ms for count bytes.
    static std::string Answer(QTcpSocket& s, int count, int ms = 5000) {
        QByteArray got;
        QElapsedTimer t;
        t.start();
        while (got.size() < count && t.elapsed() < ms) {
            if (s.bytesAvailable() == 0) s.waitForReadyRead(100);
            got += s.readAll();
        }
        return got.toStdString();
    }

    TempDir dir;
    std::string runtime;
    int printPort = 0;
    QTcpServer host;
    std::vector<QTcpSocket*> lines;  // the sessions' telnet connections, as the host has them
    std::vector<std::unique_ptr<QProcess>> sessions;
    std::vector<std::pair<std::string, std::string>> extraEnv;
};

}  // namespace lv::test
