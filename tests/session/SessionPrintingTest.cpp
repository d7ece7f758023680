// Printing on a running session: the host's media copy, the printer
// controller, auto print and print cursor line reach a print file through
// the session's own printer, as in kovax and kovax-cli.
#include "print/PrintEngine.h"
#include "print/PrintTables.h"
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

class StatusUi final : public NullSessionUi {
public:
    std::vector<int> ids;
    int printerRefreshes = 0;
    void ShowStringMessage(MessageId id) override { ids.push_back(static_cast<int>(id)); }
    void ShowMessage(const std::string&, const std::string&, MessageIcon) override {}
    void RefreshStatusItem(int item) override {
        if (item == 3) ++printerRefreshes;
    }
};

}  // namespace

class SessionPrintingTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TempDir> dir;
    std::unique_ptr<PtyPair> pair;
    std::unique_ptr<Session> session;
    StatusUi ui;

    std::string printFile() const { return dir->file("out.prn"); }
    // A session printing into a file in plain English, started as the window does.
    // With a line, the host end of a pty pair plays the host.
    void Start(uint8_t mode, const std::string& file, bool line = false) {
        if (line) {
            pair = std::make_unique<PtyPair>();
            QVERIFY(pair->ok());
            QVERIFY(pair->OpenHost());
            qputenv("KOVAX_COM1", QByteArray::fromStdString(pair->line()));
        }
        session = std::make_unique<Session>();
        session->SetUi(&ui);
        ConfigRecord& c = session->config();
        c.localMode = line ? 0 : 1;
        c.online = line ? 1 : 0;
        c.medium = kSerial;
        c.serialPort = 0;
        c.printerPort = kFilePrinter;
        c.printMode = mode;
        c.printLevel[kFilePrinter] = kEnglish;
        SetFieldText(c.printFile, file);
        QVERIFY(session->StartTerminal());
        session->printing().Start();
        session->ApplyConfiguration();
        if (line) QVERIFY(session->channel().channelUp);
    }
    // The host sends bytes; they are one batch on the screen.
    void FromHost(const std::string& bytes, const std::string& shown) {
        pair->Send(bytes);
        QTRY_VERIFY_WITH_TIMEOUT(
            RenderScreenText(session->terminal(), RenderOptions{}).find(shown) != std::string::npos, 3000);
    }
    std::string Row(int row) const {
        std::string all = RenderScreenText(session->terminal(), RenderOptions{});
        std::size_t at = 0;
        for (int i = 0; i < row && at != std::string::npos; ++i) at = all.find('\n', at) + 1;
        return all.substr(at, all.find('\n', at) - at);
    }

private slots:
    void init() {
        dir = std::make_unique<TempDir>();
        ui = StatusUi();
    }
    void cleanup() {
        session.reset();
        pair.reset();
        qunsetenv("KOVAX_COM1");
        dir.reset();
    }

    void controllerModeFromTheHostPrintsAndKeepsTheScreen() {
        Start(kPrintNormal, printFile());
        const int before = ui.printerRefreshes;
        session->ShowLocally("\x1b[5iTO PAPER\r\n\x1b[4ion screen");
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        QVERIFY(ui.printerRefreshes > before);  // both mode changes redrew status item 3
        session->TimerTick();                   // the printer step flushes the buffer
        QCOMPARE(ReadText(printFile()), std::string("TO PAPER\r\n"));
        QVERIFY(Row(0).find("on screen") == 0);
        QVERIFY(Row(0).find("PAPER") == std::string::npos);
    }

    void autoModePrintsWhatIsShownAndShutDownFlushesIt() {
        Start(kPrintAuto, printFile(), true);
        FromHost("shown and printed\r\n", "shown and printed");
        session->ShowLocally("typed, not printed");
        session.reset();  // no timer tick: the shut-down sends the rest
        QCOMPARE(ReadText(printFile()), std::string("shown and printed\r\n"));
    }

    void hostSwitchesAutoPrintOnAndOff() {
        Start(kPrintNormal, printFile(), true);
        FromHost("before\r\n\x1b[?5i", "before");
        QCOMPARE(session->config().printMode, uint8_t(kPrintAuto));
        FromHost("during\r\n\x1b[?4i", "during");
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        FromHost("after\r\n", "after");
        session->TimerTick();
        // The whole batch that switched the mode off still went to the printer.
        QCOMPARE(ReadText(printFile()), std::string("during\r\n\x1b[?4i"));
    }

    void printCursorLineSendsTheRowAndCrLf() {
        Start(kPrintNormal, printFile());
        session->ShowLocally("first\r\nthe cursor line\x1b[?1i");
        session->TimerTick();
        const std::string printed = ReadText(printFile());
        QVERIFY2(printed.rfind("the cursor line", 0) == 0, printed.c_str());
        QVERIFY(printed.size() >= 2 && printed.substr(printed.size() - 2) == "\r\n");
        QVERIFY(printed.find("first") == std::string::npos);
    }

    void printFileThatCannotBeOpenedDropsToNormal() {
        Start(kPrintAuto, dir->file("no-such-dir/out.prn"));
        QCOMPARE(ui.ids, std::vector<int>{10018});
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        QVERIFY(!session->printer().AutoPrintOn());
        session->ShowLocally("still shown\r\n");
        QVERIFY(Row(0).find("still shown") == 0);
    }

    void printScreenWritesEveryRowThroughThePrinterOutput() {
        Start(kPrintNormal, printFile());
        session->ShowLocally("row one\r\nrow two");
        QVERIFY(session->printer().PrintScreen());
        session->TimerTick();
        const std::string printed = ReadText(printFile());
        QVERIFY2(printed.rfind("row one", 0) == 0, printed.c_str());
        QVERIFY(printed.find("\r\nrow two") != std::string::npos);
        QCOMPARE(session->config().printMode, uint8_t(kPrintNormal));
        // The keyboard writes its print screen through the same printer.
        PrinterOutput& out = session->printerOutput();
        QCOMPARE(static_cast<void*>(&out), static_cast<void*>(&session->printer()));
    }
};

QTEST_GUILESS_MAIN(SessionPrintingTest)
#include "SessionPrintingTest.moc"
