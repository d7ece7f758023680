// The remote listing parse of the FTP client, and the showing of names.
#include "ftp/FtpListing.h"
#include "config/Utf8.h"

#include "terminal/ThaiText.h"

#include <algorithm>
#include <cctype>

namespace lv {

namespace {

// Turns the text of a directory reply into a vector of entries, and converts name bytes to and
// from UTF-8 for display. Both parsers start from DotEntries, let ForEachLine cut the text into
// lines, fill a fresh entry per line and append it only when the line parses, so a bad line is
// lost without harming its neighbours. Names from the peer pass through TakeName, and so through
// SafeReceivedName, before they enter a list. The functions share no mutable state and report
// failure by false, an empty string or null.
constexpr size_t kMaxListingLine = 1024;  // longer lines are cut
constexpr size_t kMaxNameLength = 259;
constexpr size_t kMaxModified = 20;

std::string Cut(std::string_view text, size_t width) { return std::string(text.substr(0, width)); }

// The next blank-separated column of line from pos; empty at the end.
std::string_view NextColumn(std::string_view line, size_t& pos) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t start = pos;
    while (pos < line.size() && line[pos] != ' ') ++pos;
    return line.substr(start, pos - start);
}

// Accepts plain decimal digits only. The limit of 19 digits rules out overflow: the largest such
// number, 9999999999999999999, is still below 2^64. On failure size keeps its old value.
bool ParseSize(std::string_view text, uint64_t& size) {
    if (text.empty() || text.size() > 19) return false;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint64_t>(c - '0');
    }
    size = value;
    return true;
}

// Empty text fails, so a missing column is refused together with a malformed one.
bool AllOf(std::string_view text, const char* allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
}

// The length limit counts bytes of the reduced name, not of what the server sent. On refusal
// entry.name is left as it was and the caller drops the line.
bool TakeName(std::string_view name, FtpRemoteEntry& entry) {
    std::string safe = SafeReceivedName(name);
    if (safe.empty() || safe.size() > kMaxNameLength) return false;
    entry.name = std::move(safe);
    return true;
}

// "12-31-20  10:15AM       <DIR>          name" or "... 1234 name".
bool ParseDosLine(std::string_view line, FtpRemoteEntry& entry) {
    size_t pos = 0;
    std::string_view date = NextColumn(line, pos);
    std::string_view time = NextColumn(line, pos);
    std::string_view what = NextColumn(line, pos);
    // The shortest date accepted has 8 characters, as in "12-31-20". Only the characters are
    // checked, not whether they form a real date.
    if (!AllOf(date, "0123456789-/.") || date.size() < 8 || !AllOf(time, "0123456789:AaPpMm") || what.empty())
        return false;
    // NextColumn stops on the blank after the third column; being at the end here means that no
    // name follows.
    if (pos >= line.size()) return false;
    std::string_view name;
    if (what == "<DIR>") {
        // The size column is padded after <DIR>.
        while (pos < line.size() && line[pos] == ' ') ++pos;
        name = line.substr(pos);
        entry.kind = FtpEntryKind::Directory;
    } else {
        if (!ParseSize(what, entry.size)) return false;
        // Exactly one blank is skipped after a size, so further leading blanks stay part of the
        // name.
        name = line.substr(pos + 1);
        entry.kind = FtpEntryKind::File;
    }
    if (!TakeName(name, entry)) return false;
    entry.modified = Cut(std::string(date) + " " + std::string(time), kMaxModified);
    return true;
}

// Expects five columns, a date of three columns, then the name. "-rw-r--r-- 1 joe staff 1234 Jan
// 5 10:15 a b.txt" gives size 1234, modified "Jan  5 10:15" and the name "a b.txt". A line short
// of a column is refused.
bool ParseUnixLine(std::string_view line, FtpRemoteEntry& entry) {
    size_t pos = 0;
    std::string_view perms = NextColumn(line, pos);
    std::string_view links = NextColumn(line, pos);
    std::string_view owner = NextColumn(line, pos);
    std::string_view group = NextColumn(line, pos);
    std::string_view size = NextColumn(line, pos);
    if (perms.empty() || links.empty() || owner.empty() || group.empty()) return false;
    uint64_t bytes = 0;
    // This also refuses device nodes, whose fifth column is a major number such as "8," and not a
    // byte count.
    if (!ParseSize(size, bytes)) return false;
    // The three date columns keep their inner blanks.
    while (pos < line.size() && line[pos] == ' ') ++pos;
    size_t dateStart = pos;
    for (int i = 0; i < 3; ++i) {
        if (NextColumn(line, pos).empty()) return false;
    }
    std::string_view modified = line.substr(dateStart, pos - dateStart);
    if (pos >= line.size()) return false;
    // One blank separates the name, which is the rest of the line, blanks and all.
    std::string_view name = line.substr(pos + 1);
    if (perms.front() == 'l') {
        // The link target must go before TakeName sees the text: "cur -> /srv/v2" has to become
        // "cur", while reducing the whole text to its last path component would give "v2".
        size_t arrow = name.find(" -> ");
        if (arrow != std::string_view::npos) name = name.substr(0, arrow);
    }
    if (!TakeName(name, entry)) return false;
    // Anything that is not a directory, links included, counts as a file.
    entry.kind = perms.front() == 'd' ? FtpEntryKind::Directory : FtpEntryKind::File;
    // Ten characters hold the kind letter and nine permission letters; a trailing mark such as "+"
    // is cut off.
    entry.attributes = Cut(perms, 10);
    entry.owner = Cut(owner, 8);
    entry.group = Cut(group, 6);
    entry.size = bytes;
    entry.modified = Cut(modified, kMaxModified);
    return true;
}

std::vector<FtpRemoteEntry> DotEntries() {
    std::vector<FtpRemoteEntry> list;
    for (const char* dot : {".", ".."}) {
        FtpRemoteEntry entry;
        entry.name = dot;
        entry.kind = FtpEntryKind::Directory;
        entry.attributes = entry.owner = entry.group = entry.modified = " ";
        list.push_back(entry);
    }
    return list;
}

// Calls take(line) for each line that ends in a line feed, CR removed.
template <typename Take>
void ForEachLine(std::string_view text, size_t pos, Take take) {
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) break;  // a line without a line feed is dropped
        // The cut limits only what the parser sees. pos still moves past the real line feed, so
        // the tail of a long line is never read as a line of its own.
        std::string_view line = text.substr(pos, std::min(end - pos, kMaxListingLine));
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        take(line);
    }
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The cast matters: std::tolower is undefined for negative values, which bytes from 0x80 up
    // become where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// "0755" as "rwxr-xr-x" after the kind letter.
std::string ModeText(char kind, std::string_view octal) {
    std::string text(1, kind);
    unsigned mode = 0;
    for (char c : octal) {
        // An empty result makes the caller fall back to the rights in the "perm" fact.
        if (c < '0' || c > '7') return {};
        mode = (mode << 3) | static_cast<unsigned>(c - '0');
    }
    static const char kLetters[] = "rwx";
    // Bits run from 8 (owner read) down to 0 (others execute), and (8 - i) % 3 picks the letter.
    // Octal 640 is 110 100 000 and gives "rw-r-----".
    for (int i = 8; i >= 0; --i) text += (mode >> i) & 1 ? kLetters[(8 - i) % 3] : '-';
    return text;
}

}  // namespace

// Cuts at the last slash of either kind, so "../../a.txt" and "x\a.txt" both give "a.txt". A name
// ending in a slash leaves nothing and is refused, as are names with a NUL or a line break, which
// could not stand in a path or a command line.
std::string SafeReceivedName(std::string_view name) {
    size_t slash = name.find_last_of("/\\");
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return {};
    for (char c : name) {
        if (c == '\0' || c == '\r' || c == '\n') return {};
    }
    return std::string(name);
}

std::vector<FtpRemoteEntry> ParseRemoteListing(std::string_view text) {
    std::vector<FtpRemoteEntry> list = DotEntries();
    // Not every server opens with the total line; an entry there is kept.
    size_t firstEnd = text.find('\n');
    size_t pos = text.substr(0, 5) == "total" && firstEnd != std::string_view::npos ? firstEnd + 1 : 0;
    ForEachLine(text, pos, [&](std::string_view line) {
        FtpRemoteEntry entry;
        // A leading digit means a DOS date, since Unix lines open with a permission letter or "-".
        // An empty line goes to the Unix parser, which refuses it.
        bool dos = !line.empty() && line[0] >= '0' && line[0] <= '9';
        if (dos ? ParseDosLine(line, entry) : ParseUnixLine(line, entry)) list.push_back(std::move(entry));
    });
    return list;
}

std::vector<FtpRemoteEntry> ParseMachineListing(std::string_view text) {
    std::vector<FtpRemoteEntry> list = DotEntries();
    ForEachLine(text, 0, [&](std::string_view line) {
        // The first blank ends the facts; later blanks belong to the name. "type=file;size=12; a
        // b.txt" yields "a b.txt" with size 12.
        size_t blank = line.find(' ');
        if (blank == std::string_view::npos) return;
        FtpRemoteEntry entry;
        std::string type, mode, perm;
        bool sized = false;
        std::string_view facts = line.substr(0, blank);
        while (!facts.empty()) {
            size_t semi = facts.find(';');
            std::string_view fact = facts.substr(0, semi);
            facts = semi == std::string_view::npos ? std::string_view() : facts.substr(semi + 1);
            size_t eq = fact.find('=');
            if (eq == std::string_view::npos) continue;
            std::string key = Lower(fact.substr(0, eq));
            std::string_view value = fact.substr(eq + 1);
            if (key == "type")
                type = Lower(value);
            else if (key == "size")
                sized = ParseSize(value, entry.size);
            else if (key == "unix.mode")
                mode = std::string(value);
            else if (key == "perm")
                perm = Cut(value, 10);
            else if (key == "unix.owner" || key == "unix.uname")
                entry.owner = Cut(value, 8);
            else if (key == "unix.group" || key == "unix.gname")
                entry.group = Cut(value, 6);
            else if (key == "modify" && value.size() >= 12)
                entry.modified = std::string(value.substr(0, 4)) + "-" + std::string(value.substr(4, 2)) + "-" +
                                 std::string(value.substr(6, 2)) + " " + std::string(value.substr(8, 2)) + ":" +
                                 std::string(value.substr(10, 2));
        }
        if (type == "cdir" || type == "pdir") return;  // "." and ".." are ours
        bool dir = type == "dir";
        if (!TakeName(line.substr(blank + 1), entry)) return;
        entry.kind = dir ? FtpEntryKind::Directory : FtpEntryKind::File;
        // A missing or unreadable size shows as 0, even if an earlier size fact in the same line
        // had been read.
        if (!sized) entry.size = 0;
        // The permission text where the server gives the mode, else its MLSD rights.
        if (!mode.empty())
            entry.attributes = ModeText(dir ? 'd' : '-', mode.substr(mode.size() > 3 ? mode.size() - 3 : 0));
        if (entry.attributes.empty()) entry.attributes = perm;
        list.push_back(std::move(entry));
    });
    return list;
}

// The result points into list and is valid only while that vector is unchanged.
const FtpRemoteEntry* FindRemoteEntry(const std::vector<FtpRemoteEntry>& list, std::string_view name) {
    for (const FtpRemoteEntry& entry : list) {
        // Equal length is checked first because std::equal here takes no end for the second range.
        if (entry.name.size() == name.size() &&
            std::equal(name.begin(), name.end(), entry.name.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return &entry;
    }
    return nullptr;
}

std::string FtpNameToUtf8(std::string_view bytes, int thaiCode) {
    bool wellFormed = true, wide = false;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = Utf8Length(bytes, i);
        if (n == 0) {
            wellFormed = false;
            break;
        }
        wide = wide || n > 1;
        i += n;
    }
    // Well-formed text with a multibyte character is taken as UTF-8 whatever the Thai code says.
    // Plain ASCII under codes 0 and 1 goes on to the loop below, which copies it unchanged.
    if (wellFormed && (wide || thaiCode == 2)) return std::string(bytes);
    std::string out;
    // One input byte becomes at most three bytes of UTF-8, the length of a Thai letter or of
    // U+FFFD.
    out.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        auto b = static_cast<uint8_t>(bytes[i]);
        if (thaiCode == 2) {
            char32_t cp = 0;
            size_t n = Utf8Length(bytes, i, &cp);
            if (n == 0) {
                AppendUtf8(out, 0xFFFD);
            } else {
                out.append(bytes.substr(i, n));
                // The loop adds the last step itself, hence n - 1. After a bad byte it moves on by
                // one, so the good characters that follow are still shown.
                i += n - 1;
            }
            continue;
        }
        if (b < 0x80) {
            out += static_cast<char>(b);
            continue;
        }
        // b is at least 0x80 here, so the table index starts at 0. The result is a TIS-620 byte,
        // handled by the next line like any other.
        if (thaiCode == 1) b = kKuToTis[b - 0x80];
        // The Thai block keeps the TIS-620 order: 0xA1 maps to U+0E01 and 0xFB to U+0E5B.
        AppendUtf8(out, b >= 0xA1 && b <= 0xFB ? char32_t(0x0E01 + (b - 0xA1)) : char32_t(0xFFFD));
    }
    return out;
}

std::string FtpNameFromUtf8(std::string_view utf8, int thaiCode) { return ThaiCodeFromUtf8(utf8, thaiCode); }

}  // namespace lv
