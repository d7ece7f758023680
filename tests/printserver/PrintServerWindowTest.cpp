// The kovax window and the print server: a telnet window starts mendora and
// registers, and the window the user activates takes the next host job.
#include "PrintServerFixture.h"

#include "config/ConfigRecord.h"
#include "shell/ui/MainWindow.h"

#include <QApplication>

#include <unistd.h>

using namespace lv;
using namespace lv::test;

// Runs a real main window together with the mendora process and watches the claimant word in their
// shared block. The settings reach the window through environment variables and a configuration
// file, so both are prepared before it is constructed. Once the window has registered, the test
// hands the claim to another id, activates the window again and expects the claim back. A host job
// sent after that must be acknowledged and must end up, byte for byte, in the window's print file.
class PrintServerWindowTest : public QObject {
    Q_OBJECT

private slots:
    void theActivatedWindowTakesTheHostsJob() {
        PrintServerFixture f;
        qputenv("KOVAX_PRINT_SERVER", QByteArray::fromStdString(BinaryPath("mendora")));
        qputenv("KOVAX_PRINT_PORT", QByteArray::number(f.printPort));
        const std::string out = f.dir.file("window.prn");
        auto record = NewConfigRecord();
        SetConfigDefaults(*record);
        record->medium = kTelnet;
        record->online = 1;
        record->localMode = 0;
        record->printerPort = 4;
        record->printLevel[4] = 1;
        SetFieldText(record->tcpHost, "127.0.0.1:" + std::to_string(f.host.serverPort()));
        SetFieldText(record->printFile, out);
        NullMessageSink quiet;
        WriteConfigFile(*record, f.dir.file("print.ini"), quiet);
        CommandLineOptions options;
        options.configPath = f.dir.file("print.ini");
        QStringList boxes;
        {
            MainWindow window(options);
            // Each question is answered with Ok at once, so no modal box can halt the test. The
            // texts go to a list declared outside the block, which outlives the window.
            window.askHook = [&](const QString& title, const QString& text, QMessageBox::Icon,
                                 QMessageBox::StandardButtons) {
                boxes << title + ": " + text;
                return QMessageBox::Ok;
            };
            window.resize(900, 700);
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            // The window lives in this process, so the session id it registers is our own pid.
            const auto self = static_cast<int32_t>(::getpid());
            QTRY_VERIFY_WITH_TIMEOUT(!f.Registered().empty() && f.Registered()[0].sessionId == self, 10000);

            // Another session took the claim; activating this window takes it back.
            QWidget other;
            // Another window has to be active first, or activating the tested one would change
            // nothing.
            other.show();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other, 15000));
            auto block = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, nullptr);
            QVERIFY(block);
            // The foreign id is written straight into the block. Without it the later comparison
            // could succeed on the claim left over from registration.
            PrnServerWords(std::span<uint8_t>(block->data(), kPrnServerBlockSize)).SetWord(prn_word::claimant, 4242);
            window.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&window, 15000));
            QTRY_COMPARE_WITH_TIMEOUT(f.Word(prn_word::claimant), self, 15000);

            auto host = f.HostJob("from the host\r\n\f");
            QVERIFY(host);
            QByteArray ack;
            // The macro evaluates its expression again on each try, so an acknowledgement that
            // arrives in two pieces is still collected whole.
            QTRY_VERIFY_WITH_TIMEOUT((ack += host->readAll()).size() >= 2, 15000);
            // The length is given because the second byte is zero; a plain C string would end
            // after the first.
            QCOMPARE(ack.toStdString(), std::string("\x10\x00", 2));
            QCOMPARE(FileText(out), std::string("from the host\r\n\f"));
            window.setProperty("skipCloseQuestion", true);
        }
        // Checked after the window is destroyed, so boxes raised while it closes count too. Boxes
        // about other matters don't fail the test.
        QVERIFY2(boxes.filter("print server").isEmpty(), qPrintable(boxes.join("\n")));
        qunsetenv("KOVAX_PRINT_SERVER");
        qunsetenv("KOVAX_PRINT_PORT");
    }
};

QTEST_MAIN(PrintServerWindowTest)
#include "PrintServerWindowTest.moc"
