// Automatic connection: probing the line, the terminal-server, VDM and login
// dialogues, modem dialling through the telephone pool, and the manual dial
// of a dial-directory number. No Qt and no clock: every send, wait and pause
// goes through ConnectLine, every progress text through ConnectProgress.
#pragma once

#include "config/ConfigRecord.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace lv {

// Device codes: what a wait saw.
enum DeviceCode : int {
    kDeviceUnknown = -1,
    kVdmPassword = 0,
    kVdmDestination = 1,
    kTermServer = 2,
    kModem = 3,
    kLoginPrompt = 4,
    kPasswordPrompt = 5,
    kDialConnect = 6,
    kDialBusy = 7,
    kDialNoDialTone = 8,
};

// One text a wait looks for and the code it answers with.
struct PromptChoice {
    int code;
    std::string text;
};

// The session's channel as the dialogues use it.
class ConnectLine {
public:
    virtual ~ConnectLine() = default;
    // `medium` of the session now (0 Serial, 1 Telnet).
    virtual int Medium() const = 0;
    // The serial port in use, 0-3 for COM1-COM4.
    virtual int SerialPort() const = 0;
    // Index 0 Telnet, 1-4 Serial on COM1-COM4, then OpenChannel.
    virtual bool SelectPort(int index) = 0;
    virtual void SetAsyncReception(bool on) = 0;
    virtual void Send(std::string_view bytes) = 0;
    // The code of the first text that arrived, -1 after ms of silence or Esc.
    virtual int WaitForAny(const std::vector<PromptChoice>& choices, uint32_t ms) = 0;
    // Time passes; what arrives meanwhile stays for the next wait.
    virtual void Pause(uint32_t ms) = 0;
    // Drops what has arrived and not been waited for, so that the next wait
    // sees only the answer to what is sent next.
    virtual void DiscardInput() {}
    // `userAbort`: Esc during a wait.
    virtual bool Aborted() const = 0;
    virtual void ClearAbort() = 0;
};

// The progress window ("CONNMESSDIALOG", or "DIALMESSDIALOG" with only the
// status line). Texts are the bare values; the window adds "Status : " etc.
class ConnectProgress {
public:
    virtual ~ConnectProgress() = default;
    virtual void Open(const std::string& title) {}
    virtual void ShowStatus(const std::string& text) = 0;
    virtual void ShowPort(const std::string& text) {}
    virtual void ShowDevice(const std::string& text) {}
    virtual void Close() {}
};

// A dial string goes to the modem inside one command line: printable
// characters only, so a number or prefix cannot end it and start another.
bool DialTextAllowed(std::string_view text);

// "TCP/IP", "COM1"... for a port index; "VDM", "Terminal Server"... for a code.
std::string ConnectPortName(int index);
std::string DeviceName(int code);

// The telephone pool: the next number to dial. Sequence (0) takes the next
// non-empty slot after the previous one, wrapping; Random (1) a random
// non-empty slot. -1 when the pool is empty.
int ChooseTelephoneSlot(const ConfigRecord& config, int previousSlot, const std::function<uint32_t(uint32_t)>& random);

class AutoConnector {
public:
    static constexpr int kDialAttempts = 10;
    static constexpr int kManualDialAttempts = 2;

    // random(n) returns a number below n.
    AutoConnector(ConfigRecord& config, ConnectLine& line, ConnectProgress& progress,
                  std::function<uint32_t(uint32_t)> random);

    // True when a login completed (or nothing more was needed).
    bool AutoConnect();
    // Looks for a modem on COM1-COM4 and dials number; true on CONNECT.
    bool ManualDial(const std::string& number);

    // `portDevice`: index 0 TCP, 1-4 COM1-COM4; kept between runs.
    std::array<int, 5> portDevice{-1, -1, -1, -1, -1};

    // The steps, public for the window's own use and for tests.
    int ExitApplication(int index, const std::vector<PromptChoice>& texts, uint32_t timeoutMs);
    bool VdmLogin(int code);
    bool HostLogin(int code);
    bool ModemDial();
    bool PortScan();

private:
    bool ProbeConfiguredLine(int device, int index);
    bool ActOnDevice(int code);
    // One dial of number; the code seen (6 connected) or -1. Hangs up after a failure.
    int DialOnce(const std::string& number);
    void HangUp();
    // Ends a dial still under way: CR (any byte stops a dialling modem), a
    // pause, then the configured hang-up string.
    void CancelCall();
    // Sends text and waits only for what answers it.
    void SendFresh(std::string_view text);
    bool Stop() const { return m_line.Aborted(); }
    void Status(const std::string& text) { m_progress.ShowStatus(text); }
    void Send(std::string_view text) { m_line.Send(text); }
    void SendLine(const std::string& text);
    int Wait(int code, const std::string& text, uint32_t ms);
    int Wait(const std::vector<PromptChoice>& choices, uint32_t ms) { return m_line.WaitForAny(choices, ms); }
    void Pause(uint32_t ms) { m_line.Pause(ms); }
    std::vector<PromptChoice> SixPrompts() const;
    std::string Text(const char (&field)[20]) const;

    ConfigRecord& m_config;
    ConnectLine& m_line;
    ConnectProgress& m_progress;
    std::function<uint32_t(uint32_t)> m_random;
    int m_lastSlot = -1;
};

}  // namespace lv
