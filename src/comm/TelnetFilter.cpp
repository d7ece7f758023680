// Telnet filter: a five-state machine over the host's bytes, the option
// answers as a table, and the terminal-type report. IAC IAC is the data byte
// 255 and the commands below SB are two bytes long, as every server sends them.
#include "comm/TelnetFilter.h"

#include "config/ConfigRecord.h"

#include <algorithm>
#include <cstring>

namespace lv {
namespace {

using namespace telnet;

// Options other than the ones the session knows (every byte is an option).
constexpr int16_t kAnyOther = -1;

enum class When : uint8_t { Always, IfEchoOff, IfEchoOn };
enum class EchoFlag : uint8_t { Keep, Set, Clear };

struct Reply {
    uint8_t command;  // 0: none
    int16_t option;   // kAnyOther: the option received
};

struct OptionAnswer {
    int16_t option;
    uint8_t received;
    When when;
    Reply replies[2];
    EchoFlag echo;
};

constexpr OptionAnswer kOptionAnswers[] = {
    {kOptEcho, kWill, When::IfEchoOff, {{kDo, kOptEcho}, {}}, EchoFlag::Clear},
    {kOptEcho, kWont, When::IfEchoOn, {{kDont, kOptEcho}, {}}, EchoFlag::Set},
    {kOptEcho, kDo, When::Always, {{kWont, kOptEcho}, {kDo, kOptEcho}}, EchoFlag::Clear},
    {kOptEcho, kDont, When::Always, {{kWont, kOptEcho}, {}}, EchoFlag::Clear},
    {kOptSuppressGoAhead, kWill, When::IfEchoOff, {{kDo, kOptSuppressGoAhead}, {kDo, kOptEcho}}, EchoFlag::Keep},
    {kOptSuppressGoAhead, kWont, When::IfEchoOn, {{kDont, kOptSuppressGoAhead}, {}}, EchoFlag::Set},
    {kOptTerminalType, kDo, When::Always, {{kWill, kOptTerminalType}, {}}, EchoFlag::Keep},
    // Both directions were asked for at the start, so DO and WILL here are the
    // host's consent and need no answer.
    {kOptBinary, kDo, When::Always, {{}, {}}, EchoFlag::Keep},
    {kOptBinary, kWill, When::Always, {{}, {}}, EchoFlag::Keep},
    {kOptBinary, kDont, When::Always, {{kWont, kOptBinary}, {}}, EchoFlag::Keep},
    {kAnyOther, kWill, When::Always, {{kDont, kAnyOther}, {}}, EchoFlag::Keep},
    {kAnyOther, kDo, When::Always, {{kWont, kAnyOther}, {kDont, kAnyOther}}, EchoFlag::Keep},
    {kAnyOther, kDont, When::Always, {{kWont, kAnyOther}, {}}, EchoFlag::Keep},
};

bool KnownOption(uint8_t option) {
    return option == kOptEcho || option == kOptSuppressGoAhead || option == kOptTerminalType || option == kOptBinary;
}

}  // namespace

std::string TerminalTypeName(int terminalId) {
    static constexpr const char* kNames[] = {"VT100", "VT220", "VT320", "ANSI"};
    return terminalId >= kTerminalVt100 && terminalId <= kTerminalAnsi ? kNames[terminalId] : "";
}

void TelnetFilter::Reset(std::string_view terminalName) {
    m_state = 0;
    m_command = 0;
    m_subCount = 0;
    m_hostEchoOff = true;
    m_terminalName = std::string(terminalName);
    m_nawsOffered = false;
    m_nawsAgreed = false;
    m_hostSendsBinary = false;
    m_hostTakesBinary = false;
}

bool TelnetFilter::SendCommand(uint8_t command, uint8_t option) {
    const uint8_t bytes[3] = {kIac, command, option};
    return m_sender.SendTelnet(bytes, 3) != -1;
}

bool TelnetFilter::StartNegotiation() {
    // Then binary both ways: without it a BSD-style server strips the eighth bit
    // of everything typed, which is every Thai character.
    if (!(SendCommand(kWill, kOptTerminalType) && SendCommand(kDo, kOptSuppressGoAhead) &&
          SendCommand(kWont, kOptEcho) && SendCommand(kDo, kOptEcho) && SendCommand(kWill, kOptBinary) &&
          SendCommand(kDo, kOptBinary)))
        return false;
    m_nawsOffered = SendCommand(kWill, kOptNaws);
    return m_nawsOffered;
}

// The window size is offered at the start; a host that asks first is
// answered, and a refusal after consent is acknowledged once.
void TelnetFilter::AnswerWindowSize(uint8_t command) {
    if (command == kDo) {
        if (m_nawsAgreed) return;
        if (!m_nawsOffered) SendCommand(kWill, kOptNaws);
        m_nawsOffered = false;
        m_nawsAgreed = true;
        SendWindowSize();
    } else if (command == kDont) {
        if (m_nawsAgreed) SendCommand(kWont, kOptNaws);
        m_nawsOffered = false;
        m_nawsAgreed = false;
    } else if (command == kWill) {
        SendCommand(kDont, kOptNaws);  // only the client reports its size
    }
}

void TelnetFilter::SetWindowSize(int columns, int rows) {
    const auto c = static_cast<uint16_t>(std::clamp(columns, 0, 0xFFFF));
    const auto r = static_cast<uint16_t>(std::clamp(rows, 0, 0xFFFF));
    if (c == m_columns && r == m_rows) return;
    m_columns = c;
    m_rows = r;
    if (m_nawsAgreed) SendWindowSize();
}

// IAC SB NAWS, width and height as 16-bit big-endian numbers (a 255 byte
// doubled), IAC SE.
void TelnetFilter::SendWindowSize() {
    uint8_t block[14];
    int n = 0;
    block[n++] = kIac;
    block[n++] = kSb;
    block[n++] = kOptNaws;
    for (uint16_t v : {m_columns, m_rows})
        for (uint8_t b : {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v & 0xFF)}) {
            block[n++] = b;
            if (b == kIac) block[n++] = kIac;
        }
    block[n++] = kIac;
    block[n++] = kSe;
    m_sender.SendTelnet(block, n);
}

void TelnetFilter::AnswerOption(uint8_t command, uint8_t option) {
    if (option == kOptNaws) return AnswerWindowSize(command);
    // Kept for file transfer, which can skip 8th-bit prefixing on a binary session.
    if (option == kOptBinary && (command == kWill || command == kWont)) m_hostSendsBinary = command == kWill;
    if (option == kOptBinary && (command == kDo || command == kDont)) m_hostTakesBinary = command == kDo;
    const int16_t key = KnownOption(option) ? option : kAnyOther;
    for (const OptionAnswer& row : kOptionAnswers) {
        if (row.option != key || row.received != command) continue;
        if (row.when == When::IfEchoOff && !m_hostEchoOff) return;
        if (row.when == When::IfEchoOn && m_hostEchoOff) return;
        for (const Reply& r : row.replies)
            if (r.command) SendCommand(r.command, r.option == kAnyOther ? option : static_cast<uint8_t>(r.option));
        if (row.echo == EchoFlag::Set) m_hostEchoOff = true;
        if (row.echo == EchoFlag::Clear) m_hostEchoOff = false;
        return;
    }
}

void TelnetFilter::SendTerminalType() {
    std::string name = m_terminalName;
    for (char& c : name)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (name.empty() || name.size() > kMaxTerminalName) name = "UNKNOWN";
    SendCommand(kSb, kOptTerminalType);
    std::string block;
    block += static_cast<char>(kSubIs);
    block += name;
    block += static_cast<char>(kIac);
    block += static_cast<char>(kSe);
    m_sender.SendTelnet(reinterpret_cast<const uint8_t*>(block.data()), static_cast<int>(block.size()));
}

std::size_t TelnetFilter::Filter(const uint8_t* in, std::size_t count, uint8_t* out) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t b = in[i];
        switch (m_state) {
        case 0: {  // data: up to the next IAC in one copy
            const auto* iac = static_cast<const uint8_t*>(std::memchr(in + i, kIac, count - i));
            const std::size_t end = iac ? static_cast<std::size_t>(iac - in) : count;
            std::memmove(out + n, in + i, end - i);
            n += end - i;
            i = end;
            if (iac) m_state = 1;
            break;
        }
        case 1:  // command byte
            if (b == kIac) {
                out[n++] = b;  // IAC IAC: the data byte 255
                m_state = 0;
            } else if (b < kSb) {
                m_state = 0;  // SE, NOP, DM, BRK ... GA: no option byte follows
            } else {
                m_command = b;
                m_state = 2;
            }
            break;
        case 2:  // option byte
            if (m_command == kSb) {
                // A sub-negotiation of any option: never data for the screen.
                m_subOption = b;
                m_subCount = 0;
                m_subOverlong = false;
                m_state = 3;
            } else {
                AnswerOption(m_command, b);
                m_state = 0;
            }
            break;
        case 3:  // sub-negotiation payload, kept as far as it fits
            if (b == kIac) {
                m_state = 4;
            } else if (m_subCount < kSubBufferSize) {
                m_sub[m_subCount++] = b;
            } else {
                m_subOverlong = true;
            }
            break;
        case 4:               // after IAC inside the sub-negotiation
            if (b == kIac) {  // the payload byte 255
                if (m_subCount < kSubBufferSize) m_sub[m_subCount++] = b;
                m_state = 3;
            } else if (b == kSe) {
                if (m_subOption == kOptTerminalType && !m_subOverlong && m_subCount > 0 && m_sub[0] == kSubSend)
                    SendTerminalType();
                m_state = 0;
            } else {
                // A command without SE ends the sub-negotiation and is read as a command.
                m_state = 1;
                --i;
            }
            break;
        }
    }
    return n;
}

}  // namespace lv
