// The configuration record: every setting of a session in one fixed 2183-byte
// layout, identical in memory and (scrambled) in the configuration file.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace lv {

class MessageSink;

static_assert(std::endian::native == std::endian::little, "the record is stored little-endian and mapped in place");

#pragma pack(push, 1)
// Stored blue, green, red.
struct PaletteEntry {
    uint8_t blue;
    uint8_t green;
    uint8_t red;
};

// Colour numbers 0-15 into the palette.
struct AttrColor {
    uint32_t foreground;
    uint32_t background;
};

struct ConfigRecord {
    // Header
    char tag[100];
    uint32_t formatNumber;
    // Communication block
    uint8_t medium;  // Medium
    uint8_t serialPort;
    uint8_t baudIndex;
    uint8_t parity;
    uint8_t dataBits;
    uint8_t stopBits;
    char tcpHost[31];
    // Terminal block
    uint8_t terminalId;  // TerminalId
    uint8_t controlBits;
    uint8_t compensateSpace;
    uint8_t compensateFrame;
    uint8_t spaceAmount;
    uint8_t thaiInputCheck;
    // Transfer block
    char downloadDir[180];
    uint8_t protocol;
    uint8_t asciiSendCr;
    uint8_t asciiSendLf;
    uint8_t asciiRecvCr;
    uint8_t asciiRecvLf;
    uint32_t kermitSendPacket;
    uint32_t kermitRecvPacket;
    uint8_t kermitFileType;
    uint8_t kermitCollision;
    char ftpServer[31];
    char ftpUser[20];
    char ftpPassword[20];
    // Display block
    uint8_t screenWidth;
    uint8_t scrollMode;
    uint8_t controlChars;
    uint8_t charSet;
    uint8_t reserved417;
    uint8_t thaiCode;
    uint8_t vScrollBar;
    uint8_t hScrollBar;
    uint8_t localEcho;
    uint8_t autoWrap;
    uint8_t cursorVisible;
    uint8_t toolBar;
    uint8_t statusLine;
    uint8_t tabWidth;
    uint8_t mapToColor;
    PaletteEntry palette[16];
    AttrColor attrColors[16];
    // Printer block, per-port arrays indexed by printerPort 0-4
    uint8_t printerPort;
    uint8_t printMode;  // PrintMode
    uint8_t printSpeed[5];
    uint8_t printCommand[5];
    uint8_t printLevel[5];
    uint8_t printCode[5];
    uint8_t lineSpacing[5];
    uint8_t upperVowelSpacing[5];
    uint8_t lowerVowelSpacing[5];
    char printFile[180];
    // Keyboard block
    uint32_t keymapSet;
    uint8_t bellMargin;
    uint8_t bellWarning;
    uint8_t keyClick;
    uint8_t autoRepeat;
    uint8_t backspaceKey;
    uint8_t keypadMode;
    uint8_t cursorKeyMode;
    // Automatic-connect block
    char setupPassword[20];
    uint8_t connectDevice;  // ConnectDevice
    char stationId[20];
    char loginPrompt[20];
    char loginResponse[20];
    char passwordPrompt[20];
    char passwordResponse[20];
    char vdmPasswordPrompt[20];
    char vdmPasswordResponse[20];
    char vdmDestPrompt[20];
    char vdmDestResponse[20];
    char termServerPrompt[20];
    char termServerResponse[20];
    // Modem block
    char modemInit[20];
    char modemOk[20];
    char modemBusy[20];
    char modemConnect[20];
    char modemNoCarrier[20];
    char modemNoDialTone[20];
    uint8_t dialMethod;
    char dialPrefix[20];
    uint8_t dialTime;
    char hangupString[20];
    uint8_t dropDtr;
    // Telephone-pool block
    uint8_t poolMethod;
    char poolNumbers[10][20];
    // Server-session block
    char resumeCommands[8][10];
    char resumeResponse[30];
    uint8_t localSwitch;
    char keySwitch[10];
    // Automatic-disconnect delay
    uint8_t autoDisconnectDelay;
    // Session block
    uint8_t online;
    uint8_t autoConnect;
    uint8_t autoDisconnect;
    uint8_t localMode;
    char dialDirFile[180];
    // Capture block
    char captureFile[180];
    uint32_t captureOn;
    // Host history, oldest first
    char hostHistory[8][31];
    uint32_t hostHistoryCount;
    // Trailer
    uint8_t scrambleKey[2];
    uint8_t reserved2181[2];
};
#pragma pack(pop)

inline constexpr std::size_t kConfigRecordSize = 2183;
inline constexpr std::size_t kConfigTrailerOffset = 2179;
inline constexpr uint32_t kConfigFormatNumber = 64;
static_assert(sizeof(ConfigRecord) == kConfigRecordSize);

enum Medium : uint8_t { kSerial = 0, kTelnet = 1, kSsh = 2 };
// Telnet and SSH: a TCP host, the print-server link, reconnection.
inline bool IsNetworkMedium(int medium) { return medium == kTelnet || medium == kSsh; }

// The values of the byte fields below, compared against the stored bytes.
// `terminalId`: the terminal the host sees; VT320 and ANSI take colour renditions.
enum TerminalId : uint8_t { kTerminalVt100 = 0, kTerminalVt220 = 1, kTerminalVt320 = 2, kTerminalAnsi = 3 };
// `printMode`: how host output reaches the printer.
enum PrintMode : uint8_t { kPrintNormal = 0, kPrintAuto = 1, kPrintController = 2 };
// thaiCode: how the host writes Thai.
enum ThaiCode : uint8_t { kThaiCodeTis = 0, kThaiCodeKu = 1, kThaiCodeUtf8 = 2 };
// `connectDevice`: what the automatic connection talks to.
enum ConnectDevice : uint8_t {
    kDirectConnect = 0,
    kTerminalServer = 1,
    kModemDevice = 2,
    kVdmDevice = 3,
    kAutoScan = 4
};

// The one default image, built once; the only source of defaults.
const ConfigRecord& DefaultConfigImage();

// A new zero-filled record, or null when memory is short.
std::unique_ptr<ConfigRecord> NewConfigRecord();
void FreeConfigRecord(std::unique_ptr<ConfigRecord>& record);

// Offsets 0-2178 from the default image; the trailer keeps its bytes.
void SetConfigDefaults(ConfigRecord& record);

// The file image: scrambled with a two-byte key that travels at 2179-2180.
void ScrambleImage(ConfigRecord& image);  // key from the clock
void ScrambleImage(ConfigRecord& image, uint8_t k0, uint8_t k1);
void UnscrambleImage(ConfigRecord& image);

// A missing file gives the defaults and true; a damaged one message 10005 and
// false, the record then holding the bad bytes until the caller defaults it.
bool ReadConfigFile(ConfigRecord& record, const std::string& path, MessageSink& messages);

// Written beside the old file and renamed over it, owner-only, so a failed
// save leaves the previous file intact. The record's fields are unchanged;
// on success its trailer holds the key of this save.
bool WriteConfigFile(ConfigRecord& record, const std::string& path, MessageSink& messages);

// A text field as a string, up to its NUL (or its width).
template <std::size_t N>
std::string FieldText(const char (&field)[N]) {
    std::size_t n = 0;
    while (n < N && field[n] != '\0') ++n;
    return std::string(field, n);
}

// Stores text cut to width - 1 bytes, the rest of the field zero.
template <std::size_t N>
void SetFieldText(char (&field)[N], const std::string& text) {
    std::size_t n = text.size() < N - 1 ? text.size() : N - 1;
    for (std::size_t i = 0; i < N; ++i) field[i] = i < n ? text[i] : '\0';
}

}  // namespace lv
