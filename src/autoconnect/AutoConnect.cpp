// The automatic-connection dialogues and the modem dialler.
#include "autoconnect/AutoConnect.h"

#include "keyboard/KeyText.h"

#include <cstdarg>
#include <cstdio>

namespace lv {

namespace {

// Brings up a session by probing a line for known prompts and then playing the dialogue that fits
// what answered. AutoConnect probes the configured port or scans COM1 to COM4, records the answer
// in portDevice and hands the code to ActOnDevice, which starts the VDM, host or modem steps.
// These chain: a VDM leads into a host login, and so may a dialled modem. The steps share one
// ConnectLine, whose abort flag they poll between waits so that Esc ends the whole chain.
// AutoConnect and ManualDial turn asynchronous reception off for the dialogue and on again at its
// end.
constexpr uint32_t kProbeMs = 3000;
constexpr uint32_t kExitMs = 5000;
constexpr int kPoolSize = 10;
constexpr int kMediumTelnet = 1;
constexpr uint32_t kHangupPauseMs = 500;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 255 characters is cut, because vsnprintf keeps the last byte of the buffer for the
// terminator.
std::string Format(const char* format, ...) {
    char buffer[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// What each configured device is probed with, and what it answers.
struct DeviceProbe {
    // The code a wait reports when the configured prompt for this device arrives; ActOnDevice
    // later chooses the dialogue by it.
    int code;
    const char* probe;
    const char* status;
};
// ProbeConfiguredLine indexes this table with the configured device number, so the order of the
// rows must follow those numbers and not the DeviceCode values.
constexpr DeviceProbe kProbes[] = {
    {kLoginPrompt, "\r\r", "Wait login prompt..."},             // Direct Connect
    {kTermServer, "\r\r\r", "Wait terminal Server prompt..."},  // Terminal Server
    {kModem, "AT\r", "Wait Modem response..."},                 // Modem
    {kVdmPassword, "\r\r\r\r", "Wait VDM password prompt..."},  // VDM
};

// Tried in turn when the probe got no answer: a program may hold the line.
constexpr const char* kLeaveTexts[] = {"\x19\x19", "\x03", "\x04", "logout\r", "exit\r"};

}  // namespace

// Accepts bytes 0x20 to 0x7E, so a CR (0x0D) or a byte of 0x80 and above fails the whole text.
// Empty text passes, which lets an empty dial prefix through; callers that need a number test for
// emptiness themselves.
bool DialTextAllowed(std::string_view text) {
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x7F) return false;
    }
    return true;
}

std::string ConnectPortName(int index) {
    if (index == 0) return "TCP/IP";
    if (index >= 1 && index <= 4) return "COM" + std::to_string(index);
    return "";
}

std::string DeviceName(int code) {
    switch (code) {
    case kVdmPassword:
    case kVdmDestination: return "VDM";
    case kTermServer: return "Terminal Server";
    case kModem: return "MODEM";
    case kLoginPrompt:
    case kPasswordPrompt: return "Direct Server";
    default: return "";
    }
}

// Returns an index into poolNumbers, not into the list of filled slots. A number that could not go
// into a dial command counts as an empty slot, so it is passed over and not dialled.
int ChooseTelephoneSlot(const ConfigRecord& config, int previousSlot, const std::function<uint32_t(uint32_t)>& random) {
    std::vector<int> filled;
    for (int i = 0; i < kPoolSize; ++i) {
        const std::string number = FieldText(config.poolNumbers[i]);
        if (!number.empty() && DialTextAllowed(number)) filled.push_back(i);
    }
    if (filled.empty()) return -1;
    if (config.poolMethod == 1) {  // "Random"
        // Without a random source, or if it returns a value out of range, the first filled slot is
        // taken.
        const uint32_t pick = random ? random(static_cast<uint32_t>(filled.size())) : 0;
        return filled[pick < filled.size() ? pick : 0];
    }
    // "Sequence": the next filled slot after the previous one, wrapping.
    for (int k = 1; k <= kPoolSize; ++k) {
        // With slots 0, 3 and 7 filled and 3 used last, k runs over 4, 5, 6 and stops at 7; after
        // 7 it runs over 8, 9 and wraps to 0. At k = 10 it is back at the previous slot, so a lone
        // number is dialled again. Adding kPoolSize before the second modulo keeps the index from
        // going negative.
        const int slot = ((previousSlot + k) % kPoolSize + kPoolSize) % kPoolSize;
        for (const int f : filled)
            if (f == slot) return slot;
    }
    return filled.front();
}

AutoConnector::AutoConnector(ConfigRecord& config, ConnectLine& line, ConnectProgress& progress,
                             std::function<uint32_t(uint32_t)> random)
    : m_config(config), m_line(line), m_progress(progress), m_random(std::move(random)) {}

// Prompts and responses pass through DecodeKeyText here. Telephone numbers and the dial prefix are
// read with FieldText alone, so the text that is checked is the text that is dialled.
std::string AutoConnector::Text(const char (&field)[20]) const { return DecodeKeyText(FieldText(field)); }

void AutoConnector::SendLine(const std::string& text) { m_line.Send(text + "\r"); }

// The discard must come before the send: done afterwards, it could drop the very answer the next
// wait is for.
void AutoConnector::SendFresh(std::string_view text) {
    m_line.DiscardInput();
    m_line.Send(text);
}

int AutoConnector::Wait(int code, const std::string& text, uint32_t ms) {
    return m_line.WaitForAny({{code, text}}, ms);
}

// The codes given here are the ones ActOnDevice switches on, so a scan result can be passed to it
// unchanged.
std::vector<PromptChoice> AutoConnector::SixPrompts() const {
    return {{kVdmPassword, Text(m_config.vdmPasswordPrompt)}, {kVdmDestination, Text(m_config.vdmDestPrompt)},
            {kTermServer, Text(m_config.termServerPrompt)},   {kModem, Text(m_config.modemOk)},
            {kLoginPrompt, Text(m_config.loginPrompt)},       {kPasswordPrompt, Text(m_config.passwordPrompt)}};
}

bool AutoConnector::AutoConnect() {
    // An Esc left over from an earlier run would otherwise make Stop() true at once.
    m_line.ClearAbort();
    m_line.SetAsyncReception(false);
    m_progress.Open("Connection Message");

    // A stored device number above kAutoScan falls back to a direct connection, which also keeps
    // the index into kProbes within the table.
    const int device = m_config.connectDevice <= kAutoScan ? static_cast<int>(m_config.connectDevice)
                                                           : static_cast<int>(kDirectConnect);
    bool connected = false;
    int start = 1;
    int configured = -1;
    bool ready = true;
    if (device == kAutoScan) {
        // Taken before the scan, since SelectPort changes the port in use. Index 0 stands for TCP
        // and COM ports are one above SerialPort(), so serial port 2 gives index 3.
        const int before = m_line.Medium() == kMediumTelnet ? 0 : m_line.SerialPort() + 1;
        ready = PortScan();
        // Nothing answered anywhere: leave the session on the line it had.
        if (!ready && m_line.SelectPort(before)) m_line.SetAsyncReception(false);
    } else {
        configured = m_line.Medium() == kMediumTelnet ? 0 : m_line.SerialPort() + 1;
        start = configured;
        // A modem cannot be reached over Telnet, so that pairing fails here without anything being
        // sent.
        ready = !(device == kModemDevice && configured == 0) && ProbeConfiguredLine(device, configured);
    }
    // When ready is false the loop is skipped and control falls through to the common ending.
    for (int index = start; ready && !connected && index <= 4 && !Stop(); ++index) {
        const int code = portDevice[static_cast<std::size_t>(index)];
        if (code != kDeviceUnknown) {
            m_progress.ShowPort(ConnectPortName(index));
            m_progress.ShowDevice(DeviceName(code));
        }
        // With a fixed device, the ports after the configured one are shown from what portDevice
        // still holds but are not acted on.
        if (index != configured && device != kAutoScan) continue;
        if (code == kDeviceUnknown) continue;
        // A scan leaves the last port it tried open; talk to the one that answered.
        if (device == kAutoScan && m_line.SerialPort() + 1 != index) {
            if (!m_line.SelectPort(index)) continue;
            m_line.SetAsyncReception(false);
        }
        connected = ActOnDevice(code);
    }

    // Failure and Esc come through here as well, so the window closes and asynchronous reception
    // resumes however the dialogue ended.
    m_progress.Close();
    m_line.SetAsyncReception(true);
    return connected && !Stop();
}

// Works up from mild to drastic: the plain probe, then each leave text followed by a new probe,
// then ExitApplication and one last probe. The first answer ends it. With no answer at all, the
// leave texts alone can take 5 × (500 + 3000) ms, or 17.5 seconds.
bool AutoConnector::ProbeConfiguredLine(int device, int index) {
    const DeviceProbe& p = kProbes[device];
    std::string prompt;
    switch (device) {
    case kDirectConnect: prompt = Text(m_config.loginPrompt); break;
    case kTerminalServer: prompt = Text(m_config.termServerPrompt); break;
    case kModemDevice: prompt = Text(m_config.modemOk); break;
    default: prompt = Text(m_config.vdmPasswordPrompt); break;
    }
    Status(p.status);
    SendFresh(p.probe);
    int code = Wait(p.code, prompt, kProbeMs);
    if (code < 0 && !Stop()) {
        Status("Try to exit system...");
        for (const char* leave : kLeaveTexts) {
            Send(leave);
            Pause(500);
            // Input is dropped before each new probe, so output from the program being left is not
            // taken for the answer.
            SendFresh(p.probe);
            code = Wait(p.code, prompt, kProbeMs);
            if (code >= 0 || Stop()) break;
        }
    }
    if (code < 0 && !Stop()) {
        Status("Try to exit Application...");
        code = ExitApplication(index, {{p.code, prompt}}, kExitMs);
        // ExitApplication waits for the same prompt after its own sends; this probe covers a
        // program that has ended without showing it.
        if (code < 0 && !Stop()) {
            SendFresh(p.probe);
            code = Wait(p.code, prompt, kProbeMs);
        }
    }
    // Stored on failure too, so a device remembered from an earlier run does not outlive a probe
    // that got no answer.
    portDevice[static_cast<std::size_t>(index)] = code;
    return code >= 0 && !Stop();
}

bool AutoConnector::ActOnDevice(int code) {
    switch (code) {
    case kVdmPassword:
    case kVdmDestination: return VdmLogin(code);
    case kTermServer: return HostLogin(kTermServer);
    case kModem: return ModemDial();
    case kLoginPrompt:
    case kPasswordPrompt: return HostLogin(code);
    default: return false;
    }
}

// Returns the first code seen after any of three stages, or -1. On silence each wait runs its full
// timeout, so 5000 ms allows 15 seconds of waiting on a COM port, plus the pauses.
int AutoConnector::ExitApplication(int index, const std::vector<PromptChoice>& texts, uint32_t timeoutMs) {
    Send("\x19\x19\x1a\x1a\r");
    int code = Wait(texts, timeoutMs);
    if (code >= 0 || Stop()) return code;
    Send("\x03\x03logout\r\x04\r");
    code = Wait(texts, timeoutMs);
    if (code >= 0 || Stop()) return code;
    // The modem escape makes sense on a COM port only; for index 0 the attempt ends here.
    if (index < 1 || index > 4) return -1;
    // A modem left on line: escape to command mode and hang up.
    Send("+++");
    // The escape needs silence after it: a modem that receives more bytes too soon treats the plus
    // signs as data.
    Pause(2000);
    Send("\rATH\r");
    Pause(500);
    Send("ATH\r");
    return Wait(texts, timeoutMs);
}

// Stops at the first port that answers and leaves that port selected. The second round runs only
// if the first found nothing on all four ports.
bool AutoConnector::PortScan() {
    // Results of earlier runs are cleared, including index 0, so AutoConnect acts only on what
    // this scan finds.
    portDevice.fill(kDeviceUnknown);
    const std::vector<PromptChoice> six = SixPrompts();
    bool found = false;
    for (int round = 1; round <= 2 && !found; ++round) {
        for (int port = 1; port <= 4 && !found; ++port) {
            if (Stop()) return false;
            Status(Format("Scan at port com%d at time %d...", port, round));
            if (!m_line.SelectPort(port)) continue;
            m_line.SetAsyncReception(false);
            Send("\r");
            int code = Wait(six, kProbeMs);
            if (code < 0 && !Stop()) {
                Send("AT\r");
                code = Wait(six, kProbeMs);
            }
            // Something that echoes could look like a modem: ask twice more.
            for (int again = 0; again < 2 && code == kModem && !Stop(); ++again) {
                if (again == 1) Pause(500);
                Send("AT\r");
                code = Wait(six, kProbeMs);
            }
            if (code < 0 && !Stop()) {
                Status(Format("Try to exit application at port com%d...", port));
                code = ExitApplication(port, six, kExitMs);
            }
            if (Stop()) return false;
            portDevice[static_cast<std::size_t>(port)] = code;
            found = code >= 0;
        }
    }
    if (!found) return false;
    for (int port = 1; port <= 4; ++port) {
        const int code = portDevice[static_cast<std::size_t>(port)];
        if (code == kDeviceUnknown) continue;
        m_progress.ShowPort(ConnectPortName(port));
        m_progress.ShowDevice(DeviceName(code));
        Pause(500);
    }
    for (int port = 1; port <= 4; ++port) {
        // A reference, so that changing code below also changes the entry AutoConnect reads after
        // the scan.
        int& code = portDevice[static_cast<std::size_t>(port)];
        if (code != kLoginPrompt && code != kPasswordPrompt) continue;
        // Start the login afresh from its first prompt.
        Send("\r\r\r");
        // A host found at its password prompt is recorded as being at the login prompt, because
        // the CRs just sent abandon the half-entered login and HostLogin must begin with the user
        // name.
        code = kLoginPrompt;
        Pause(1000);
        break;
    }
    return !Stop();
}

// Enters at either VDM prompt. From the password prompt it must see the destination prompt within
// 2 seconds; the destination response is not sent without it.
bool AutoConnector::VdmLogin(int code) {
    if (code == kVdmPassword) {
        Status("Send VDM Password Response...");
        SendLine(Text(m_config.vdmPasswordResponse));
        Pause(1000);
        Status("Wait VDM Destination Prompt...");
        code = Wait(kVdmDestination, Text(m_config.vdmDestPrompt), 2000);
        if (Stop()) return false;
    }
    if (code != kVdmDestination) return false;
    Status("Send VDM Destination Response...");
    SendLine(Text(m_config.vdmDestResponse));
    // The host behind the VDM gets two chances to show its login prompt. The single CR wakes it,
    // and what that brings is dropped before the three CRs whose answer counts.
    for (int i = 0; i < 2; ++i) {
        Pause(1000);
        Send("\r");
        Pause(1000);
        SendFresh("\r\r\r");
        Status("Wait login prompt...");
        if (Wait(kLoginPrompt, Text(m_config.loginPrompt), kProbeMs) == kLoginPrompt) return HostLogin(kLoginPrompt);
        if (Stop()) return false;
    }
    return false;
}

// Enters at whichever prompt was seen and falls through the later ones: terminal server, login,
// password. True means that the last response needed was sent without an abort; the host's reply
// to the password is not examined.
bool AutoConnector::HostLogin(int code) {
    if (code == kTermServer) {
        // With no login response configured, the terminal server itself is the destination and
        // there is nothing to send.
        if (FieldText(m_config.loginResponse).empty()) return true;
        SendLine("disconn all");
        Status("Wait Terminal Server Prompt...");
        // The result is not used: the wait gives the server up to 2 seconds to finish the
        // disconnect, and the response goes out either way.
        Wait(kTermServer, Text(m_config.termServerPrompt), 2000);
        if (Stop()) return false;
        SendLine(Text(m_config.termServerResponse));
        Status("Send Terminal Server Response...");
        Pause(200);
        SendFresh("\r\r");
        if (Wait(kLoginPrompt, Text(m_config.loginPrompt), 8000) != kLoginPrompt || Stop()) return false;
        code = kLoginPrompt;
    }
    if (code == kLoginPrompt) {
        Status("Send login Response...");
        // Gives late output a second to arrive, so that the discard in SendFresh catches it.
        Pause(1000);
        // A prompt that came before the response (the probe's CRs taken as
        // a user name) must not take the password.
        SendFresh(Text(m_config.loginResponse) + "\r");
        Status("Wait Password Prompt...");
        if (Wait(kPasswordPrompt, Text(m_config.passwordPrompt), 8000) == kPasswordPrompt) {
            code = kPasswordPrompt;
            Pause(2000);
        }
        if (Stop()) return false;
    }
    if (code != kPasswordPrompt) return false;
    SendLine(Text(m_config.passwordResponse));
    Status("Send Password Response...");
    Pause(2000);
    return !Stop();
}

// Gets the modem into command mode before hanging up, trying the escape up to three times until AT
// is answered. ATH is sent even if no attempt was answered, but not after Esc.
void AutoConnector::HangUp() {
    for (int i = 0; i < 3; ++i) {
        Send("+++");
        Pause(2000);
        Send("AT\r");
        if (Wait(kModem, Text(m_config.modemOk), 5000) == kModem || Stop()) break;
    }
    if (Stop()) return;
    Send("\rATH\r");
    Pause(2000);
    Wait(kModem, Text(m_config.modemOk), 5000);
}

int AutoConnector::DialOnce(const std::string& number) {
    const std::string prefix = FieldText(m_config.dialPrefix);
    // Refused before anything is sent, so no hang-up is needed on this path.
    if (!DialTextAllowed(number) || !DialTextAllowed(prefix)) return -1;
    // Tone dialling unless the method is 1. With prefix "9," and number "5551234" the modem
    // receives ATDT9,5551234 and a CR.
    Send("ATD" + std::string(1, m_config.dialMethod == 1 ? 'P' : 'T') + prefix + number + "\r");
    // A dial time of zero means 30 seconds.
    const uint32_t seconds = m_config.dialTime > 0 ? m_config.dialTime : 30;
    const int code = Wait({{kDialConnect, Text(m_config.modemConnect)},
                           {kDialBusy, Text(m_config.modemBusy)},
                           {kDialNoDialTone, Text(m_config.modemNoDialTone)}},
                          seconds * 1000);
    if (code == kDialConnect) return code;
    // Esc or no answer: the modem may still be dialling, and would connect later.
    if (Stop()) {
        CancelCall();
        return code;
    }
    Status(code == kDialBusy ? "Modem Busy..." : code == kDialNoDialTone ? "No Dial Tone..." : "No respone of Dial...");
    // Busy and no dial tone mean that the modem has already given up; silence alone leaves a call
    // to cancel.
    if (code < 0) CancelCall();
    Pause(2000);
    HangUp();
    return code;
}

// A decoded hang-up string of "`+++`ATH" gives a pause, "+++", a pause, then "ATH" with a CR. An
// empty string sends one more CR.
void AutoConnector::CancelCall() {
    Send("\r");
    Pause(1000);
    // "`" in the hang-up string is a pause, as around the "+++" escape.
    const std::string hangup = Text(m_config.hangupString);
    std::string piece;
    for (const char c : hangup) {
        if (c != '`') {
            piece += c;
            continue;
        }
        if (!piece.empty()) Send(piece);
        piece.clear();
        Pause(kHangupPauseMs);
    }
    Send(piece + "\r");
}

bool AutoConnector::ModemDial() {
    if (m_line.Medium() == kMediumTelnet) return false;
    const std::string init = Text(m_config.modemInit);
    if (!init.empty()) {
        SendLine(init);
        Status("Wait for Modem Response...");
        Wait(kModem, Text(m_config.modemOk), kProbeMs);
        Pause(500);
        if (Stop()) return false;
    }
    // Only asks whether there is a number to dial; passing no random source and leaving m_lastSlot
    // alone means that the check does not use up a turn.
    if (ChooseTelephoneSlot(m_config, m_lastSlot, nullptr) < 0) {
        Status("No teleno in pool for dial...");
        Pause(3000);
        return false;
    }
    bool connected = false;
    for (int attempt = 1; attempt <= kDialAttempts && !connected; ++attempt) {
        // m_lastSlot outlives the call, so in sequence mode each attempt, and the next ModemDial,
        // goes on from the number dialled last.
        m_lastSlot = ChooseTelephoneSlot(m_config, m_lastSlot, m_random);
        const std::string number = FieldText(m_config.poolNumbers[m_lastSlot]);
        Status(Format("Dial at time %d with Telno. %s...", attempt, number.c_str()));
        connected = DialOnce(number) == kDialConnect;
        if (Stop()) return false;
    }
    if (!connected) return false;

    const std::string loginPrompt = Text(m_config.loginPrompt);
    const std::string serverPrompt = Text(m_config.termServerPrompt);
    // A login follows only if there is a prompt to look for and a response to give; otherwise two
    // CRs wake the far end and the connection counts as made.
    if ((!loginPrompt.empty() || !serverPrompt.empty()) && !FieldText(m_config.loginResponse).empty()) {
        for (int i = 0; i < 3; ++i) {
            SendFresh("\r");
            Status("Wait for login prompt...");
            const int code = Wait({{kLoginPrompt, loginPrompt}, {kTermServer, serverPrompt}}, 5000);
            if (code == kTermServer || code == kLoginPrompt) return HostLogin(code);
            if (Stop()) return false;
        }
        return false;
    }
    Pause(1000);
    Send("\r");
    Pause(1000);
    Send("\r");
    return !Stop();
}

// Connects without a login and ignores the configured port and device. A number that cannot be
// dialled is refused before the line or the window is touched.
bool AutoConnector::ManualDial(const std::string& number) {
    if (number.empty() || !DialTextAllowed(number)) return false;
    m_line.ClearAbort();
    m_line.SetAsyncReception(false);
    m_progress.Open("Dial Message");
    const std::string ok = Text(m_config.modemOk);
    bool found = false;
    for (int round = 1; round <= 2 && !found && !Stop(); ++round) {
        for (int port = 1; port <= 4 && !found && !Stop(); ++port) {
            Status(Format("Scan at port com%d at time %d...", port, round));
            if (!m_line.SelectPort(port)) continue;
            m_line.SetAsyncReception(false);
            Send("AT\r");
            found = Wait(kModem, ok, kProbeMs) == kModem;
            // Leaves the port loop with the modem's port still selected, which is the one the
            // dialling below uses.
            if (found || Stop()) break;
            Status(Format("Try to exit application at port com%d...", port));
            found = ExitApplication(port, {{kModem, ok}}, kExitMs) == kModem;
        }
    }
    bool connected = false;
    if (found && !Stop()) {
        const std::string init = Text(m_config.modemInit);
        if (!init.empty()) {
            SendLine(init);
            Status("Wait for Modem Response...");
            Wait(kModem, ok, kProbeMs);
            Pause(500);
        }
        for (int attempt = 1; attempt <= kManualDialAttempts && !connected && !Stop(); ++attempt) {
            Status(Format("Dial with Telno. %s at time %d...", number.c_str(), attempt));
            // DialOnce has already cleaned up a failed call, so the next attempt can start at
            // once.
            if (DialOnce(number) != kDialConnect) continue;
            if (Stop()) break;
            Status(Format("Success to dial with Telno %s ...", number.c_str()));
            Pause(2000);
            Send("\r");
            connected = true;
        }
    }
    m_progress.Close();
    m_line.SetAsyncReception(true);
    return connected && !Stop();
}

}  // namespace lv
