// The host's sz, typed in a telnet session to a real telnetd, opens the
// receive window and delivers its files without the user starting anything.
#include "config/ConfigRecord.h"
#include "session/SessionTestSupport.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/TransferWiring.h"
#include "terminal/ScreenText.h"
#include "transfer/ui/TransferWindow.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <random>

using namespace lv;
namespace fs = std::filesystem;

namespace {

bool WaitUntil(const std::function<bool()>& done, int ms) {
    if (done()) return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(20);
    limit.setSingleShot(true);
    limit.start(ms);
    loop.exec();
    return done();
}

}  // namespace

class HostStartTest : public QObject {
    Q_OBJECT

    test::TempDir dir;
    test::TelnetdHost telnetd;
    std::vector<uint8_t> five, big;

private slots:
    void initTestCase() {
        if (!test::TelnetdHost::Available()) QSKIP("inetutils-telnetd is not installed");
        fs::create_directories(dir.file("host"));
        fs::create_directories(dir.file("recv"));
        std::mt19937 rng(21);
        five.resize(5000);
        big.resize(600000);
        for (auto& b : five) b = static_cast<uint8_t>(rng());
        for (auto& b : big) b = static_cast<uint8_t>(rng());
        test::WriteBytes(dir.file("host/five.bin"), five);
        test::WriteBytes(dir.file("host/big.bin"), big);
        std::vector<uint8_t> huge(64u << 20);
        for (auto& b : huge) b = static_cast<uint8_t>(rng());
        test::WriteBytes(dir.file("host/huge.bin"), huge);
        QVERIFY(telnetd.Start(dir, "cd " + dir.file("host") +
                                       "\n"
                                       "printf 'ready> '\n"
                                       "read line\n"
                                       "sz five.bin big.bin\n"
                                       // The prompt follows sz's last bytes at once.
                                       "printf 'sz-ended-%s> ' $?\n"
                                       "read line\n"
                                       "printf 'again> '\n"
                                       "read line\n"
                                       "sz huge.bin\n"
                                       "echo $? > status\n"
                                       "sleep 1\n"
                                       "printf 'cancelled-%s> ' $(cat status)\n"
                                       "read line\n"));
    }

    void hostSzStartsTheReceiveByItself() {
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kTelnet;
        record->online = 1;
        record->localMode = 0;
        SetFieldText(record->tcpHost, "127.0.0.1:" + std::to_string(telnetd.port()));
        SetFieldText(record->downloadDir, dir.file("recv"));
        NullMessageSink quiet;
        WriteConfigFile(*record, dir.file("site.ini"), quiet);
        CommandLineOptions options;
        options.configPath = dir.file("site.ini");
        MainWindow window(options);
        std::vector<QString> boxes;
        window.askHook = [&](const QString&, const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
            boxes.push_back(text);
            return QMessageBox::Ok;
        };
        window.show();
        (void)QTest::qWaitForWindowExposed(&window);
        auto screen = [&] { return RenderScreenText(window.session().terminal(), RenderOptions{}); };
        QVERIFY2(WaitUntil([&] { return screen().find("ready>") != std::string::npos; }, 10000), screen().c_str());
        QVERIFY(!window.transfers().receiveWindow());
        window.session().SendText("go\r");
        QVERIFY2(WaitUntil([&] { return window.transfers().receiveWindow() != nullptr; }, 10000), screen().c_str());
        const bool ended = WaitUntil([&] { return screen().find("sz-ended-0>") != std::string::npos; }, 60000);
        if (!ended) {
            QString all;
            for (const QString& b : boxes) all += b + "\n";
            all += window.transfers().receiveWindow() ? window.transfers().receiveWindow()->messageText() : "";
            all += QString(" state %1").arg(window.session().data().transferState);
            qWarning("%s", qPrintable(all));
        }
        QVERIFY2(ended, screen().c_str());
        QCOMPARE(window.session().data().transferState, 1);
        QVERIFY(test::ReadBytes(dir.file("recv/five.bin")) == five);
        QVERIFY(test::ReadBytes(dir.file("recv/big.bin")) == big);
        QVERIFY(std::find(boxes.begin(), boxes.end(), QString("Completed Transfer...")) != boxes.end());
        // The host's opening header went to the transfer, not the screen.
        QVERIFY2(screen().find("B00") == std::string::npos, screen().c_str());
        // Esc in the receive window cancels the host's sz, which returns to its prompt.
        window.session().SendText("next\r");
        QVERIFY2(WaitUntil([&] { return screen().find("again>") != std::string::npos; }, 10000), screen().c_str());
        window.session().SendText("go\r");
        ReceiveWindow* receive = window.transfers().receiveWindow();
        QVERIFY(receive);
        QVERIFY(WaitUntil([&] { return window.session().data().transferState == 0 &&
                                       receive->counterText("allDone") != "0"; }, 10000));
        QTest::keyClick(receive, Qt::Key_Escape);
        QVERIFY2(WaitUntil([&] { return screen().find("cancelled-") != std::string::npos; }, 30000), screen().c_str());
        QCOMPARE(window.session().data().transferState, 2);
        QVERIFY(std::find(boxes.begin(), boxes.end(), QString("User break transfer...")) != boxes.end());
        QVERIFY(!fs::exists(dir.file("recv/huge.bin")));
        QVERIFY(receive->isVisible());  // Esc stopped the transfer, not the window
    }
};

QTEST_MAIN(HostStartTest)
#include "HostStartTest.moc"
