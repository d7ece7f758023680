// mendora's runtime with its "Printer Server" window, in this process: the
// server must end when it is told to, whether the user closes the window
// with no session left or the last session's conversation ends.
#include "printserver/ServerWindow.h"
#include "shared/PrintConversation.h"
#include "shared/PrnServerBlock.h"
#include "shared/SharedBlock.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <unistd.h>

using namespace lv;
using namespace lv::test;

namespace {

// Starts the server runtime inside the test process and checks that it leaves the event loop by
// itself with status 0. Each test points the server at a private runtime folder and a free port,
// starts it, and lets RunUntilQuit fire the closing event from within the loop. A result of 99
// means that the guard timer had to end the loop instead. The shared block and the two variables
// are removed after each test, so the next one starts without them.
constexpr int kGaveUp = 99;

QWidget* ServerWindowWidget() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == "PrintServer") return w;
    return nullptr;
}

// Runs the event loop until the server quits it, or gives up after a while.
int RunUntilQuit(const std::function<void()>& trigger) {
    // The trigger waits for the loop to run, because a quit requested before exec() has no effect.
    QTimer::singleShot(0, trigger);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(kGaveUp); });
    // Turns a server that doesn't quit into a failed comparison after 15 seconds instead of a test
    // that hangs.
    guard.start(15000);
    return QCoreApplication::exec();
}

}  // namespace

class ServerRuntimeTest : public QObject {
    Q_OBJECT

    TempDir m_dir;

    void SetUpEnvironment() {
        const std::string runtime = m_dir.file("rt");
        std::filesystem::create_directories(runtime);
        qputenv("KOVAX_RUNTIME_DIR", QByteArray::fromStdString(runtime));
        QTcpServer probe;
        // Port 0 lets the system choose a free port. The probe closes when this function returns,
        // which frees the number for the server.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        qputenv("KOVAX_PRINT_PORT", QByteArray::number(probe.serverPort()));
    }

private slots:
    void cleanup() {
        SharedBlock::Remove(kPrnServerBlockName);
        qunsetenv("KOVAX_RUNTIME_DIR");
        qunsetenv("KOVAX_PRINT_PORT");
    }

    void closingTheWindowWithNoSessionEndsTheServer() {
        SetUpEnvironment();
        ServerRuntime server(false, true);
        int status = -1;
        QVERIFY(server.Start(&status));
        QWidget* window = ServerWindowWidget();
        QVERIFY(window);
        QCOMPARE(RunUntilQuit([window] { window->close(); }), 0);
    }

    void theLastSessionLeavingEndsTheServer() {
        SetUpEnvironment();
        ServerRuntime server(false, true);
        int status = -1;
        QVERIFY(server.Start(&status));
        QVERIFY(ServerWindowWidget());

        auto shm = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, nullptr);
        QVERIFY(shm);
        const auto self = static_cast<int32_t>(::getpid());
        // A new view is made for each use; the words themselves stay in the shared memory, so
        // nothing is lost between calls.
        auto words = [&] { return PrnServerWords(std::span<uint8_t>(shm->data(), kPrnServerBlockSize)); };
        // The second argument is the session id. Our own pid belongs to a living process, so the
        // slot can't be taken for one left by a killed session.
        QVERIFY(words().AddSession(self, self));

        QLocalSocket conversation;
        // The server runs in this process, so its socket path is built from our own pid.
        conversation.connectToServer(QString::fromStdString(PrintServerSocketPath(self)));
        QVERIFY(conversation.waitForConnected(3000));
        ConvMessage hello;
        hello.type = ConvType::Connect;
        hello.item = kPrintService;
        hello.text = kPrintTopic;
        const std::vector<uint8_t> frame = EncodeConv(hello);
        conversation.write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
        conversation.flush();

        const int result = RunUntilQuit([&] {
            // The slot is given up before the socket closes, so the session list is already empty
            // when the server learns of the disconnect.
            QVERIFY(words().RemoveSession(self));
            conversation.disconnectFromServer();
        });
        QCOMPARE(result, 0);
    }
};

QTEST_MAIN(ServerRuntimeTest)
#include "ServerRuntimeTest.moc"
