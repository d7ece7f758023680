// Serial line settings: the record's small indexes, the port names and the
// flow-control limits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lv {

inline constexpr uint32_t kBaudRateTable[] = {300, 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
inline constexpr int kBaudRateCount = 9;

inline constexpr uint8_t kXon = 0x11;
inline constexpr uint8_t kXoff = 0x13;

// PortId: 0-3 COM1-COM4, 10-13 LPT1-LPT4; anything else names no device.
bool IsPortId(int portId);
// "COM1" ... "LPT4", or empty.
std::string PortName(int portId);

struct LineSettings {
    uint32_t baud = 9600;
    char parity = 'N';  // N, O, E
    unsigned dataBits = 8;
    unsigned stopBits = 1;
};

// "baud=%lu parity=%s data=%u stop=%u" from the record's indexes.
std::string LineSettingsText(int baudIndex, int parityIndex, int dataBitsIndex, int stopBitsIndex);
// Parses that text over the current settings; nullopt on a malformed text.
std::optional<LineSettings> ParseLineSettingsText(const std::string& text, LineSettings current);

struct XonXoffLimits {
    int xonLimit;
    int xoffLimit;
};
// queue / 3 and queue * 2 / 3: 682 and 1365 for 2048.
XonXoffLimits FlowLimits(int queueSize);

// The device of a port: `KOVAX_COM1`... `KOVAX_LPT4` override one port,
// else /dev/ttyS0-3 and /dev/lp0-3. lookup reads the environment.
using EnvLookup = const char* (*)(const char* name);
std::string PortDevicePath(int portId, EnvLookup lookup);

}  // namespace lv
