// The connection dialogues against scripted hosts: what is sent, in which
// order, what is waited for, and when the run gives up.
#include "ScriptedLine.h"

#include "autoconnect/AutoConnect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace lv {
namespace {

using test::RecordingProgress;
using test::ScriptedLine;

// Runs AutoConnector against a scripted line and checks the exact texts sent, the statuses shown
// and how the run ends. A fixture test first edits config and sets line.host, which maps a port
// and a sent text to the reply, and then calls Connector(); this builds the connector once and
// keeps it, so later calls read what the run left in portDevice. An unset host or an empty reply
// stands for silence. ModemDialTest adds a modem and a pool of numbers to the same fixture, while
// tests that loop over dialogue cases build a fresh line and connector for each.
bool Contains(const std::string& s, const std::string& part) { return s.find(part) != std::string::npos; }

class AutoConnectTest : public ::testing::Test {
protected:
    // The defaults go in first, since they would overwrite the fields set here. serialPort counts
    // from 0, so the tests find this port's result at portDevice[1].
    AutoConnectTest() {
        SetConfigDefaults(config);
        config.medium = kSerial;
        config.serialPort = 0;
        line.serialPort = 0;
        SetFieldText(config.loginPrompt, "login:");
        SetFieldText(config.passwordPrompt, "Password:");
        SetFieldText(config.loginResponse, "alice");
        SetFieldText(config.passwordResponse, "s3cret");
    }
    AutoConnector& Connector() {
        if (!connector)
            connector = std::make_unique<AutoConnector>(config, line, progress, [this](uint32_t n) {
                // A queued number picks the slot; an empty queue gives 0. The modulo keeps the
                // answer below n, as an index must be: with n at 3, a queued 2 stays 2.
                const uint32_t r = randoms.empty() ? 0 : randoms.front();
                if (!randoms.empty()) randoms.pop_front();
                return r % n;
            });
        return *connector;
    }
    // A login host: a login prompt for CR, a password prompt for the user name.
    static std::string LoginHost(const std::string& sent) {
        // One, two and three CRs all get the prompt because the runs probe differently: two on a
        // direct line, one after a modem connects, three at a terminal server. Text that matches
        // no line here meets silence.
        if (sent == "\r" || sent == "\r\r" || sent == "\r\r\r") return "\r\nlogin: ";
        if (sent == "alice\r") return "alice\r\nPassword:";
        if (sent == "s3cret\r") return "\r\nWelcome\r\n$ ";
        return "";
    }

    ConfigRecord config{};
    ScriptedLine line;
    RecordingProgress progress;
    std::deque<uint32_t> randoms;
    std::unique_ptr<AutoConnector> connector;
};

TEST_F(AutoConnectTest, DirectConnectLogsInWithDecodedResponses) {
    SetFieldText(config.passwordResponse, "s3^Jx");  // key text: LF inside
    line.host = [](int, const std::string& s) {
        if (s == "\r\r") return std::string("login: ");
        if (s == "alice\r") return std::string("Password:");
        return std::string();
    };
    EXPECT_TRUE(Connector().AutoConnect());
    // The typed pair ^J has become one LF and each response has gained a CR: s3^Jx goes out as s3,
    // LF, x, CR.
    EXPECT_EQ(line.sent, (std::vector<std::string>{"\r\r", "alice\r", "s3\nx\r"}));
    EXPECT_EQ(Connector().portDevice[1], kLoginPrompt);
    EXPECT_TRUE(progress.Has("Wait login prompt..."));
    EXPECT_TRUE(progress.Has("Send Password Response..."));
    // The progress never shows a response.
    for (const std::string& s : progress.statuses) EXPECT_FALSE(Contains(s, "s3")) << s;
    EXPECT_EQ(progress.titles, std::vector<std::string>{"Connection Message"});
    EXPECT_EQ(progress.closed, 1);
    // Also expected after a failure, after Esc and after a manual dial without a modem, so a new
    // early return in the run has to restore it too.
    EXPECT_TRUE(line.asyncOn);
}

TEST_F(AutoConnectTest, LoginWithoutPasswordPromptFails) {
    line.host = [](int, const std::string& s) { return s == "\r\r" ? std::string("login: ") : std::string(); };
    EXPECT_FALSE(Connector().AutoConnect());
    // The probe is the only text answered, so the wait for a password prompt runs out; the user
    // name goes out once and is not retried.
    EXPECT_EQ(line.CountSent("alice\r"), 1);
    EXPECT_EQ(progress.closed, 1);
    EXPECT_TRUE(line.asyncOn);
}

TEST_F(AutoConnectTest, SilentLineTriesToLeaveProgramsThenGivesUp) {
    EXPECT_FALSE(Connector().AutoConnect());
    // In the first row each attempt to leave a program is followed by the two-CR probe, from
    // control characters through logout to exit. Five more texts then try the application and
    // modem exits, and one last probe decides: 17 texts in all.
    const std::vector<std::string> want{
        "\r\r", "\x19\x19", "\r\r", "\x03", "\r\r", "\x04", "\r\r", "logout\r", "\r\r", "exit\r", "\r\r",
        // ExitApplication on a COM port, then the probe once more
        "\x19\x19\x1a\x1a\r", "\x03\x03logout\r\x04\r", "+++", "\rATH\r", "ATH\r", "\r\r"};
    EXPECT_EQ(line.sent, want);
    EXPECT_TRUE(progress.Has("Try to exit system..."));
    EXPECT_TRUE(progress.Has("Try to exit Application..."));
    EXPECT_EQ(Connector().portDevice[1], -1);
}

TEST_F(AutoConnectTest, HostInsideAProgramIsReachedAfterLogout) {
    line.host = [](int, const std::string& s) {
        static bool left = false;
        if (s == "logout\r") left = true;
        if (left && s == "\r\r") return std::string("login: ");
        if (s == "alice\r") return std::string("Password:");
        return std::string();
    };
    EXPECT_TRUE(Connector().AutoConnect());
    // exit is the step after logout in the silent-line order, so its absence shows that the
    // attempts stop at the first prompt.
    EXPECT_EQ(line.CountSent("exit\r"), 0);
}

TEST_F(AutoConnectTest, TerminalServerWithoutLoginResponseIsConnectedAtItsPrompt) {
    config.connectDevice = kTerminalServer;
    SetFieldText(config.termServerPrompt, "Local>");
    SetFieldText(config.loginResponse, "");
    line.host = [](int, const std::string& s) { return s == "\r\r\r" ? std::string("Local> ") : std::string(); };
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.sent, std::vector<std::string>{"\r\r\r"});
}

TEST_F(AutoConnectTest, TerminalServerThenHostLogin) {
    config.connectDevice = kTerminalServer;
    SetFieldText(config.termServerPrompt, "Local>");
    SetFieldText(config.termServerResponse, "c host1");
    line.host = [](int, const std::string& s) {
        // The server prompts twice, for the probe and again after the disconnect command; only
        // then does c host1 go out, followed by the login as on a direct line.
        if (s == "\r\r\r" || s == "disconn all\r") return std::string("Local> ");
        if (s == "\r\r") return std::string("host1 login: ");
        if (s == "alice\r") return std::string("Password:");
        return std::string();
    };
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.sent,
              (std::vector<std::string>{"\r\r\r", "disconn all\r", "c host1\r", "\r\r", "alice\r", "s3cret\r"}));
}

TEST_F(AutoConnectTest, VdmPasswordDestinationThenLogin) {
    config.connectDevice = kVdmDevice;
    SetFieldText(config.vdmPasswordPrompt, "VDM password:");
    SetFieldText(config.vdmPasswordResponse, "vpw");
    SetFieldText(config.vdmDestPrompt, "Destination:");
    SetFieldText(config.vdmDestResponse, "unix");
    line.host = [](int, const std::string& s) {
        if (s == "\r\r\r\r") return std::string("VDM password:");
        if (s == "vpw\r") return std::string("Destination:");
        if (s == "\r\r\r") return std::string("login: ");
        if (s == "alice\r") return std::string("Password:");
        return std::string();
    };
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.sent,
              (std::vector<std::string>{"\r\r\r\r", "vpw\r", "unix\r", "\r", "\r\r\r", "alice\r", "s3cret\r"}));
    // The port keeps the first prompt recognised, not the login prompt that came later.
    EXPECT_EQ(Connector().portDevice[1], kVdmPassword);
}

TEST_F(AutoConnectTest, ModemOnTheNetworkEndsAtOnce) {
    config.connectDevice = kModemDevice;
    config.medium = kTelnet;
    line.medium = 1;
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_TRUE(line.sent.empty());
    EXPECT_EQ(progress.closed, 1);
}

TEST_F(AutoConnectTest, EscDuringAWaitEndsTheRun) {
    line.abortAfterWaits = 1;
    EXPECT_FALSE(Connector().AutoConnect());
    // A silent line alone would draw 17 texts; the Esc leaves only the first probe.
    EXPECT_EQ(line.sent, std::vector<std::string>{"\r\r"});
    EXPECT_EQ(progress.closed, 1);
    EXPECT_TRUE(line.asyncOn);
}

// A host that takes the probe's second CR as an empty user name asks for a
// password at once, and one that takes an empty password opens a shell: the
// login response then lands in the shell. That stale "Password:" must not
// take the password, neither on a direct line nor after a modem's CONNECT.
TEST_F(AutoConnectTest, StalePasswordPromptNeverTakesThePassword) {
    struct Case {
        const char* name;
        int device;
        const char* probe;  // what the host answers with both prompts
    } cases[] = {{"direct", kDirectConnect, "\r\r"}, {"modem", kModemDevice, "\r"}};
    for (const Case& c : cases) {
        ScriptedLine fresh;
        fresh.serialPort = 0;
        config.connectDevice = static_cast<uint8_t>(c.device);
        SetFieldText(config.poolNumbers[0], "5550001");
        const std::string probe = c.probe;
        fresh.host = [probe](int, const std::string& s) {
            // Both prompts arrive in one reply, so Password: is already there before the user name
            // is sent. The shell's answer to alice holds no second one, and the run has to wait
            // for that and fail.
            if (s == probe) return std::string("\r\nlogin: \r\nPassword:");
            if (s == "AT\r") return std::string("\r\nOK\r\n");
            if (s.rfind("ATD", 0) == 0) return std::string("\r\nCONNECT 9600\r\n");
            return std::string("\r\n$ ");  // the shell
        };
        AutoConnector dialler(config, fresh, progress, [](uint32_t) { return 0u; });
        EXPECT_FALSE(dialler.AutoConnect()) << c.name;
        EXPECT_EQ(fresh.CountSent("alice\r"), 1) << c.name;
        EXPECT_EQ(fresh.CountSent("s3cret\r"), 0) << c.name;
    }
}

TEST_F(AutoConnectTest, UnknownDeviceValueIsTreatedAsDirectConnect) {
    config.connectDevice = 77;
    line.host = [](int, const std::string& s) { return LoginHost(s); };
    EXPECT_TRUE(Connector().AutoConnect());
}

// ---- modem and telephone pool ---------------------------------------------

// A Hayes modem: OK to AT commands, a result per dialled number.
struct ModemScript {
    // A default ModemScript{} leaves this empty, and calling it then throws
    // std::bad_function_call. Tests that use one either answer ATD themselves or expect no dial.
    std::function<std::string(const std::string& number)> dial;
    std::string operator()(int, const std::string& s) const {
        // Cuts the four characters of ATDT or ATDP and the closing CR: "ATDT555001\r" has 11
        // characters, so 11 - 5 = 6 remain, "555001". A dial prefix stays in.
        if (s.rfind("ATD", 0) == 0) return dial(s.substr(4, s.size() - 5));
        if (s == "AT\r" || s == "ATZ\r" || s == "ATH\r" || s == "\rATH\r") return "\r\nOK\r\n";
        return "";
    }
};

class ModemDialTest : public AutoConnectTest {
protected:
    ModemDialTest() {
        config.connectDevice = kModemDevice;
        SetFieldText(config.loginPrompt, "");
        SetFieldText(config.loginResponse, "");
        // The last digit is the slot, so a dialled number names the slot it came from.
        for (int i : {1, 3, 8}) SetFieldText(config.poolNumbers[i], "55500" + std::to_string(i));
    }
};

TEST_F(ModemDialTest, SequenceDialsTheFilledSlotsInOrderAndWraps) {
    int calls = 0;
    // Four calls are busy and the fifth connects. With three slots filled, the fourth call wraps
    // to slot 1 and the fifth takes slot 3.
    line.host = ModemScript{[&](const std::string&) { return ++calls < 5 ? "\r\nBUSY\r\n" : "\r\nCONNECT 9600\r\n"; }};
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.Dialled(), (std::vector<std::string>{"555001", "555003", "555008", "555001", "555003"}));
    EXPECT_TRUE(progress.Has("Dial at time 1 with Telno. 555001..."));
    EXPECT_TRUE(progress.Has("Dial at time 5 with Telno. 555003..."));
    EXPECT_TRUE(progress.Has("Modem Busy..."));
    // A failed dial hangs up through command mode before the next.
    const auto first = std::find(line.sent.begin(), line.sent.end(), "ATDT555001\r");
    ASSERT_NE(first, line.sent.end());
    // The escape comes first, since the modem obeys AT only in command mode; here its OK to AT
    // ends the escapes after one, and ATH follows.
    EXPECT_EQ(*(first + 1), "+++");
    EXPECT_EQ(*(first + 2), "AT\r");
    EXPECT_EQ(*(first + 3), "\rATH\r");
    EXPECT_EQ(line.sent.back(), "\r");  // connected: CR, CR
}

TEST_F(ModemDialTest, RandomTakesTheSlotTheRandomSourceNames) {
    config.poolMethod = 1;
    // These are positions among the three filled slots, not slot numbers: 2 is slot 8, 0 is slot 1
    // and 1 is slot 3.
    randoms = {2, 0, 1};
    int calls = 0;
    line.host = ModemScript{[&](const std::string&) { return ++calls < 3 ? "NO DIALTONE\r\n" : "CONNECT\r\n"; }};
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.Dialled(), (std::vector<std::string>{"555008", "555001", "555003"}));
    EXPECT_TRUE(progress.Has("No Dial Tone..."));
}

TEST_F(ModemDialTest, TenBusyAttemptsFail) {
    line.host = ModemScript{[](const std::string&) { return "BUSY\r\n"; }};
    EXPECT_FALSE(Connector().AutoConnect());
    // The limit counts attempts over the whole pool, not per number. The tenth falls on slot 1
    // again, since (10 - 1) % 3 = 0.
    EXPECT_EQ(line.Dialled().size(), 10u);
    EXPECT_TRUE(progress.Has("Dial at time 10 with Telno. 555001..."));
    EXPECT_FALSE(progress.Has("Dial at time 11 with Telno. 555003..."));
}

TEST_F(ModemDialTest, SilenceAfterDialWaitsDialingTimeAndHangsUpThreeTimesAtMost) {
    config.dialTime = 60;
    config.dialMethod = 1;
    SetFieldText(config.dialPrefix, "9,");
    // No answer to the dial, and "+++ AT" never answered either.
    line.host = [n = 0](int, const std::string& s) mutable {
        // The first AT has to succeed or nothing would be dialled; later silence makes the hang-up
        // use up its three escapes.
        if (s == "AT\r") return ++n == 1 ? std::string("OK\r\n") : std::string();  // the probe only
        return std::string();
    };
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_EQ(line.CountSent("ATDP9,555001\r"), 4);  // attempts 1, 4, 7, 10
    EXPECT_TRUE(progress.Has("No respone of Dial..."));
    EXPECT_NE(std::find(line.log.begin(), line.log.end(), "wait 60000"), line.log.end());
    // Per failed attempt: the call cancelled (CR, the hang-up string), then
    // three escapes and ATH.
    EXPECT_EQ(line.CountSent("+++"), 40);
    // Plain ATH belongs to the cancelled call and the one led by a CR to the hang-up after it,
    // once per attempt. With one escape in the first and three in the second, ten attempts make
    // 40.
    EXPECT_EQ(line.CountSent("ATH\r"), 10);
    EXPECT_EQ(line.CountSent("\rATH\r"), 10);
}

TEST_F(ModemDialTest, InitialStringAndLoginAfterConnect) {
    SetFieldText(config.modemInit, "ATZ");
    // The ModemDialTest constructor emptied these two; the password pair still holds the base
    // fixture's values.
    SetFieldText(config.loginPrompt, "login:");
    SetFieldText(config.loginResponse, "alice");
    line.host = [](int p, const std::string& s) {
        if (s.rfind("ATD", 0) == 0) return std::string("CONNECT 2400\r\n");
        if (s == "\r") return std::string("login: ");
        if (s == "alice\r") return std::string("Password:");
        return ModemScript{}(p, s);
    };
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(line.sent[1], "ATZ\r");
    EXPECT_EQ(line.sent.back(), "s3cret\r");
}

TEST_F(ModemDialTest, EmptyPoolFails) {
    for (auto& n : config.poolNumbers) SetFieldText(n, "");
    line.host = ModemScript{};
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_TRUE(progress.Has("No teleno in pool for dial..."));
    EXPECT_TRUE(line.Dialled().empty());
}

TEST_F(ModemDialTest, NumberWithControlCharactersIsNeverDialled) {
    for (auto& n : config.poolNumbers) SetFieldText(n, "");
    // Sent as it stands, the CR would end the dial command and pass ATZ to the modem as a second
    // one, so such a slot counts as unusable and the run fails.
    SetFieldText(config.poolNumbers[0], "123\rATZ");
    line.host = ModemScript{};
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_TRUE(line.Dialled().empty());
}

TEST(TelephonePool, ChoiceTable) {
    ConfigRecord c{};
    SetConfigDefaults(c);
    SetFieldText(c.poolNumbers[2], "1");
    SetFieldText(c.poolNumbers[9], "2");
    struct Case {
        // Slots 2 and 9 are filled. In sequence, -1 starts at 2, 2 leads to 9, 9 wraps to 2, and
        // 5, itself empty, moves on to 9. In random mode the source's 1 is the second filled slot,
        // 9.
        int method, previous, want;
    } cases[] = {{0, -1, 2}, {0, 2, 9}, {0, 9, 2}, {0, 5, 9}, {1, -1, 9}};
    for (const Case& k : cases) {
        c.poolMethod = static_cast<uint8_t>(k.method);
        EXPECT_EQ(ChooseTelephoneSlot(c, k.previous, [](uint32_t) { return 1u; }), k.want)
            << k.method << " " << k.previous;
    }
    for (auto& n : c.poolNumbers) SetFieldText(n, "");
    // poolMethod is still 1 from the last case, so the empty pool must be noticed before the
    // random source, here null, is called.
    EXPECT_EQ(ChooseTelephoneSlot(c, -1, nullptr), -1);
}

// ---- auto scan -------------------------------------------------------------

TEST_F(AutoConnectTest, AutoScanFindsLoginOnThirdPortAndLogsIn) {
    config.connectDevice = kAutoScan;
    // Port 2 cannot be opened and port 1 opens but stays silent; the scan must get past both and
    // stop at 3, before com4.
    line.openable = {1, 3};
    line.host = [](int port, const std::string& s) { return port == 3 ? LoginHost(s) : std::string(); };
    EXPECT_TRUE(Connector().AutoConnect());
    EXPECT_EQ(Connector().portDevice[3], kLoginPrompt);
    EXPECT_EQ(Connector().portDevice[1], -1);
    EXPECT_TRUE(progress.Has("Scan at port com1 at time 1..."));
    EXPECT_TRUE(progress.Has("Try to exit application at port com1..."));
    EXPECT_FALSE(progress.Has("Scan at port com4 at time 1..."));
    EXPECT_NE(std::find(progress.ports.begin(), progress.ports.end(), "COM3"), progress.ports.end());
    EXPECT_NE(std::find(progress.devices.begin(), progress.devices.end(), "Direct Server"), progress.devices.end());
    EXPECT_EQ(line.sent.back(), "s3cret\r");
}

TEST_F(AutoConnectTest, AutoScanRecognisesAModemAfterThreeProbes) {
    config.connectDevice = kAutoScan;
    line.openable = {2};
    int ats = 0;
    line.host = [&](int, const std::string& s) {
        if (s == "AT\r") {
            ++ats;
            return std::string("OK\r\n");
        }
        return std::string();
    };
    // Pool empty: recognised, then the dial gives up.
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_EQ(Connector().portDevice[2], kModem);
    EXPECT_EQ(ats, 3);
    EXPECT_TRUE(progress.Has("No teleno in pool for dial..."));
}

TEST_F(AutoConnectTest, AutoScanWithNothingAnsweringRunsTwoRoundsAndRestoresThePort) {
    config.connectDevice = kAutoScan;
    line.openable = {1};
    EXPECT_FALSE(Connector().AutoConnect());
    EXPECT_TRUE(progress.Has("Scan at port com4 at time 2..."));
    EXPECT_EQ(line.selected.back(), 1);
    EXPECT_EQ(std::count(line.sent.begin(), line.sent.end(), "+++"), 2);  // one exit per round on COM1
}

// ---- manual dial -----------------------------------------------------------

TEST_F(AutoConnectTest, ManualDialFindsTheModemPortAndDials) {
    line.openable = {2, 3};
    line.host = [](int port, const std::string& s) {
        if (port != 3) return std::string();
        if (s.rfind("ATD", 0) == 0) return std::string("CONNECT\r\n");
        return ModemScript{}(port, s);
    };
    EXPECT_TRUE(Connector().ManualDial("5551234"));
    EXPECT_EQ(line.Port(), 3);
    EXPECT_EQ(line.Dialled(), std::vector<std::string>{"5551234"});
    EXPECT_TRUE(progress.Has("Dial with Telno. 5551234 at time 1..."));
    EXPECT_TRUE(progress.Has("Success to dial with Telno 5551234 ..."));
    EXPECT_EQ(progress.titles, std::vector<std::string>{"Dial Message"});
}

// A dial given up on (Esc, or no answer within the Dialing Time) is
// cancelled on the modem, or it connects later with nobody there.
TEST_F(AutoConnectTest, ManualDialCancelsTheCallOnEscAndOnTimeOut) {
    struct Case {
        const char* name;
        // The first wait belongs to the modem probe, so 2 lands in the wait for the dial result;
        // -1 never aborts.
        int abortAfterWaits;  // 2: Esc during the dial's wait
        std::vector<std::string> afterDial;
    } cases[] = {
        {"esc", 2, {"\r", "+++", "ATH\r"}},
        {"time-out", -1, {"\r", "+++", "ATH\r", "+++", "AT\r"}},
    };
    for (const Case& c : cases) {
        ScriptedLine fresh;
        fresh.openable = {1};
        fresh.abortAfterWaits = c.abortAfterWaits;
        fresh.host = ModemScript{[](const std::string&) { return ""; }};
        AutoConnector dialler(config, fresh, progress, nullptr);
        EXPECT_FALSE(dialler.ManualDial("5551234")) << c.name;
        const auto dial = std::find(fresh.sent.begin(), fresh.sent.end(), "ATDT5551234\r");
        ASSERT_NE(dial, fresh.sent.end()) << c.name;
        // Limited to what was really sent, so a run that stops early fails the comparison instead
        // of reading past the end.
        const std::vector<std::string> after(
            dial + 1,
            dial + 1 +
                std::min<std::ptrdiff_t>(static_cast<std::ptrdiff_t>(c.afterDial.size()), fresh.sent.end() - dial - 1));
        EXPECT_EQ(after, c.afterDial) << c.name;
        // The hang-up string's pauses ("`") come before and after "+++".
        const auto plus = std::find(fresh.log.begin(), fresh.log.end(), "send +++");
        ASSERT_NE(plus, fresh.log.end());
        // log holds pauses and waits besides the sends, which is why the order is checked here and
        // not in sent. The silence on both sides is what lets a Hayes modem take +++ as an escape,
        // not as data.
        EXPECT_EQ(*(plus - 1), "pause 500");
        EXPECT_EQ(*(plus + 1), "pause 500");
    }
    // After Esc nothing more is dialled.
    ScriptedLine esc;
    esc.openable = {1};
    esc.abortAfterWaits = 2;
    esc.host = ModemScript{[](const std::string&) { return ""; }};
    AutoConnector dialler(config, esc, progress, nullptr);
    dialler.ManualDial("5551234");
    // A busy manual dial is tried twice, so one dial shows that Esc also drops the second try.
    EXPECT_EQ(esc.Dialled().size(), 1u);
}

TEST_F(AutoConnectTest, ManualDialTriesTwiceThenFails) {
    line.openable = {1};
    line.host = ModemScript{[](const std::string&) { return "BUSY\r\n"; }};
    EXPECT_FALSE(Connector().ManualDial("5551234"));
    // Manual dial stops after two attempts, against ten for the pool.
    EXPECT_EQ(line.Dialled().size(), 2u);
}

TEST_F(AutoConnectTest, ManualDialWithoutModemDialsNothing) {
    line.openable = {1, 2};
    EXPECT_FALSE(Connector().ManualDial("5551234"));
    EXPECT_TRUE(line.Dialled().empty());
    EXPECT_TRUE(progress.Has("Scan at port com4 at time 2..."));
    EXPECT_TRUE(line.asyncOn);
}

}  // namespace
}  // namespace lv
