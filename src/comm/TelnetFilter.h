// Telnet input filter: strips commands from the host's stream, answers the
// options by a fixed table and reports the terminal type when asked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lv {

namespace telnet {
inline constexpr uint8_t kSe = 240;
inline constexpr uint8_t kBrk = 243;
inline constexpr uint8_t kSb = 250;
inline constexpr uint8_t kWill = 251;
inline constexpr uint8_t kWont = 252;
inline constexpr uint8_t kDo = 253;
inline constexpr uint8_t kDont = 254;
inline constexpr uint8_t kIac = 255;
inline constexpr uint8_t kOptBinary = 0;
inline constexpr uint8_t kOptEcho = 1;
inline constexpr uint8_t kOptSuppressGoAhead = 3;
inline constexpr uint8_t kOptTerminalType = 24;
inline constexpr uint8_t kOptNaws = 31;  // negotiate about window size
inline constexpr uint8_t kSubIs = 0;
inline constexpr uint8_t kSubSend = 1;
}  // namespace telnet

// Where the filter's answers go (SendData on the session socket).
class TelnetSender {
public:
    virtual ~TelnetSender() = default;
    // Returns the count sent or -1.
    virtual int SendTelnet(const uint8_t* bytes, int count) = 0;
};

// The terminal-type name for a `terminalId`: "VT100", "VT220", "VT320", "ANSI".
std::string TerminalTypeName(int terminalId);

class TelnetFilter {
public:
    static constexpr std::size_t kSubBufferSize = 41;
    static constexpr std::size_t kMaxTerminalName = 40;

    explicit TelnetFilter(TelnetSender& sender) : m_sender(sender) {}

    // A fresh connection: data state, `hostEchoOff` set, the terminal name
    // to report.
    void Reset(std::string_view terminalName);
    // WILL TERMINAL-TYPE, DO SUPPRESS-GO-AHEAD, WONT ECHO, DO ECHO, WILL BINARY,
    // DO BINARY, WILL NAWS; false at the first send that fails.
    bool StartNegotiation();
    // Filters count bytes into out (room for count bytes); returns the data
    // count. State survives between calls.
    std::size_t Filter(const uint8_t* in, std::size_t count, uint8_t* out);
    // IAC SB TERMINAL-TYPE, then IS, the name (or "UNKNOWN"), IAC SE.
    void SendTerminalType();

    // The terminal's columns and rows; sent at once while the host has
    // agreed to window-size reports and the size changed.
    void SetWindowSize(int columns, int rows);
    bool windowSizeAgreed() const { return m_nawsAgreed; }
    // The host agreed to binary transmission both ways (8-bit clean).
    bool binaryBothWays() const { return m_hostSendsBinary && m_hostTakesBinary; }

    int telnetState() const { return m_state; }
    bool hostEchoOff() const { return m_hostEchoOff; }
    const std::string& terminalName() const { return m_terminalName; }

private:
    void AnswerOption(uint8_t command, uint8_t option);
    void AnswerWindowSize(uint8_t command);
    void SendWindowSize();
    bool SendCommand(uint8_t command, uint8_t option);

    TelnetSender& m_sender;
    int m_state = 0;
    uint8_t m_command = 0;
    uint8_t m_sub[kSubBufferSize] = {};
    std::size_t m_subCount = 0;
    uint8_t m_subOption = 0;
    bool m_subOverlong = false;
    bool m_hostEchoOff = true;
    std::string m_terminalName;
    bool m_nawsOffered = false;      // WILL NAWS sent, no answer yet
    bool m_nawsAgreed = false;       // the host said DO NAWS
    bool m_hostSendsBinary = false;  // WILL BINARY
    bool m_hostTakesBinary = false;  // DO BINARY
    uint16_t m_columns = 80, m_rows = 24;
};

}  // namespace lv
