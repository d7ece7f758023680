// Defaults, scrambling and the file of the configuration record.
#include "config/ConfigRecord.h"

#include "config/FileReplace.h"
#include "config/Messages.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

// Every field sits where stored files expect it.
// clang-format off
#define LV_AT(field, offset) static_assert(offsetof(ConfigRecord, field) == (offset), #field)
// Fixes the byte layout of the configuration record and moves it between memory and its file. The
// assertions turn a shifted field into a build error, since files are read straight into the
// struct. Loading goes from ReadConfigFile through UnscrambleImage to a check of tag and format
// number; saving scrambles a copy and passes it to ReplaceFile. Defaults come from a single image
// that is built on first use and then shared read-only. The two key bytes in the trailer link both
// directions: scrambling stores them and unscrambling needs them.
LV_AT(tag, 0); LV_AT(formatNumber, 100);
LV_AT(medium, 104); LV_AT(serialPort, 105); LV_AT(baudIndex, 106); LV_AT(parity, 107);
LV_AT(dataBits, 108); LV_AT(stopBits, 109); LV_AT(tcpHost, 110);
LV_AT(terminalId, 141); LV_AT(controlBits, 142); LV_AT(compensateSpace, 143);
LV_AT(compensateFrame, 144); LV_AT(spaceAmount, 145); LV_AT(thaiInputCheck, 146);
LV_AT(downloadDir, 147); LV_AT(protocol, 327); LV_AT(asciiSendCr, 328); LV_AT(asciiSendLf, 329);
LV_AT(asciiRecvCr, 330); LV_AT(asciiRecvLf, 331); LV_AT(kermitSendPacket, 332);
LV_AT(kermitRecvPacket, 336); LV_AT(kermitFileType, 340); LV_AT(kermitCollision, 341);
LV_AT(ftpServer, 342); LV_AT(ftpUser, 373); LV_AT(ftpPassword, 393);
LV_AT(screenWidth, 413); LV_AT(scrollMode, 414); LV_AT(controlChars, 415); LV_AT(charSet, 416);
LV_AT(reserved417, 417); LV_AT(thaiCode, 418); LV_AT(vScrollBar, 419); LV_AT(hScrollBar, 420);
LV_AT(localEcho, 421); LV_AT(autoWrap, 422); LV_AT(cursorVisible, 423); LV_AT(toolBar, 424);
LV_AT(statusLine, 425); LV_AT(tabWidth, 426); LV_AT(mapToColor, 427); LV_AT(palette, 428);
LV_AT(attrColors, 476);
LV_AT(printerPort, 604); LV_AT(printMode, 605); LV_AT(printSpeed, 606); LV_AT(printCommand, 611);
LV_AT(printLevel, 616); LV_AT(printCode, 621); LV_AT(lineSpacing, 626);
LV_AT(upperVowelSpacing, 631); LV_AT(lowerVowelSpacing, 636); LV_AT(printFile, 641);
LV_AT(keymapSet, 821); LV_AT(bellMargin, 825); LV_AT(bellWarning, 826); LV_AT(keyClick, 827);
LV_AT(autoRepeat, 828); LV_AT(backspaceKey, 829); LV_AT(keypadMode, 830); LV_AT(cursorKeyMode, 831);
LV_AT(setupPassword, 832); LV_AT(connectDevice, 852); LV_AT(stationId, 853);
LV_AT(loginPrompt, 873); LV_AT(loginResponse, 893); LV_AT(passwordPrompt, 913);
LV_AT(passwordResponse, 933); LV_AT(vdmPasswordPrompt, 953); LV_AT(vdmPasswordResponse, 973);
LV_AT(vdmDestPrompt, 993); LV_AT(vdmDestResponse, 1013); LV_AT(termServerPrompt, 1033);
LV_AT(termServerResponse, 1053);
LV_AT(modemInit, 1073); LV_AT(modemOk, 1093); LV_AT(modemBusy, 1113); LV_AT(modemConnect, 1133);
LV_AT(modemNoCarrier, 1153); LV_AT(modemNoDialTone, 1173); LV_AT(dialMethod, 1193);
LV_AT(dialPrefix, 1194); LV_AT(dialTime, 1214); LV_AT(hangupString, 1215); LV_AT(dropDtr, 1235);
LV_AT(poolMethod, 1236); LV_AT(poolNumbers, 1237);
LV_AT(resumeCommands, 1437); LV_AT(resumeResponse, 1517); LV_AT(localSwitch, 1547);
LV_AT(keySwitch, 1548); LV_AT(autoDisconnectDelay, 1558);
LV_AT(online, 1559); LV_AT(autoConnect, 1560); LV_AT(autoDisconnect, 1561); LV_AT(localMode, 1562);
LV_AT(dialDirFile, 1563); LV_AT(captureFile, 1743); LV_AT(captureOn, 1923);
LV_AT(hostHistory, 1927); LV_AT(hostHistoryCount, 2175); LV_AT(scrambleKey, 2179);
LV_AT(reserved2181, 2181);
#undef LV_AT
// clang-format on

#ifndef LANVISTA_SETUP_PASSWORD
#define LANVISTA_SETUP_PASSWORD ""
#endif
// sizeof counts the closing NUL, so 19 characters give exactly 20, the width of setupPassword. A
// longer text would be cut by SetFieldText; here it stops the build instead.
static_assert(sizeof(LANVISTA_SETUP_PASSWORD) <= 20, "the setup password holds at most 19 characters");

namespace {

// Fixed modulus of the scrambler; files written with another one are unreadable.
constexpr unsigned kScrambleModulus = 13;

// Starts from all zero bytes, so a field not set below defaults to 0 or to an empty text. A new
// field with another default needs a line here.
ConfigRecord MakeDefaultImage() {
    ConfigRecord r;
    std::memset(&r, 0, sizeof r);
    // ReadConfigFile demands this tag and this format number; change them here alone and newly
    // saved files would be refused on load.
    SetFieldText(r.tag, "User");
    r.formatNumber = kConfigFormatNumber;
    r.baudIndex = 4;
    r.dataBits = 1;
    r.compensateSpace = 1;
    r.compensateFrame = 1;
    r.spaceAmount = 2;
    SetFieldText(r.downloadDir, ".");
    r.kermitSendPacket = 1000;
    r.kermitRecvPacket = 1000;
    r.controlChars = 1;
    r.vScrollBar = 1;
    r.hScrollBar = 1;
    r.autoWrap = 1;
    r.cursorVisible = 1;
    r.toolBar = 1;
    r.tabWidth = 8;
    // Red, green, blue of the 16 colours.
    static constexpr uint8_t kRgb[16][3] = {{0, 0, 0},     {0, 0, 255},   {255, 0, 0},   {0, 255, 0},
                                            {255, 0, 255}, {0, 255, 255}, {255, 255, 0}, {192, 192, 192},
                                            {96, 96, 96},  {0, 0, 185},   {185, 0, 0},   {0, 185, 0},
                                            {185, 0, 185}, {0, 185, 185}, {185, 185, 0}, {255, 255, 255}};
    // The table lists red, green, blue while the record stores blue first, so the indexes run
    // backwards: row 1, {0, 0, 255}, becomes blue 255, green 0, red 0.
    for (int i = 0; i < 16; ++i) r.palette[i] = {kRgb[i][2], kRgb[i][1], kRgb[i][0]};
    // Each pair is a foreground and a background colour number, so {7, 0} is colour 7 on colour 0.
    static constexpr uint32_t kAttr[16][2] = {{7, 0},  {15, 0}, {9, 0},  {1, 0}, {0, 7},  {0, 15}, {0, 9},  {0, 1},
                                              {10, 0}, {2, 0},  {13, 0}, {5, 0}, {0, 10}, {0, 2},  {0, 13}, {0, 5}};
    for (int i = 0; i < 16; ++i) r.attrColors[i] = {kAttr[i][0], kAttr[i][1]};
    // The per-port arrays hold elements 0 to 4, so this value must not be used to index them.
    r.printerPort = 5;
    for (int i = 0; i < 5; ++i) {
        r.printSpeed[i] = 4;
        r.lineSpacing[i] = 19;
        r.upperVowelSpacing[i] = 20;
        r.lowerVowelSpacing[i] = 20;
    }
    SetFieldText(r.printFile, "Lanvista.prn");
    r.bellWarning = 1;
    r.autoRepeat = 1;
    r.backspaceKey = 1;
    SetFieldText(r.setupPassword, LANVISTA_SETUP_PASSWORD);
    SetFieldText(r.modemOk, "OK");
    SetFieldText(r.modemBusy, "BUSY");
    SetFieldText(r.modemConnect, "CONNECT");
    SetFieldText(r.modemNoCarrier, "NO CARRIER");
    SetFieldText(r.modemNoDialTone, "NO DIALTONE");
    r.dialTime = 30;
    SetFieldText(r.hangupString, "```+++```ATH");
    r.autoDisconnectDelay = 2;
    r.online = 1;
    SetFieldText(r.dialDirFile, "Lanvista.dir");
    SetFieldText(r.captureFile, "Lanvista.log");
    return r;
}

uint8_t* Bytes(ConfigRecord& r) { return reinterpret_cast<uint8_t*>(&r); }

}  // namespace

// The static local is built on the first call, and the language guarantees a single construction
// even when threads race for it.
const ConfigRecord& DefaultConfigImage() {
    static const ConfigRecord image = MakeDefaultImage();
    return image;
}

// new without parentheses leaves the members uninitialised, hence the memset. Zeros are not the
// defaults: the tag is empty until SetConfigDefaults or a successful load.
std::unique_ptr<ConfigRecord> NewConfigRecord() {
    std::unique_ptr<ConfigRecord> r(new (std::nothrow) ConfigRecord);
    if (r) std::memset(r.get(), 0, sizeof(ConfigRecord));
    return r;
}

void FreeConfigRecord(std::unique_ptr<ConfigRecord>& record) { record.reset(); }

void SetConfigDefaults(ConfigRecord& record) { std::memcpy(&record, &DefaultConfigImage(), kConfigTrailerOffset); }

// Adds the position modulo 13 to a byte, then XORs it with k0 at even and k1 at odd positions. At
// i = 14 with k0 = 0x10, byte 0x41 becomes 0x42 and then 0x52. Sums past 255 wrap and still
// reverse: 255 + 12 gives 11, and 11 - 12 gives 255 again.
void ScrambleImage(ConfigRecord& image, uint8_t k0, uint8_t k1) {
    uint8_t* b = Bytes(image);
    for (std::size_t i = 0; i < kConfigRecordSize; ++i) {
        uint8_t v = static_cast<uint8_t>(b[i] + i % kScrambleModulus);
        b[i] = v ^ (i % 2 == 0 ? k0 : k1);
    }
    // The loop has scrambled these two positions as well, so the key is written afterwards, in
    // clear, where UnscrambleImage looks for it.
    b[2179] = k0;
    b[2180] = k1;
}

// The key is the low 16 bits of the time in seconds: 0x1234 would give k0 = 0x34 and k1 = 0x12.
void ScrambleImage(ConfigRecord& image) {
    auto now = static_cast<unsigned long long>(std::time(nullptr));
    ScrambleImage(image, static_cast<uint8_t>(now), static_cast<uint8_t>(now >> 8));
}

void UnscrambleImage(ConfigRecord& image) {
    uint8_t* b = Bytes(image);
    // Both key bytes are saved first because the loop overwrites them when it reaches 2179 and
    // 2180; they are put back at the end.
    const uint8_t k0 = b[2179], k1 = b[2180];
    for (std::size_t i = 0; i < kConfigRecordSize; ++i) {
        // Undoes the steps in reverse order, XOR before subtraction; swapped, the bytes would not
        // come back.
        uint8_t v = b[i] ^ (i % 2 == 0 ? k0 : k1);
        b[i] = static_cast<uint8_t>(v - i % kScrambleModulus);
    }
    b[2179] = k0;
    b[2180] = k1;
}

bool ReadConfigFile(ConfigRecord& record, const std::string& path, MessageSink& messages) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // Any failure to open ends here without a message. The trailer of record is left as it was.
    if (fd < 0) {
        SetConfigDefaults(record);
        return true;
    }
    // Reading into a local image leaves record untouched when the file is short or the read fails.
    ConfigRecord image;
    bool failed = false;
    std::size_t got = ReadUpTo(fd, Bytes(image), kConfigRecordSize, failed);
    ::close(fd);
    // Bytes beyond the record size are not read, so a longer file is judged by its first 2183
    // bytes.
    if (failed || got < kConfigRecordSize) {
        messages.ShowStringMessage(MessageId::ConfigInvalid);
        return false;
    }
    UnscrambleImage(image);
    record = image;
    // Comparing five bytes includes the NUL, so a tag such as "Users" does not pass.
    const bool tagOk = std::memcmp(record.tag, "User", 5) == 0;
    if (!tagOk || record.formatNumber != kConfigFormatNumber) {
        messages.ShowStringMessage(MessageId::ConfigInvalid);
        return false;
    }
    return true;
}

bool WriteConfigFile(ConfigRecord& record, const std::string& path, MessageSink& messages) {
    // The copy is what gets scrambled; record stays readable for the running session whether or
    // not the save succeeds.
    ConfigRecord image = record;
    ScrambleImage(image);
    const std::string_view bytes(reinterpret_cast<const char*>(&image), kConfigRecordSize);
    switch (ReplaceFile(path, {bytes}, kOwnerOnlyMode)) {  // it holds responses and the FTP password
    case WriteResult::Ok: break;
    case WriteResult::CreateFailed: messages.ShowStringMessage(MessageId::ConfigCreateFailed); return false;
    case WriteResult::WriteFailed: messages.ShowStringMessage(MessageId::ConfigWriteFailed); return false;
    case WriteResult::CloseFailed: messages.ShowStringMessage(MessageId::ConfigCloseFailed); return false;
    }
    // The key is copied back only once the new file is in place, so after a failed save the
    // trailer still holds its earlier key.
    record.scrambleKey[0] = image.scrambleKey[0];
    record.scrambleKey[1] = image.scrambleKey[1];
    return true;
}

}  // namespace lv
