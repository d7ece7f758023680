// The session's printer with a real terminal: controller mode, auto print,
// print screen, the cursor line, mode changes from the host.
#include "print/SessionPrinter.h"

#include "print/PrintTestSupport.h"
#include "support/RecordingMessageSink.h"
#include "terminal/Terminal.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Drives a SessionPrinter together with a real Terminal, faking only the devices, files and
// messages around them. Host bytes go into the terminal, whose printer callbacks PrinterHost
// forwards to the SessionPrinter, and the printer can act on the terminal it was attached to.
// Output is held in a buffer, so the tests read it through printed(), which runs the timer check
// first.
constexpr int kLpt1 = 0;

// The terminal's printer calls go where the session would send them.
class PrinterHost final : public NullTerminalHost {
public:
    SessionPrinter* printer = nullptr;
    bool PrintBytes(std::span<const uint8_t> bytes) override { return printer->PrintBytes(bytes); }
    void PrintCursorLine() override { printer->PrintCursorLine(); }
    void ApplyPrintSettings() override { printer->ApplySettings(); }
};

struct Session {
    explicit Session(int level = kEnglish) : config(test::PrintConfig(level)) {
        config->printerPort = kLpt1;
        config->printMode = kPrintNormal;
        host.printer = &printer;
        printer.AttachTerminal(&terminal);
        printer.refreshStatusBar = [this] { ++refreshes; };
        EXPECT_TRUE(terminal.Start());
        printer.Start();
        printer.ApplySettings();
    }
    void Host(const std::string& bytes) {
        for (char c : bytes) terminal.InterpretByte(static_cast<uint8_t>(c));
    }
    // The result refers to the live string, which grows with later output; a test that goes on
    // printing should copy it.
    const std::string& printed() {
        printer.TimerCheck();
        return devices.printer.bytes;
    }

    // Order matters: terminal and printer are built from members above them and destroyed before
    // them. host.printer stays null until the constructor body sets it, ahead of the first
    // terminal input.
    std::unique_ptr<ConfigRecord> config;
    test::RecordingMessageSink messages;
    test::FakeDevices devices;
    test::MemoryFiles files;
    PrinterHost host;
    Terminal terminal{*config, host};
    SessionPrinter printer{*config, messages, devices, &files};
    int refreshes = 0;
};

TEST(SessionPrinter, ControllerModeSendsHostDataToThePrinterOnly) {
    Session s;
    // The bold sequence between the two switches must reach the printer untouched. The z that
    // follows lands in the first screen cell, which shows that a, b and c never moved the cursor.
    s.Host("\x1b[5iab\x1b[1mc\r\n\x1b[4iz");
    EXPECT_EQ(s.printed(), "ab\x1b[1mc\r\n");
    EXPECT_EQ(s.config->printMode, kPrintNormal);
    EXPECT_EQ(s.terminal.parseState(), ParseState::Ground);
    EXPECT_EQ(s.terminal.screen().Chars(s.terminal.screen().LineIndex(0))[0], 'z');
}

TEST(SessionPrinter, ControllerKuTextIsTranslatedOnce) {
    // The terminal turns KU into TIS-620 for the printer; the converter must not again.
    Session s(kThai3Level);
    s.config->thaiCode = 1;
    s.printer.ApplySettings();
    // KU 0xD9 is TIS-620 0xD4, an upper vowel, and the upper physical line is printed first, so it
    // leads the output. Taken as TIS-620, 0xD9 would be a below vowel and the first byte a blank.
    s.Host("\x1b[5i" + test::Bytes({0xA1, 0xD9, '\n'}) + "\x1b[4i");
    const std::string out = s.printed();
    EXPECT_EQ(out.substr(0, 1), test::Bytes({0xD4}));  // SARA I above
}

TEST(SessionPrinter, FailingPrinterEndsControllerMode) {
    Session s;
    s.Host("\x1b[5i");
    ASSERT_EQ(s.terminal.parseState(), ParseState::PrinterController);
    s.devices.printer.failures = 1;
    s.Host(std::string(1100, 'x'));  // the 1025th byte needs a flush, which fails
    EXPECT_EQ(s.config->printMode, kPrintNormal);
    EXPECT_EQ(s.terminal.parseState(), ParseState::Ground);
}

TEST(SessionPrinter, AutoPrintTakesDisplayedBytesAndStopsOnFailure) {
    Session s;
    s.Host("\x1b[?5i");
    ASSERT_TRUE(s.printer.AutoPrintOn());
    for (char c : std::string("hello")) EXPECT_TRUE(s.printer.AutoPrintByte(static_cast<uint8_t>(c)));
    EXPECT_EQ(s.printed(), "hello");
    s.devices.printer.failures = 1;
    std::string big(1025, 'y');
    bool refused = false;
    // The call stands left of || so that each byte is still offered after a refusal. The flag has
    // to latch, because AutoPrintByte returns true again once auto print is off.
    for (char c : big) refused = !s.printer.AutoPrintByte(static_cast<uint8_t>(c)) || refused;
    EXPECT_TRUE(refused);
    EXPECT_FALSE(s.printer.AutoPrintOn());
    EXPECT_EQ(s.config->printMode, kPrintNormal);
    EXPECT_GE(s.refreshes, 1);
    // Bytes of the rest of the batch are not printed any more.
    const int held = s.printer.engine().bufferCount();
    EXPECT_TRUE(s.printer.AutoPrintByte('q'));
    EXPECT_EQ(s.printer.engine().bufferCount(), held);
}

TEST(SessionPrinter, PrintScreenPrintsEveryRowAndRestoresTheMode) {
    Session s;
    s.Host("\x1b[5i");  // controller mode before
    s.config->printMode = kPrintController;
    s.Host("\x1b[4i");
    s.Host("AB\r\nC");
    ASSERT_TRUE(s.printer.PrintScreen());
    const std::string out = s.printed();
    const std::string row0 = "AB" + std::string(78, ' ') + "\r\n";
    const std::string row1 = "C" + std::string(79, ' ') + "\r\n";
    // 24 rows of 80 columns plus CR LF, 1968 bytes: rows are padded with blanks and empty ones are
    // printed too.
    ASSERT_EQ(out.size(), 24u * 82u);
    EXPECT_EQ(out.substr(0, 82), row0);
    EXPECT_EQ(out.substr(82, 82), row1);
    EXPECT_EQ(s.config->printMode, kPrintNormal);
}

TEST(SessionPrinter, PrintScreenGoesBackToControllerMode) {
    Session s;
    s.Host("\x1b[5i");
    ASSERT_TRUE(s.printer.PrintScreen());
    EXPECT_EQ(s.config->printMode, kPrintController);
    EXPECT_EQ(s.terminal.parseState(), ParseState::PrinterController);
}

TEST(SessionPrinter, CursorLineThroughTheConverter) {
    Session s(kThai1Level);
    // The x stays on the first row and the cursor moves to the second, so output starting with
    // 0xA1 proves that only the cursor's row was printed. The box byte 0x80 comes out as 0x99.
    s.Host("x\x1b[2;1H" + test::Bytes({0xA1, 0x80}) + "\x1b[?1i");
    const std::string out = s.printed();
    EXPECT_EQ(out.substr(0, 2), test::Bytes({0xA1, 0x99}));
    EXPECT_EQ(out.size(), 80u + 2u + 3u);  // the row, CR LF, the 1-level spacing after LF
}

TEST(SessionPrinter, HostSwitchesThePrinterToNone) {
    Session s;
    s.Host("\x1b[?98;5h32\r5\r\x1b\\");
    EXPECT_EQ(s.printer.engine().openPrinter(), kPrinterLpt1);  // 5 is not a host choice
    // Unlike the 5 above, which leaves LPT1 open, 4 takes effect as soon as the sequence ends,
    // with no timer check needed.
    s.Host("\x1b[?98;5h32\r4\r\x1b\\");
    EXPECT_EQ(s.printer.engine().openPrinter(), kPrinterFile);
}

TEST(SessionPrinter, PrintServerBlocksInTheHostCode) {
    Session s(kThai3Level);
    s.config->thaiCode = 1;
    s.printer.ApplySettings();
    const std::string block = test::Bytes({0xA1, 0xD9, '\n'});
    // These bytes bypass the terminal, so here the converter itself has to turn KU into TIS-620.
    EXPECT_TRUE(s.printer.AddBytes(std::span(reinterpret_cast<const uint8_t*>(block.data()), block.size())));
    EXPECT_FALSE(s.printer.BufferEmpty());
    EXPECT_EQ(s.printed().substr(0, 1), test::Bytes({0xD4}));
    EXPECT_TRUE(s.printer.BufferEmpty());
}

}  // namespace
}  // namespace lv
