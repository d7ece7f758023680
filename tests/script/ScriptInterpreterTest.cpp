// The interpreter against a recording host: script text in, host calls out.
#include "RecordingScriptHost.h"

#include "script/ScriptFile.h"
#include "script/ScriptInterpreter.h"
#include "script/ScriptParser.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sys/stat.h>

using namespace lv;
using namespace lv::test;

namespace {

using Calls = std::vector<std::string>;

// Feeds script text to the interpreter through real files in a temporary folder and compares the
// calls noted by a RecordingScriptHost with the expected list. Tables drive the dialogue, SET and
// refused transfer tests, and single tests follow the state over several calls. Idle means that no
// script is left to run, Suspended that one is still under way, and Ended that the program is to
// close. The line reader and the line splitter are also tested alone, without an interpreter.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

class ScriptTest : public ::testing::Test {
protected:
    TempDir dir;
    RecordingScriptHost host;
    // Declared after the host because it is constructed with a reference to it.
    ScriptInterpreter script{host};

    std::string Path(const std::string& name = "run.scp") const { return dir.file(name); }
    // Returns at the first stop, which may be a pause: after Suspended the rest of the text runs
    // only when TransferEnded or another RunScript is called.
    ScriptState Run(const std::string& text, const std::string& name = "run.scp") {
        WriteText(Path(name), text);
        return script.RunScript(Path(name));
    }
};

// The calls are the complete list in order, so an extra call fails a row as much as a missing one.
// Times are in seconds in the script and in milliseconds at the host: "WAITTEXT 10" gives 10000,
// and a huge WAIT stops at 86400000, which is one day.
struct Case {
    const char* name;
    // A std::string with an explicit length can carry a zero byte: the row that does so counts 24
    // characters, 14 up to the first line end and 10 for the second line.
    std::string script;
    Calls calls;
};

// Commands that talk to the host and the screen: what each line makes the host do.
const Case kDialogueCases[] = {
    {"SendKeyCaretGivesControlByte", "SENDKEY ^M\n", {"send:\r"}},
    {"SendKeyOctalEscape", "SENDKEY \\033[A\n", {"send:\x1b[A"}},
    {"SendKeyEndsAtZeroByte", "SENDKEY ab\\000cd\n", {"send:ab"}},
    {"SendKeyKeepsInnerBlanks", "SENDKEY   ls -l^M\n", {"send:ls -l\r"}},
    {"KeywordsIgnoreCase", "sEnDkEy x\nExIt\n", {"send:x", "end"}},
    {"LeadingBlanksAndTabs", " \t SENDKEY y\n", {"send:y"}},
    {"WaitTextQuoted", "WAITTEXT 10, \"login:\"\n", {"wait:10000:login:"}},
    {"WaitTextBare", "WAITTEXT 10, login:\n", {"wait:10000:login:"}},
    {"WaitTextQuotedKeepsBlanks", "WAITTEXT 2,\" a b \"\n", {"wait:2000: a b "}},
    {"WaitTextUnclosedQuoteRunsToLineEnd", "WAITTEXT 2, \"pass word\n", {"wait:2000:pass word"}},
    {"WaitTextOnlyBlanksAreTheText", "WAITTEXT 3,   \n", {"wait:3000:   "}},
    {"WaitTextNoNumberIsZero", "WAITTEXT ,$\n", {"wait:0:$"}},
    {"WaitTextEmptyIsThereAtOnce", "WAITTEXT 5,\"\"\nWAITTEXT 5,\nSENDKEY x\n", {"send:x"}},
    {"WaitTextNegativeIsZero", "WAITTEXT -4,$\n", {"wait:0:$"}},
    {"WaitTextIsNotKeyText", "WAITTEXT 1,^M\n", {"wait:1000:^M"}},
    {"WaitTextWithoutCommaGoesOn",
     "WAITTEXT 10 login:\nSENDKEY z\n",
     {"box:Error Message:Syntax error: no ',' in waittext command...", "send:z"}},
    {"WaitSeconds", "WAIT 3\n", {"sleep:3000"}},
    {"WaitWithoutNumber", "WAIT soon\n", {"sleep:0"}},
    {"WaitHugeIsCapped", "WAIT 99999999999999999999\n", {"sleep:86400000"}},
    {"SendBreak", "SENDBREAK\n", {"break"}},
    {"Echo", "ECHO Hello \x1b[2J\n", {"echo:Hello \x1b[2J"}},
    {"SessionNumberIsOneBased", "SESSION 9\n", {"front:8"}},
    {"SessionZeroDoesNothing", "SESSION 0\nSESSION x\n", {}},
    {"ExecuteRunsNothing", "EXECUTE rm -rf /\nEXECUTE\n", {}},
    {"UnknownWordsAndEmptyLinesAreComments", "; a note\n\nREM SENDKEY x\n   \nSENDKEYS y\n", {}},
    {"ExitStopsTheScript", "EXIT\nSENDKEY never\n", {"end"}},
    {"LastLineWithoutLineEndKeepsItsText", "SENDKEY ab", {"send:ab"}},
    {"CrLfIsOneLineEnd", "SENDKEY a^M\r\nSENDKEY b\r\n", {"send:a\r", "send:b"}},
    {"ZeroByteEndsTheLine", std::string("SENDKEY ab\0cd\nSENDKEY e\n", 24), {"send:ab", "send:e"}},
};

class DialogueTest : public ScriptTest, public ::testing::WithParamInterface<Case> {};

// The returned state isn't compared, since rows with EXIT end differently from the others; in
// either case no script may remain active.
TEST_P(DialogueTest, HostCalls) {
    Run(GetParam().script);
    EXPECT_EQ(host.calls, GetParam().calls);
    EXPECT_FALSE(script.scriptActive());
}

// The row's name becomes part of the test's name, so it must be unique and made of letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Script, DialogueTest, ::testing::ValuesIn(kDialogueCases),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScriptTest, FailedWaitTextEndsScriptAndProgram) {
    // The first wait finds its text and the second doesn't, so the script gets as far as "me" and
    // then reports the missing text and ends the program.
    host.waitAnswers = {true, false};
    EXPECT_EQ(Run("WAITTEXT 5,login:\nSENDKEY me^M\nWAITTEXT 0, \"Password:\"\nSENDKEY never\n"), ScriptState::Ended);
    EXPECT_EQ(host.calls, (Calls{"wait:5000:login:", "send:me\r",
                                 "wait:0:Password:", "box:Error Message:Can't found text : Password:", "end"}));
    EXPECT_FALSE(script.scriptActive());
    // The program is going: nothing more runs.
    host.calls.clear();
    // Ended is final for this interpreter: the same readable file is not run again and the host
    // hears nothing.
    EXPECT_EQ(script.RunScript(Path()), ScriptState::Ended);
    EXPECT_TRUE(host.calls.empty());
}

TEST_F(ScriptTest, DisconnectHangsUpTheModemOnlyOnSerial) {
    host.Config().medium = kSerial;
    Run("DISCONNECT\nSENDKEY never\n");
    // The pause after "+++" gives a modem time to change to command mode before the hang-up
    // command, which is sent twice. Over telnet there is no modem, so only the end of the program
    // remains.
    EXPECT_EQ(host.calls, (Calls{"send:+++", "sleep:2000", "send:\rATH\r", "sleep:500", "send:ATH\r", "end"}));

    // A second interpreter is needed because the first has ended its program and would run nothing
    // more.
    RecordingScriptHost telnet;
    telnet.Config().medium = kTelnet;
    ScriptInterpreter other(telnet);
    WriteText(Path("t.scp"), "DISCONNECT\n");
    EXPECT_EQ(other.RunScript(Path("t.scp")), ScriptState::Ended);
    EXPECT_EQ(telnet.calls, (Calls{"end"}));
}

TEST_F(ScriptTest, MissingFileIsReported) {
    // A script that can't be opened leaves the state Idle, not Ended, so the same interpreter can
    // be used for the paths below.
    EXPECT_EQ(script.RunScript(Path("absent.scp")), ScriptState::Idle);
    EXPECT_EQ(host.calls, (Calls{"box:Error Message:Can't open script file : " + Path("absent.scp")}));
    EXPECT_FALSE(script.scriptActive());
    host.calls.clear();
    // A folder, a device that never ends and a pipe without a writer are no scripts.
    const std::string fifo = Path("pipe.scp");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Reading /dev/zero finds no end, and opening a pipe for reading normally blocks until a
    // writer comes. A reader that accepted either would hang here instead of reporting it.
    for (const std::string& path : {dir.path().string(), std::string("/dev/zero"), fifo}) {
        host.calls.clear();
        EXPECT_EQ(script.RunScript(path), ScriptState::Idle) << path;
        EXPECT_EQ(host.calls, (Calls{"box:Error Message:Can't open script file : " + path}));
    }
}

// ---- SET ---------------------------------------------------------------------

struct SetCase {
    const char* name;
    int medium;  // before
    std::string line;
    Calls calls;
    // The port counts from 0, so "SET PORT 2" stores 1. The speed is stored as an index and not as
    // a rate: 300 gives 0, 9600 gives 4 and 115200 gives 8.
    int mediumAfter, portAfter, baudAfter;
    std::string hostAfter;
};

// A single blank makes a difference after TCPIP: with it the medium changes to telnet although no
// host is named and no channel opens, without it nothing changes. A speed reopens the channel only
// on a serial line. A host of 40 letters is cut to 30.
const SetCase kSetCases[] = {
    {"PortTwo", kTelnet, "SET PORT 2", {"open:0"}, kSerial, 1, 2, "old"},
    {"PortWordIgnoresCase", kSerial, "set port 4", {"open:0"}, kSerial, 3, 2, "old"},
    {"PortFiveIsNothing", kSerial, "SET PORT 5", {}, kSerial, 0, 2, "old"},
    {"PortTcpIpWithHost", kSerial, "SET PORT TCPIP example.org:2323", {"open:1"}, kTelnet, 0, 2, "example.org:2323"},
    {"PortTcpIpBlankOnly", kSerial, "SET PORT TCPIP ", {}, kTelnet, 0, 2, "old"},
    {"PortTcpIpAloneIsNothing", kSerial, "SET PORT TCPIP", {}, kSerial, 0, 2, "old"},
    {"HostCutToThirty",
     kSerial,
     "SET PORT TCPIP " + std::string(40, 'h'),
     {"open:1"},
     kTelnet,
     0,
     2,
     std::string(30, 'h')},
    {"SpeedOnSerialReopens", kSerial, "SET SPEED 115200", {"open:0"}, kSerial, 0, 8, "old"},
    {"SpeedOnNetworkOnlyStores", kTelnet, "SET SPEED 9600", {}, kTelnet, 0, 4, "old"},
    {"SpeedLowest", kTelnet, "SET SPEED 300", {}, kTelnet, 0, 0, "old"},
    {"UnknownSpeed", kSerial, "SET SPEED 9601", {}, kSerial, 0, 2, "old"},
    {"IpAddrHasNoEffect", kSerial, "SET IPADDR 10.0.0.1", {}, kSerial, 0, 2, "old"},
    {"UnknownWord", kSerial, "SET BAUD 9600", {}, kSerial, 0, 2, "old"},
};

class SetTest : public ScriptTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(SetTest, ChangesTheRecordAndTheChannel) {
    const SetCase& c = GetParam();
    host.Config().medium = static_cast<uint8_t>(c.medium);
    // Port 0, speed index 2 and host "old" are the starting values, so a row that repeats them
    // expects that field to stay untouched.
    host.Config().serialPort = 0;
    host.Config().baudIndex = 2;
    SetFieldText(host.Config().tcpHost, "old");
    Run(c.line + "\n");
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_EQ(host.Config().medium, c.mediumAfter);
    EXPECT_EQ(host.Config().serialPort, c.portAfter);
    EXPECT_EQ(host.Config().baudIndex, c.baudAfter);
    EXPECT_EQ(FieldText(host.Config().tcpHost), c.hostAfter);
}

INSTANTIATE_TEST_SUITE_P(Script, SetTest, ::testing::ValuesIn(kSetCases),
                         [](const auto& test) { return std::string(test.param.name); });

// ---- transfers and resumption ---------------------------------------------------

TEST_F(ScriptTest, SendPausesUntilTheTransferHasEnded) {
    // SEND asks the host whether the file can be read, and this set is the answer; no such file
    // exists on disk.
    host.readable = {"data.bin"};
    EXPECT_EQ(Run("SEND data.bin\nSENDKEY after^M\nEXIT\n"), ScriptState::Suspended);
    EXPECT_EQ(host.calls, (Calls{"transfer:send:data.bin"}));
    EXPECT_TRUE(script.scriptActive());
    EXPECT_TRUE(script.waitingForTransfer());

    host.calls.clear();
    // The rest of the script runs inside this call, so its calls are already noted when the state
    // comes back.
    EXPECT_EQ(script.TransferEnded(), ScriptState::Ended);
    EXPECT_EQ(host.calls, (Calls{"send:after\r", "end"}));
    EXPECT_FALSE(script.scriptActive());
}

TEST_F(ScriptTest, TransferEndWithoutPausedScriptDoesNothing) {
    Run("SENDKEY a\n");
    host.calls.clear();
    // With nothing paused the call must not start the finished script again.
    EXPECT_EQ(script.TransferEnded(), ScriptState::Idle);
    EXPECT_TRUE(host.calls.empty());
}

struct CannotStartCase {
    const char* name;
    std::string line;
    // These are the host's three answers: whether "f" can be read, whether a transfer is already
    // running, and whether a new one is accepted.
    bool readable, running, starts;
    Calls calls;
};

// An unreadable file or a running transfer is reported without a start being tried; a refused
// start shows the attempt first and the box after it. REXEC turns the progress messages off before
// its attempt, so a refusal has to turn them on again before the box.
const CannotStartCase kCannotStart[] = {
    {"SendUnreadable", "SEND nothing.txt", false, false, true, {"box:Error Message:Can't send file : nothing.txt"}},
    {"SendWhileTransferRuns", "SEND f", true, true, true, {"box:Error Message:Can't send file : f"}},
    {"SendStartRefused", "SEND f", true, false, false, {"transfer:send:f", "box:Error Message:Can't send file : f"}},
    {"ReceiveWhileTransferRuns", "RECEIVE f", true, true, true, {"box:Error Message:Can't receive file : f"}},
    {"ReceiveStartRefused",
     "RECEIVE f",
     true,
     false,
     false,
     {"transfer:receive:f", "box:Error Message:Can't receive file : f"}},
    {"RexecWhileTransferRuns",
     "REXEC dir",
     true,
     true,
     true,
     {"box:Error Message:Can't execute kermit server command : dir"}},
    {"RexecStartRefused",
     "REXEC dir",
     true,
     false,
     false,
     {"progress:off", "transfer:rexec:dir", "progress:on",
      "box:Error Message:Can't execute kermit server command : dir"}},
};

class CannotStartTest : public ScriptTest, public ::testing::WithParamInterface<CannotStartCase> {};

TEST_P(CannotStartTest, ReportsAndEndsTheScript) {
    const CannotStartCase& c = GetParam();
    if (c.readable) host.readable = {"f"};
    host.transferRunning = c.running;
    host.transferStarts = c.starts;
    // REXEC changes the protocol to 0 while it works. Starting from 1 makes it visible below
    // whether a refused start puts the old value back.
    host.Config().protocol = 1;
    // Idle although a line is left: the error drops the rest of the script but doesn't end the
    // program.
    EXPECT_EQ(Run(c.line + "\nSENDKEY never\n"), ScriptState::Idle);
    EXPECT_EQ(host.calls, c.calls);
    EXPECT_FALSE(script.scriptActive());
    EXPECT_FALSE(script.scriptReceivePending);
    EXPECT_EQ(host.Config().protocol, 1);
}

INSTANTIATE_TEST_SUITE_P(Script, CannotStartTest, ::testing::ValuesIn(kCannotStart),
                         [](const auto& test) { return std::string(test.param.name); });

TEST_F(ScriptTest, ReceiveAsksForTheNamedFile) {
    EXPECT_EQ(Run("RECEIVE report.txt\nECHO got it\n"), ScriptState::Suspended);
    // The name stays available while the script is paused, after the line that gave it has been
    // left.
    EXPECT_EQ(script.receiveName(), "report.txt");
    EXPECT_EQ(script.TransferEnded(), ScriptState::Idle);
    EXPECT_EQ(host.calls, (Calls{"transfer:receive:report.txt", "echo:got it"}));
}

TEST_F(ScriptTest, RexecRunsWithKermitAndRestoresTheProtocolAfter) {
    host.Config().protocol = 1;  // ASCII chosen by the user
    EXPECT_EQ(Run("REXEC ls -l\nSENDKEY done\n"), ScriptState::Suspended);
    EXPECT_EQ(host.calls, (Calls{"progress:off", "transfer:rexec:ls -l"}));
    // While the command runs, the flag marks that there is something to restore, savedProtocol
    // keeps the user's choice of 1 and the record holds 0.
    EXPECT_TRUE(script.scriptReceivePending);
    EXPECT_EQ(script.savedProtocol, 1);
    EXPECT_EQ(host.Config().protocol, 0);
    // For REXEC the same field holds the command text instead of a file name.
    EXPECT_EQ(script.receiveName(), "ls -l");

    host.calls.clear();
    EXPECT_EQ(script.TransferEnded(), ScriptState::Idle);
    // The progress messages come back before the next script line runs.
    EXPECT_EQ(host.calls, (Calls{"progress:on", "send:done"}));
    EXPECT_FALSE(script.scriptReceivePending);
    EXPECT_EQ(host.Config().protocol, 1);
}

TEST_F(ScriptTest, RunScriptWhilePausedContinuesThePausedScript) {
    host.readable = {"a"};
    Run("SEND a\nSENDKEY one\n", "first.scp");
    WriteText(Path("second.scp"), "SENDKEY two\n");
    host.calls.clear();
    // The path is ignored while a script is paused. The rest of first.scp runs, so "one" is sent
    // and "two" is not.
    EXPECT_EQ(script.RunScript(Path("second.scp")), ScriptState::Idle);
    EXPECT_EQ(host.calls, (Calls{"send:one"}));
    // Now idle: a new start opens the file it is given.
    host.calls.clear();
    script.RunScript(Path("second.scp"));
    EXPECT_EQ(host.calls, (Calls{"send:two"}));
}

TEST_F(ScriptTest, StartFromInsideAWaitIsIgnored) {
    WriteText(Path("other.scp"), "SENDKEY other\n");
    // The hook runs while the outer RunScript is still in its wait. The inner call must return at
    // once without touching the other file or the line position, so the outer script goes on with
    // "next".
    host.duringWait = [&] { EXPECT_EQ(script.RunScript(Path("other.scp")), ScriptState::Suspended); };
    Run("WAITTEXT 1,$\nSENDKEY next\n");
    EXPECT_EQ(host.calls, (Calls{"wait:1000:$", "send:next"}));
}

// ---- the file as the interpreter reads it ---------------------------------------

TEST_F(ScriptTest, LongLineSplitsAfterNinetyNineCharacters) {
    // "ECHO " and 94 letters fill the first 99 characters; the rest is a line of its own.
    Run("ECHO " + std::string(94, 'a') + "EXIT\nSENDKEY never\n");
    // EXIT is taken as a command although it stood in the middle of a line of text.
    EXPECT_EQ(host.calls, (Calls{"echo:" + std::string(94, 'a'), "end"}));
}

TEST(ScriptFileTest, LinesAsRead) {
    TempDir dir;
    const std::string path = dir.file("lines.scp");
    const std::string longLine(250, 'x');
    // The 250 letters come back as 99, 99 and 52, the last piece with its line end. A line of 98
    // letters and its line end makes exactly 99 and stays whole. A \r goes only when \n follows
    // it, and the last line gets no line end added.
    WriteText(path, "one\r\ntwo\rstill\n" + std::string(98, 'y') + "\n" + longLine + "\nlast");
    ScriptFile file;
    ASSERT_TRUE(file.Open(path));
    std::vector<std::string> lines;
    std::string line;
    while (file.ReadLine(line)) {
        EXPECT_LE(line.size(), ScriptFile::kMaxLineChars);
        lines.push_back(line);
    }
    EXPECT_EQ(lines,
              (std::vector<std::string>{"one\n", "two\rstill\n", std::string(98, 'y') + "\n", std::string(99, 'x'),
                                        std::string(99, 'x'), std::string(52, 'x') + "\n", "last"}));
    // Reading past the end keeps returning false.
    EXPECT_FALSE(file.ReadLine(line));
}

// A script saved as UTF-8 speaks the session's Thai code; other files are bytes.
TEST(ScriptFileTest, ThaiInUtf8IsReadInTheSessionsCode) {
    // In TIS-620 a Thai letter's byte is its code point less 0x0E00 plus 0xA0, so U+0E01 becomes
    // A1, U+0E48 becomes E8 and U+0E3F becomes DF.
    const std::string koKai = "\xE0\xB8\x81", maiEk = "\xE0\xB9\x88", baht = "\xE0\xB8\xBF";
    // There is no letter at this code point and so no byte to convert it to; it has to stay as it
    // is in UTF-8.
    const std::string unassigned = "\xE0\xB8\xBB";  // U+0E3B
    struct {
        const char* name;
        std::string file;
        // As the rows use it, 0 selects TIS-620, 1 selects KU and 2 leaves the text in UTF-8.
        int thaiCode;
        // One stray byte makes the whole file count as plain bytes, so even its valid Thai letter
        // stays unconverted. The line limit counts characters: 97 letters and two Thai ones make
        // 99 and fit, although they take 103 bytes in the file, and "y" starts the next line.
        std::vector<std::string> lines;
    } cases[] = {
        {"to TIS-620", "WAITTEXT 5," + koKai + maiEk + "\r\n" + baht, 0, {"WAITTEXT 5,\xA1\xE8\n", "\xDF"}},
        {"to KU", "SENDKEY \xE0\xB8\x83\n", 1, {"SENDKEY \x9A\n"}},
        {"kept for a UTF-8 host", "SENDKEY " + koKai + "\n", 2, {"SENDKEY " + koKai + "\n"}},
        {"other letters stay UTF-8",
         "ECHO \xC3\xA9" + unassigned + koKai + "\n",
         0,
         {"ECHO \xC3\xA9" + unassigned + "\xA1\n"}},
        {"not UTF-8: bytes as they are", "ECHO " + koKai + "\xA1\n", 0, {"ECHO " + koKai + "\xA1\n"}},
        {"a Thai letter counts as one character",
         std::string(97, 'x') + koKai + koKai + "y",
         0,
         {std::string(97, 'x') + "\xA1\xA1", "y"}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("thai.scp");
        WriteText(path, c.file);
        ScriptFile file;
        ASSERT_TRUE(file.Open(path, c.thaiCode));
        std::vector<std::string> lines;
        std::string line;
        while (file.ReadLine(line)) lines.push_back(line);
        EXPECT_EQ(lines, c.lines);
    }
}

// The window closes during a wait: the script ends there, without its message.
TEST_F(ScriptTest, StopDuringAWaitEndsTheScriptQuietly) {
    host.waitAnswers = {false};
    // The wait then returns false, which would normally bring the message box and the end of the
    // program. After Stop neither may happen.
    host.duringWait = [this] { script.Stop(); };
    EXPECT_EQ(Run("WAITTEXT 5,never\nSENDKEY no\n"), ScriptState::Idle);
    EXPECT_EQ(host.calls, (Calls{"wait:5000:never"}));
    EXPECT_FALSE(script.scriptActive());
    // This is the difference from a failed wait: the program isn't marked as ended, so the next
    // Run is accepted.
    EXPECT_FALSE(script.programEnded());
    // A later start is a fresh script.
    EXPECT_EQ(Run("SENDKEY yes\n"), ScriptState::Idle);
    EXPECT_EQ(host.calls.back(), "send:yes");
}

TEST_F(ScriptTest, BinaryGarbageRunsToTheEndWithoutHarm) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    std::mt19937 random(7);
    std::string bytes;
    for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(random() & 0xFF));
    // Lines that could end the program or pause it are unlikely; make sure of it.
    for (const char* keyword : {"EXIT", "exit", "DISCONNECT", "WAITTEXT", "SEND", "RECEIVE", "REXEC"})
        for (std::size_t at = bytes.find(keyword); at != std::string::npos; at = bytes.find(keyword, at))
            bytes[at] = '#';
    // The leading line end closes whatever the random bytes left open, so SENDKEY stands at the
    // start of a line. Its text as the last call proves that the reader got through to the end.
    bytes += "\nSENDKEY tail\n";
    EXPECT_EQ(Run(bytes), ScriptState::Idle);
    ASSERT_FALSE(host.calls.empty());
    EXPECT_EQ(host.calls.back(), "send:tail");
    EXPECT_FALSE(script.scriptActive());
}

TEST(ScriptParserTest, SplitLine) {
    struct {
        // Blanks and tabs before the keyword and before the argument are dropped, as is the line
        // end, but blanks at the end of the argument stay: "  SEND   a b c " gives "SEND" and "a b
        // c ". An empty line gives two empty texts.
        std::string line, keyword, argument;
    } cases[] = {
        {"  SEND   a b c \n", "SEND", "a b c "},
        {"EXIT\n", "EXIT", ""},
        {"EXIT", "EXIT", ""},
        {"\n", "", ""},
        {"", "", ""},
        {"\tWAITTEXT\t5,x\n", "WAITTEXT", "5,x"},
    };
    for (const auto& c : cases) {
        const ScriptLine l = SplitScriptLine(c.line);
        EXPECT_EQ(l.keyword, c.keyword) << c.line;
        EXPECT_EQ(l.argument, c.argument) << c.line;
    }
}

}  // namespace
