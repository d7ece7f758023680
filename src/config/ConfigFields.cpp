// Field table of the configuration record and its text form.
#include "config/ConfigFields.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>

namespace lv {
namespace {

// Gives single settings of a ConfigRecord a text form, driven by one constant table that holds the
// byte offset, element width, element count, kind and value range of each field.
// FormatConfigRecord walks the table and prints element by element through FormatFieldValue.
// SetConfigField goes the other way: it splits an assignment, finds the row, checks the value
// against it and then writes bytes at the computed address. QuoteText and UnquoteText carry texts
// between the two forms. No mutable state is shared; results depend on the arguments and the table
// alone.
constexpr uint32_t kU8 = 255;
constexpr uint32_t kU32 = std::numeric_limits<uint32_t>::max();

// clang-format off
#define TEXT(f) {#f, offsetof(ConfigRecord, f), sizeof(ConfigRecord::f), 1, FieldKind::Text, 0, 0}
// The array's total size divided by n gives the element width: poolNumbers has 200 bytes and n is
// 10, so an element is 20 bytes. n has to equal the array's first dimension, or elements would
// start at the wrong bytes.
#define TEXTS(f, n) {#f, offsetof(ConfigRecord, f), sizeof(ConfigRecord::f) / (n), n, FieldKind::Text, 0, 0}
// The width is fixed at 1, so hi has to stay within 255: SetConfigField stores just the lowest
// byte of an accepted number.
#define U8(f, lo, hi) {#f, offsetof(ConfigRecord, f), 1, 1, FieldKind::U8, lo, hi}
#define U8S(f, n, lo, hi) {#f, offsetof(ConfigRecord, f), 1, n, FieldKind::U8, lo, hi}
#define U32(f, lo, hi) {#f, offsetof(ConfigRecord, f), 4, 1, FieldKind::U32, lo, hi}
#define FLAG(f) U8(f, 0, 1)

// Row order is the order of the printed lines. The macros take names from the members, so renaming
// a member also changes the name users type. The palette and attrColors rows are spelled out
// because one element holds several numbers, three of 1 byte or two of 4 bytes, and the range
// applies to each number.
constexpr ConfigField kFields[] = {
    TEXT(tag), U32(formatNumber, 0, kU32),
    U8(medium, 0, 2), U8(serialPort, 0, 3), U8(baudIndex, 0, 8), U8(parity, 0, 2),
    U8(dataBits, 0, 1), U8(stopBits, 0, 1), TEXT(tcpHost),
    U8(terminalId, 0, kTerminalAnsi), U8(controlBits, 0, 1), FLAG(compensateSpace), FLAG(compensateFrame),
    U8(spaceAmount, 1, 7), FLAG(thaiInputCheck),
    TEXT(downloadDir), U8(protocol, 0, 5), U8(asciiSendCr, 0, 2), U8(asciiSendLf, 0, 2),
    U8(asciiRecvCr, 0, 2), U8(asciiRecvLf, 0, 2), U32(kermitSendPacket, 0, 99999),
    U32(kermitRecvPacket, 0, 99999), U8(kermitFileType, 0, 1), U8(kermitCollision, 0, 1),
    TEXT(ftpServer), TEXT(ftpUser), TEXT(ftpPassword),
    U8(screenWidth, 0, 2), U8(scrollMode, 0, 4), U8(controlChars, 0, 1), U8(charSet, 0, 2),
    U8(reserved417, 0, kU8), U8(thaiCode, 0, 2), FLAG(vScrollBar), FLAG(hScrollBar),
    FLAG(localEcho), FLAG(autoWrap), FLAG(cursorVisible), FLAG(toolBar), U8(statusLine, 0, 2),
    U8(tabWidth, 0, 80), FLAG(mapToColor),
    {"palette", offsetof(ConfigRecord, palette), 3, 16, FieldKind::Palette, 0, kU8},
    {"attrColors", offsetof(ConfigRecord, attrColors), 8, 16, FieldKind::AttrColor, 0, 15},
    U8(printerPort, 0, 5), U8(printMode, 0, kPrintController), U8S(printSpeed, 5, 0, kU8),
    U8S(printCommand, 5, 0, 1), U8S(printLevel, 5, 0, kU8), U8S(printCode, 5, 0, kU8),
    U8S(lineSpacing, 5, 0, 180), U8S(upperVowelSpacing, 5, 0, 180),
    U8S(lowerVowelSpacing, 5, 0, 180), TEXT(printFile),
    U32(keymapSet, 0, 4), FLAG(bellMargin), FLAG(bellWarning), FLAG(keyClick), FLAG(autoRepeat),
    U8(backspaceKey, 0, 2), U8(keypadMode, 0, 1), U8(cursorKeyMode, 0, 1),
    TEXT(setupPassword), U8(connectDevice, 0, kAutoScan), TEXT(stationId), TEXT(loginPrompt),
    TEXT(loginResponse), TEXT(passwordPrompt), TEXT(passwordResponse), TEXT(vdmPasswordPrompt),
    TEXT(vdmPasswordResponse), TEXT(vdmDestPrompt), TEXT(vdmDestResponse),
    TEXT(termServerPrompt), TEXT(termServerResponse),
    TEXT(modemInit), TEXT(modemOk), TEXT(modemBusy), TEXT(modemConnect), TEXT(modemNoCarrier),
    TEXT(modemNoDialTone), U8(dialMethod, 0, 1), TEXT(dialPrefix), U8(dialTime, 30, 180),
    TEXT(hangupString), U8(dropDtr, 0, 1),
    U8(poolMethod, 0, 1), TEXTS(poolNumbers, 10),
    TEXTS(resumeCommands, 8), TEXT(resumeResponse), U8(localSwitch, 0, 1), TEXT(keySwitch),
    U8(autoDisconnectDelay, 0, 5),
    FLAG(online), FLAG(autoConnect), FLAG(autoDisconnect), FLAG(localMode), TEXT(dialDirFile),
    TEXT(captureFile), U32(captureOn, 0, 1),
    TEXTS(hostHistory, 8), U32(hostHistoryCount, 0, 8),
    U8S(scrambleKey, 2, 0, kU8), U8S(reserved2181, 2, 0, kU8),
};

#undef TEXT
#undef TEXTS
#undef U8
#undef U8S
#undef U32
#undef FLAG
// clang-format on

const uint8_t* ElementAt(const ConfigRecord& r, const ConfigField& f, int index) {
    // The index is not checked here; callers keep it from 0 to count - 1. For poolNumbers[2] the
    // address is 1237 + 20 * 2 = 1277 bytes into the record.
    return reinterpret_cast<const uint8_t*>(&r) + f.offset + f.elementWidth * index;
}

// Copies the bytes instead of reading through a uint32_t pointer, because the packed record leaves
// some numbers unaligned: keymapSet sits at offset 821.
uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Takes decimal digits alone: a sign, a blank or a trailing letter fails. out is written on
// success only.
bool ParseNumber(const std::string& s, uint32_t& out) {
    if (s.empty()) return false;
    // Parsing in 64 bits lets 4294967296 come through whole and then fail the comparison with
    // kU32. A number too long even for 64 bits makes from_chars report an error.
    unsigned long long v = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || ptr != s.data() + s.size() || v > kU32) return false;
    out = static_cast<uint32_t>(v);
    return true;
}

// Splits "a,b,c" into exactly n numbers.
bool ParseNumbers(const std::string& s, uint32_t* out, int n) {
    // Slots of out filled before a failure stay written, so callers should pass a scratch array,
    // as SetConfigField does.
    std::size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        std::size_t comma = s.find(',', pos);
        bool last = i == n - 1;
        // A comma must follow each part except the last. With n = 3, "1,2" fails at i = 1 because
        // no comma is left, and "1,2,3,4" fails at i = 2 because one still is.
        if (last != (comma == std::string::npos)) return false;
        std::string part = s.substr(pos, last ? std::string::npos : comma - pos);
        if (!ParseNumber(part, out[i])) return false;
        // After the last part comma is npos and this wraps to 0, but the loop ends before pos is
        // used again.
        pos = comma + 1;
    }
    return true;
}

// Strips spaces and tabs only; a carriage return at the end of a line would remain part of the
// value.
std::string Trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    std::size_t e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

std::string RangeText(const ConfigField& f) { return std::to_string(f.min) + "-" + std::to_string(f.max); }

}  // namespace

std::span<const ConfigField> ConfigFields() { return kFields; }

// The match is exact and case-sensitive, on the bare name: an "[i]" suffix has to be cut off
// first. An unknown name gives null.
const ConfigField* FindConfigField(const std::string& name) {
    for (const ConfigField& f : kFields)
        if (name == f.name) return &f;
    return nullptr;
}

std::string QuoteText(const std::string& bytes) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (const char ch : bytes) {
        // Without the unsigned cast a byte such as 0xE1 could be negative, and the shift below
        // would index outside kHex.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c <= 0x7E) {
            out += static_cast<char>(c);
        } else {
            // Two digits are written even for small values, so a newline becomes \x0A. UnquoteText
            // reads at most two, hence a following letter such as B cannot be taken for part of
            // the escape.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    out += '"';
    return out;
}

bool UnquoteText(const std::string& q, std::string& bytes) {
    // The length test keeps a single quote character from counting as both the opening and the
    // closing one.
    if (q.size() < 2 || q.front() != '"' || q.back() != '"') return false;
    // The result is collected here and handed over at the end, so bytes keeps its old content when
    // the text is malformed.
    std::string out;
    for (std::size_t i = 1; i + 1 < q.size(); ++i) {
        char c = q[i];
        if (c == '"') return false;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (++i >= q.size() - 1) return false;  // a lone backslash before the closing quote
        char e = q[i];
        switch (e) {
        case '"':
        case '\\':
        case '\'':
        case '?': out += e; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case 'e': out += '\x1b'; break;
        case 'x': {
            int v = 0, digits = 0;
            // The bound stops before the closing quote, and the two-digit limit makes \x41B read
            // as A followed by B.
            while (digits < 2 && i + 1 < q.size() - 1 && std::isxdigit(static_cast<unsigned char>(q[i + 1]))) {
                char h = q[++i];
                // Setting bit 0x20 folds upper case to lower: F becomes f, which gives 5 + 10 =
                // 15.
                v = v * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 0) return false;
            out += static_cast<char>(v);
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                int v = e - '0', digits = 1;
                // Up to three octal digits are taken. \377 is 255 and fits a byte; \400 is 256 and
                // is refused below.
                while (digits < 3 && i + 1 < q.size() - 1 && q[i + 1] >= '0' && q[i + 1] <= '7') {
                    v = v * 8 + (q[++i] - '0');
                    ++digits;
                }
                if (v > 255) return false;
                out += static_cast<char>(v);
                break;
            }
            return false;
        }
    }
    bytes = out;
    return true;
}

std::string FormatFieldValue(const ConfigRecord& r, const ConfigField& f, int index) {
    const uint8_t* p = ElementAt(r, f, index);
    switch (f.kind) {
    case FieldKind::Text: {
        // The width bounds the scan because a stored text may fill its field with no NUL at the
        // end.
        std::size_t n = 0;
        while (n < f.elementWidth && p[n] != 0) ++n;
        return QuoteText(std::string(reinterpret_cast<const char*>(p), n));
    }
    case FieldKind::U8: return std::to_string(p[0]);
    case FieldKind::U32: return std::to_string(LoadU32(p));
    case FieldKind::Palette: return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    case FieldKind::AttrColor: return std::to_string(LoadU32(p)) + "," + std::to_string(LoadU32(p + 4));
    }
    return {};
}

// Values are printed as stored, without a range check, so a line made from an out-of-range byte is
// one that SetConfigField would refuse.
std::string FormatConfigRecord(const ConfigRecord& record) {
    std::string out;
    for (const ConfigField& f : kFields) {
        for (int i = 0; i < f.count; ++i) {
            out += f.name;
            if (f.count > 1) out += "[" + std::to_string(i) + "]";
            out += " = ";
            out += FormatFieldValue(record, f, i);
            out += '\n';
        }
    }
    return out;
}

// Parsing, lookup and range checks all come before the first write to the record, which is what
// keeps it untouched on failure.
bool SetConfigField(ConfigRecord& record, const std::string& assignment, std::string& error) {
    // Splitting at the first equals sign lets the value itself contain more of them.
    std::size_t eq = assignment.find('=');
    if (eq == std::string::npos) {
        error = "expected name=value: " + assignment;
        return false;
    }
    std::string name = Trim(assignment.substr(0, eq));
    std::string value = Trim(assignment.substr(eq + 1));
    // Wide enough for any 32-bit index, so a huge one is out of range and
    // never wraps to "no index".
    int64_t index = -1;
    if (std::size_t br = name.find('['); br != std::string::npos) {
        uint32_t i = 0;
        // For "palette[12]" br is 7 and the size is 11, so the two characters from position 8 are
        // parsed. A name ending in "[" stops at the first test, before the length could go below
        // zero; empty brackets fail in ParseNumber.
        if (name.back() != ']' || !ParseNumber(name.substr(br + 1, name.size() - br - 2), i)) {
            error = "bad element index: " + name;
            return false;
        }
        index = i;
        name = name.substr(0, br);
    }
    const ConfigField* f = FindConfigField(name);
    if (!f) {
        error = "unknown field: " + name;
        return false;
    }
    // An array needs an explicit index, so that a forgotten one does not silently change element
    // 0.
    if (f->count > 1 && index < 0) {
        error = name + " is an array; name an element as " + name + "[0]..." + name + "[" +
                std::to_string(f->count - 1) + "]";
        return false;
    }
    if (index >= f->count || (f->count == 1 && index > 0)) {
        error = "index out of range: " + name + "[" + std::to_string(index) + "]";
        return false;
    }
    // A plain field may be written with no index or with [0]; both reach its single element.
    if (index < 0) index = 0;
    uint8_t* p = reinterpret_cast<uint8_t*>(&record) + f->offset + f->elementWidth * index;

    switch (f->kind) {
    case FieldKind::Text: {
        std::string text = value;
        // Text without an opening quote is taken literally, backslashes included. Quotes are
        // needed for escapes and for blanks at either end, which Trim has already removed from
        // bare text.
        if (!value.empty() && value.front() == '"' && !UnquoteText(value, text)) {
            error = "malformed text for " + name + ": " + value;
            return false;
        }
        // FormatFieldValue stops at the first NUL, so anything stored behind one would be lost
        // when read back.
        if (text.find('\0') != std::string::npos) {
            error = "a text cannot hold a NUL byte: " + name;
            return false;
        }
        // One byte is kept for the terminating NUL: a 20-byte field takes 19 characters.
        if (text.size() > f->elementWidth - 1u) {
            error = name + " holds at most " + std::to_string(f->elementWidth - 1) + " characters, got " +
                    std::to_string(text.size());
            return false;
        }
        // Clearing the whole element first supplies the NUL and removes the tail of a longer old
        // text.
        std::memset(p, 0, f->elementWidth);
        std::memcpy(p, text.data(), text.size());
        return true;
    }
    case FieldKind::U8:
    case FieldKind::U32: {
        uint32_t v = 0;
        if (!ParseNumber(value, v)) {
            error = "not a number for " + name + ": " + value;
            return false;
        }
        if (v < f->min || v > f->max) {
            error = name + " must be in " + RangeText(*f) + ", got " + value;
            return false;
        }
        // For a width of 1 this copies the lowest byte, which holds the full number because the
        // range check capped it at 255.
        std::memcpy(p, &v, f->elementWidth);  // little-endian
        return true;
    }
    case FieldKind::Palette:
    case FieldKind::AttrColor: {
        const int parts = f->kind == FieldKind::Palette ? 3 : 2;
        uint32_t v[3] = {};
        if (!ParseNumbers(value, v, parts)) {
            error = name + " takes " + (parts == 3 ? "blue,green,red" : "foreground,background") + ", got " + value;
            return false;
        }
        // All parts are checked before any is stored, so a bad third number cannot leave a
        // half-changed colour.
        for (int i = 0; i < parts; ++i) {
            if (v[i] < f->min || v[i] > f->max) {
                error = name + " parts must be in " + RangeText(*f) + ", got " + value;
                return false;
            }
        }
        if (parts == 3) {
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(v[i]);
        } else {
            std::memcpy(p, &v[0], 4);
            std::memcpy(p + 4, &v[1], 4);
        }
        return true;
    }
    }
    return false;
}

}  // namespace lv
