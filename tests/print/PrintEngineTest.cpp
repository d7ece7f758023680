// The print buffer, the modes and the open printer over fake devices.
#include "print/PrintEngine.h"

#include "print/PrintTestSupport.h"
#include "support/RecordingMessageSink.h"

#include <gtest/gtest.h>

namespace lv {
namespace {

// Feeds bytes to a PrintEngine over fake devices and checks what reaches the printer, which
// messages appear and which print mode is left in force. The Engine fixture starts the engine; Use
// puts a port and mode into the config and applies them, and Add fills the buffer. Buffered bytes
// move on when the buffer overflows, on a flush, on a timer check or when the engine stops. Tests
// script trouble through the fake printer's failure count, the refuse flag and the host's list of
// Retry answers.
constexpr int kLpt1 = 0, kCom2 = 3, kFile = 4, kNone = 5;

struct Engine {
    explicit Engine(int level = kEnglish) : config(test::PrintConfig(level)) {
        SetFieldText(config->printFile, "out.prn");
        engine.StartPrintEngine();
    }
    // Writes the mode to the config as well as passing it on, since a failed apply sets the config
    // back to normal and the tests read it there.
    bool Use(int port, int mode = kPrintNormal) {
        config->printerPort = static_cast<uint8_t>(port);
        config->printMode = static_cast<uint8_t>(mode);
        return engine.ApplyPrinterSettings(mode, port);
    }
    bool Add(const std::string& bytes) {
        bool ok = true;
        // The call stands before "&& ok", so every byte is offered even after one was refused. The
        // other way round, the first refusal would skip the rest.
        for (char c : bytes) ok = engine.PrintBufferAdd(static_cast<uint8_t>(c)) && ok;
        return ok;
    }
    const std::string& printed() const { return devices.printer.bytes; }

    std::unique_ptr<ConfigRecord> config;
    test::RecordingMessageSink messages;
    test::FakeDevices devices;
    test::MemoryFiles files;
    test::CountingHost host;
    // Declared last: members are built in order of declaration, so the config and the fakes exist
    // before the engine gets them and outlive it.
    PrintEngine engine{*config, messages, devices, files, host};
};

TEST(PrintEngine, PrinterIdsOfThePorts) {
    EXPECT_EQ(PrinterIdOf(0), kPrinterLpt1);
    EXPECT_EQ(PrinterIdOf(1), kPrinterLpt2);
    EXPECT_EQ(PrinterIdOf(2), kPrinterCom1);
    EXPECT_EQ(PrinterIdOf(3), kPrinterCom2);
    EXPECT_EQ(PrinterIdOf(4), kPrinterFile);
    EXPECT_EQ(PrinterIdOf(5), kPrinterNone);
    // A port number outside the known range counts as no printer.
    EXPECT_EQ(PrinterIdOf(200), kPrinterNone);
}

TEST(PrintEngine, NoneAcceptsEverythingAndPrintsNothing) {
    Engine e;
    EXPECT_TRUE(e.Use(kNone, kPrintAuto));
    // Nearly three times the buffer size, so the bytes must be dropped along the way without ever
    // opening a device.
    EXPECT_TRUE(e.Add(std::string(3000, 'x')));
    EXPECT_TRUE(e.engine.PrintBufferFlush());
    EXPECT_TRUE(e.devices.opens.empty());
    EXPECT_TRUE(e.printed().empty());
    EXPECT_EQ(e.engine.openPrinter(), kPrinterNone);
}

TEST(PrintEngine, ByteBeyondTheBufferFlushesTheFirst1024) {
    Engine e;
    e.Use(kLpt1);
    std::string bytes;
    for (int i = 0; i < 1024; ++i) bytes.push_back(static_cast<char>('a' + i % 26));
    e.Add(bytes);
    EXPECT_TRUE(e.printed().empty());
    EXPECT_EQ(e.engine.bufferCount(), 1024);
    // The buffer holds 1024 bytes. Byte 1025 first pushes those out and is then stored alone,
    // which leaves a count of 1 for the timer to print.
    EXPECT_TRUE(e.engine.PrintBufferAdd('!'));
    EXPECT_EQ(e.printed(), bytes);
    EXPECT_EQ(e.engine.bufferCount(), 1);
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::Printed);
    EXPECT_EQ(e.printed(), bytes + "!");
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::Idle);
}

TEST(PrintEngine, NothingIsTakenBeforeStartOrAfterStop) {
    Engine e;
    e.Use(kLpt1);
    e.Add("abc");
    e.engine.StopPrintEngine();
    EXPECT_EQ(e.printed(), "abc");  // stopping flushes
    EXPECT_FALSE(e.engine.PrintBufferAdd('x'));
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::Idle);
}

TEST(PrintEngine, StopPrintsAComposedLine) {
    Engine e(kThai3Level);
    e.Use(kLpt1);
    e.Add(test::Bytes({0xA1, 0xE8}));
    // In three-level mode a flush empties the buffer into the converter, which holds the line
    // until a line feed. Stopping has to finish that line too, or its text would be lost.
    e.engine.PrintBufferFlush();
    EXPECT_TRUE(e.printed().empty());  // waiting for its line feed
    e.engine.StopPrintEngine();
    EXPECT_NE(e.printed().find(test::Bytes({0xA1})), std::string::npos);
}

TEST(PrintEngine, PortsOpenAtTheirSpeed) {
    Engine e;
    e.config->printSpeed[kCom2] = 6;
    e.Use(kCom2);
    e.Use(kLpt1);
    ASSERT_EQ(e.devices.opens.size(), 2u);
    EXPECT_EQ(e.devices.opens[0].portId, kPrinterCom2);
    // Speed index 6 stands for 38400 baud. A parallel port has no speed and is opened with 0.
    EXPECT_EQ(e.devices.opens[0].baud, 38400u);
    EXPECT_EQ(e.devices.opens[1].portId, kPrinterLpt1);
    EXPECT_EQ(e.devices.opens[1].baud, 0u);
    // The same port again is not opened again.
    e.Use(kLpt1, kPrintAuto);
    EXPECT_EQ(e.devices.opens.size(), 2u);
}

TEST(PrintEngine, FileIsReopenedOnlyWhenItsNameChanges) {
    Engine e;
    e.Use(kFile);
    // Only the mode differs here, so the open file is kept. Opening a print file starts it afresh,
    // and a needless reopen would lose what was already printed.
    e.Use(kFile, kPrintAuto);
    EXPECT_EQ(e.devices.opens.size(), 1u);
    SetFieldText(e.config->printFile, "other.prn");
    e.Use(kFile);
    ASSERT_EQ(e.devices.opens.size(), 2u);
    EXPECT_EQ(e.devices.opens[1].path, "other.prn");
    EXPECT_EQ(e.engine.openFileName(), "other.prn");
}

TEST(PrintEngine, FileThatCannotBeOpenedLeavesNormalAndNone) {
    Engine e;
    e.devices.refuse = true;
    EXPECT_FALSE(e.Use(kFile, kPrintAuto));
    EXPECT_EQ(e.messages.ids, std::vector<int>{10018});
    // The mode falls back both in the config and in the engine, so the two stay in step after a
    // failed open.
    EXPECT_EQ(e.config->printMode, kPrintNormal);
    EXPECT_EQ(e.engine.modeInForce(), kPrintNormal);
    EXPECT_EQ(e.engine.openPrinter(), kPrinterNone);
    EXPECT_GE(e.host.refreshed, 1);
    // Asked again, it tries again.
    e.devices.refuse = false;
    EXPECT_TRUE(e.Use(kFile, kPrintAuto));
    EXPECT_EQ(e.engine.openPrinter(), kPrinterFile);
}

TEST(PrintEngine, FileWriteFailureIsReportedOnceUntilAByteGoesThrough) {
    Engine e;
    e.Use(kFile);
    // The failures hit a, b and c, with a single message for all three. The success of d arms the
    // report again, so e brings the second one. A file error asks no Retry question.
    e.devices.printer.failures = 3;
    EXPECT_FALSE(e.engine.WritePrinterByte('a'));
    EXPECT_FALSE(e.engine.WritePrinterByte('b'));
    EXPECT_EQ(e.messages.ids, std::vector<int>{10020});
    EXPECT_FALSE(e.engine.WritePrinterByte('c'));
    EXPECT_TRUE(e.engine.WritePrinterByte('d'));
    e.devices.printer.failures = 1;
    EXPECT_FALSE(e.engine.WritePrinterByte('e'));
    EXPECT_EQ(e.messages.ids, (std::vector<int>{10020, 10020}));
    EXPECT_TRUE(e.host.asked.empty());
}

TEST(PrintEngine, PortErrorAsksRetryOrCancel) {
    Engine e;
    e.Use(kLpt1);
    // Retry once, and the byte goes through.
    e.devices.printer.failures = 1;
    e.host.answers = {true};
    EXPECT_TRUE(e.engine.WritePrinterByte('a'));
    ASSERT_EQ(e.host.asked.size(), 1u);
    EXPECT_EQ(e.host.asked[0], "Printer error in during communication: Device is out of paper...");
    // Cancel: pending output dropped; later failures silent until a byte goes through.
    e.devices.printer.failures = 3;
    // The one scripted answer went to the first question, so this one ends as a cancel. Of the
    // three failures b is asked about and c and d stay silent; e goes through and makes the
    // failure of f a third question.
    EXPECT_FALSE(e.engine.WritePrinterByte('b'));
    EXPECT_EQ(e.devices.printer.discards, 1);
    EXPECT_FALSE(e.engine.WritePrinterByte('c'));
    EXPECT_FALSE(e.engine.WritePrinterByte('d'));
    EXPECT_EQ(e.host.asked.size(), 2u);
    EXPECT_TRUE(e.engine.WritePrinterByte('e'));
    e.devices.printer.failures = 1;
    // A busy printer leads to the same question as one that is out of paper.
    e.devices.printer.failAs = PrinterSink::Result::Busy;
    EXPECT_FALSE(e.engine.WritePrinterByte('f'));
    EXPECT_EQ(e.host.asked.size(), 3u);
    EXPECT_EQ(e.printed(), "ae");
}

TEST(PrintEngine, TimerAndNewDataWhileTheRetryBoxIsOpen) {
    Engine e;
    e.Use(kLpt1, kPrintAuto);
    e.Add("abc");
    e.devices.printer.failures = 1;
    e.host.answers = {true};
    e.host.whileAsking = [&] {
        // The box runs the event loop: a timer tick and more host data come in.
        EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::Idle);
        EXPECT_TRUE(e.engine.PrintBufferAdd('z'));
    };
    // The retry finishes "abc" only. The z that came in meanwhile stays buffered with a count of 1
    // and goes out on the next timer check.
    EXPECT_TRUE(e.engine.PrintBufferFlush());
    EXPECT_EQ(e.printed(), "abc");
    EXPECT_EQ(e.engine.bufferCount(), 1);
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::Printed);
    EXPECT_EQ(e.printed(), "abcz");
}

TEST(PrintEngine, FailedFlushOnTheTimerEndsAutoMode) {
    Engine e;
    e.Use(kLpt1, kPrintAuto);
    e.Add("abc");
    e.devices.printer.failures = 1;
    // No answer is scripted, so the question is cancelled and the flush fails. The timer then ends
    // auto mode, which keeps later host data from running into the same error.
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::FlushFailed);
    EXPECT_EQ(e.config->printMode, kPrintNormal);
    EXPECT_EQ(e.engine.modeInForce(), kPrintNormal);
    EXPECT_EQ(e.engine.bufferCount(), 0);  // empty in any case
    EXPECT_GE(e.host.refreshed, 1);
}

TEST(PrintEngine, LostPrinterIsClosedAndOpenedAfresh) {
    Engine e;
    e.Use(kLpt1, kPrintAuto);
    e.devices.printer.gone = true;
    EXPECT_EQ(e.engine.TimerCheck(), TimerCheckResult::PrinterGone);
    EXPECT_EQ(e.config->printMode, kPrintNormal);
    // The first open came from Use and the second from the timer check, which closes the lost
    // printer and tries the port again.
    EXPECT_EQ(e.devices.opens.size(), 2u);
}

TEST(PrintEngine, ControllerModeEntersAndLeavesTheTerminalState) {
    Engine e;
    e.Use(kLpt1, kPrintController);
    EXPECT_EQ(e.host.entered, 1);
    EXPECT_EQ(e.host.left, 0);
    e.Use(kLpt1, kPrintAuto);
    // Leaving happens once, on the change away from controller mode. Going from auto to normal
    // afterwards must not count again.
    EXPECT_EQ(e.host.left, 1);
    e.Use(kLpt1, kPrintNormal);
    EXPECT_EQ(e.host.left, 1);
    // A printer that cannot be opened does not enter the mode.
    e.devices.refuse = true;
    EXPECT_FALSE(e.Use(kCom2, kPrintController));
    EXPECT_EQ(e.host.entered, 1);
    EXPECT_EQ(e.engine.modeInForce(), kPrintNormal);
}

TEST(PrintEngine, EachEntryHasItsOwnConverter) {
    Engine e;
    e.config->printLevel[kFile] = kThai1Level;
    e.config->printLevel[kLpt1] = kEnglish;
    e.Use(kFile);
    e.Add(test::Bytes({0x80}));
    // Flushed before the port changes, so the byte passes through the file entry's converter.
    e.engine.PrintBufferFlush();
    e.Use(kLpt1);
    e.Add(test::Bytes({0x80}));
    e.engine.PrintBufferFlush();
    // Both ports write to the same fake printer, so the output runs together. Byte 0x80 became
    // 0x99 at the one-level Thai setting of the file entry and 0xDA at the English setting of
    // LPT1.
    EXPECT_EQ(e.printed(), test::Bytes({0x99, 0xDA}));
}

TEST(PrintEngine, SettingsChangedLaterAreTakenOnApply) {
    Engine e(kThai1Level);
    e.Use(kLpt1);
    e.config->printLevel[kLpt1] = kEnglish;
    // The port is the same and stays open, yet its converter has to take the new level.
    e.Use(kLpt1);
    EXPECT_EQ(e.engine.selected()->level(), kEnglish);
}

TEST(PrintEngine, InitTextIsReadAtStart) {
    auto config = test::PrintConfig(kThai3Level);
    test::RecordingMessageSink messages;
    test::FakeDevices devices;
    test::MemoryFiles files;
    files.files["Initprn.cmd"] = std::string(100, 'i');
    test::CountingHost host;
    // Built by hand because the fixture starts its engine in the constructor, before a test could
    // supply the init file. Of the 100 bytes in that file 80 are kept.
    PrintEngine engine(*config, messages, devices, files, host);
    engine.StartPrintEngine();
    EXPECT_EQ(engine.initText(), std::string(80, 'i'));
}

}  // namespace
}  // namespace lv
