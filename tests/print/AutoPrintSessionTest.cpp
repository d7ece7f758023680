// Auto print and the printer controller on a running session over a pty:
// the mode is decided per byte, and a mode change never strands what the
// print buffer holds (no timer tick runs in these cases).
#include "print/PrintEngine.h"
#include "session/SessionPrinting.h"
#include "session/SessionTestSupport.h"
#include "terminal/ScreenText.h"

#include <QTest>

#include <fstream>

using namespace lv;
using namespace lv::test;

namespace {

constexpr uint8_t kFilePrinter = 4;

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

class AutoPrintSessionTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<Session> session;
    RecordingUi ui;

    std::string printFile() const { return dir->file("out.prn"); }
    void Start() {
        pair = std::make_unique<PtyPair>();
        QVERIFY(pair->ok());
        QVERIFY(pair->OpenHost());
        qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        ConfigRecord& c = session->config();
        c.online = 1;
        c.medium = kSerial;
        c.serialPort = 0;
        c.printerPort = kFilePrinter;
        c.printMode = kPrintNormal;
        c.printLevel[kFilePrinter] = kEnglish;
        SetFieldText(c.printFile, printFile());
        QVERIFY(session->StartTerminal());
        session->printing().Start();
        session->ApplyConfiguration();
        QVERIFY(session->channel().channelUp);
    }
    void FromHost(const std::string& bytes, const std::string& shown) {
        pair->Send(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(
            RenderScreenText(session->terminal(), RenderOptions{}).find(shown) != std::string::npos, 3000);
    }

private slots:
    void init() { dir = std::make_unique<TempDir>(); }
    void cleanup() {
        session.reset();
        pair.reset();
        qunsetenv("KOVAX_COM1");
        dir.reset();
    }

    // Over telnet a short report arrives in one write: on and off inside one
    // batch still print what is between them.
    void onAndOffInOneBatchPrintTheReport() {
        Start();
        FromHost("before\x1b[?5iREPORT\r\n\x1b[?4iafter", "after");
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        QCOMPARE(ReadText(printFile()), std::string("REPORT\r\n\x1b[?4i"));
    }

    // The report is in the print buffer when auto print ends a moment later,
    // before any tick: it goes to the printer then.
    void leavingAutoPrintFlushesTheBuffer() {
        Start();
        FromHost("\x1b[?5iREPORT\r\n", "REPORT");
        QCOMPARE(ReadText(printFile()), std::string());  // still buffered
        FromHost("\x1b[?4iafter", "after");
        QCOMPARE(ReadText(printFile()), std::string("REPORT\r\n\x1b[?4i"));
    }

    // A report through the printer controller while a wait takes the text
    // (a script's WAITTEXT, "-b" shows it): all of it is printed when the
    // controller ends, before the wait is over.
    void controllerReportDuringAWaitIsPrinted() {
        Start();
        session->data().echoWhileWaiting = true;
        session->data().SetAsyncReception(kSerial, false);
        pair->Send("\x1b[5iTO PAPER\r\n\x1b[4iprompt>");
        QVERIFY(session->WaitForText(3000, "prompt>"));
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        QCOMPARE(ReadText(printFile()), std::string("TO PAPER\r\n"));
        session->data().SetAsyncReception(kSerial, true);
    }

    // The same with auto print: what the wait shows is printed too.
    void autoPrintReportDuringAWaitIsPrinted() {
        Start();
        session->data().echoWhileWaiting = true;
        session->data().SetAsyncReception(kSerial, false);
        pair->Send("\x1b[?5iREPORT \xca\xc7\r\n\x1b[?4iprompt>");
        QVERIFY(session->WaitForText(3000, "prompt>"));
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        QCOMPARE(ReadText(printFile()), std::string("REPORT \xca\xc7\r\n\x1b[?4i"));
        session->data().SetAsyncReception(kSerial, true);
    }
};

QTEST_GUILESS_MAIN(AutoPrintSessionTest)
#include "AutoPrintSessionTest.moc"
