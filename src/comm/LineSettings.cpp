// Line settings text, port names and the port map.
#include "comm/LineSettings.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace lv {

// Turns stored port ids and setting indexes into text, reads such text back into numbers, and
// picks the device path for a port. LineSettingsText writes the key=value form that
// ParseLineSettingsText accepts, and PortDevicePath builds on PortName. The functions share no
// state and answer unusable input with an empty string, a default or nullopt.
bool IsPortId(int portId) { return (portId >= 0 && portId <= 3) || (portId >= 10 && portId <= 13); }

std::string PortName(int portId) {
    if (!IsPortId(portId)) return {};
    char name[8];
    if (portId < 10)
        std::snprintf(name, sizeof name, "COM%d", portId + 1);
    else
        std::snprintf(name, sizeof name, "LPT%d", portId - 9);
    return name;
}

std::string LineSettingsText(int baudIndex, int parityIndex, int dataBitsIndex, int stopBitsIndex) {
    static constexpr const char* kParity[] = {"N", "O", "E"};
    // An index outside 0 to 8 falls back to entry 4, 9600 baud, so the table is not read past its
    // ends.
    const unsigned long baud = kBaudRateTable[baudIndex >= 0 && baudIndex < kBaudRateCount ? baudIndex : 4];
    // An index the dialogs never store reads as no parity.
    const char* parity = parityIndex >= 0 && parityIndex <= 2 ? kParity[parityIndex] : "N";
    char text[64];
    std::snprintf(text, sizeof text, "baud=%lu parity=%s data=%u stop=%u", baud, parity, dataBitsIndex == 0 ? 7u : 8u,
                  stopBitsIndex == 1 ? 2u : 1u);
    return text;
}

std::optional<LineSettings> ParseLineSettingsText(const std::string& text, LineSettings current) {
    std::istringstream in(text);
    std::string word;
    // Each word changes the local copy, so a missing key keeps the caller's value, a repeated key
    // takes its last value, and an empty text returns the settings unchanged.
    while (in >> word) {
        const auto eq = word.find('=');
        if (eq == std::string::npos || eq + 1 >= word.size()) return std::nullopt;
        const std::string key = word.substr(0, eq);
        const std::string value = word.substr(eq + 1);
        char* end = nullptr;
        const unsigned long number = std::strtoul(value.c_str(), &end, 10);
        // The value is not empty here, so an end pointer at the terminator means digits
        // throughout; "96x" stops at the x and is refused.
        const bool numeric = end && *end == '\0';
        if (key == "baud") {
            if (!numeric || number == 0) return std::nullopt;
            current.baud = static_cast<uint32_t>(number);
        } else if (key == "parity") {
            const char p = static_cast<char>(std::toupper(static_cast<unsigned char>(value[0])));
            if (value.size() != 1 || (p != 'N' && p != 'O' && p != 'E')) return std::nullopt;
            current.parity = p;
        } else if (key == "data") {
            if (!numeric || number < 5 || number > 8) return std::nullopt;
            current.dataBits = static_cast<unsigned>(number);
        } else if (key == "stop") {
            if (!numeric || (number != 1 && number != 2)) return std::nullopt;
            current.stopBits = static_cast<unsigned>(number);
        } else {
            return std::nullopt;
        }
    }
    return current;
}

XonXoffLimits FlowLimits(int queueSize) { return {queueSize / 3, queueSize * 2 / 3}; }

std::string PortDevicePath(int portId, EnvLookup lookup) {
    if (!IsPortId(portId)) return {};
    const std::string name = PortName(portId);
    const std::string variable = "KOVAX_" + name;
    if (lookup) {
        const char* value = lookup(variable.c_str());
        // A variable set to an empty string counts as unset.
        if (value && *value) return value;
    }
    // Port 12 is named LPT3 but gives /dev/lp2, as the devices count from 0.
    const int n = portId < 10 ? portId : portId - 10;
    return (portId < 10 ? "/dev/ttyS" : "/dev/lp") + std::to_string(n);
}

}  // namespace lv
