// Writes the seed corpus of every fuzz target into the folder given (the
// corpus/ folder beside this file): real files made by the program's own
// savers, and host streams, packets and replies of the kinds each parser
// meets. Run by hand when a target's input format changes.
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "autoconnect/DialDirectory.h"
#include "keyboard/KeyMap.h"
#include "keyboard/Macros.h"
#include "transfer/TransferFakes.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;
namespace {

// Set by main before the writers run; both the seeds and the temporary files go under it.
fs::path g_root;

// Makes the target's folder on demand and replaces a seed of the same name. Binary mode keeps line
// ends as given.
void Seed(const std::string& target, const std::string& name, const std::string& bytes) {
    fs::create_directories(g_root / target);
    std::ofstream(g_root / target / name, std::ios::binary) << bytes;
}

// Returns the whole file byte for byte, or an empty string when it cannot be opened.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Takes ints so that bytes above 127 can be listed without casts, and keeps zero bytes, since it
// appends one character at a time.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Writes two seeds per stream. Literals are split after an escape wherever the next character is a
// hex digit, as in "\x1b" "D", because the escape would otherwise take that digit in.
void HostStreams() {
    // A configuration byte, a piece-size byte, then the stream.
    const std::pair<const char*, std::string> streams[] = {
        {"text", "Hello\r\nworld\ttab\bX\x07"},
        {"cursor",
         "\x1b[5;10H*\x1b[2J\x1b[H\x1b[3A\x1b[2B\x1b[10C\x1b[4D\x1b[K\x1b[1J\x1b[r\x1b[3;20r\x1bM\x1b"
         "D\x1b"
         "E"},
        {"rendition", "\x1b[1;4;5;7mA\x1b[0m\x1b[31;44mB\x1b[m\x1b#6W\x1b#3T\x1b#4T"},
        {"thai", "\xa1\xd4\xe8\xb5\xd5\xe9\xca\xd3\xa4\xd1\xbb\xd2\xc1\xd2\xe0\xc3\xd2 \xa1\xe8\xd4"},
        {"charsets",
         "\x1b(0lqk\x1b(B\x0e"
         "abc\x0f\x1b)0\x1b*A\x1bn\x1bo"},
        {"modes", "\x1b[?3h\x1b[?3l\x1b[?7l\x1b[?6h\x1b[4h\x1b[20h\x1b[?25l\x1b[?1h\x1b=\x1b>\x1b[?5h"},
        {"reports", "\x1b[c\x1b[>c\x1b[5n\x1b[6n\x1b[?15n\x1bZ\x1b[0x"},
        {"figures",
         "\x1b[?97;4;0;0;80;16;12h\x1b[?97;2;0;0;100;50;3h\x1b[?97;6;40;40;10;5h"
         "\x1b[?97;7;10;10;5;4294967295;2147483647;3h\x1b[?97;5;10;10;1hABC\x1b\\"},
        {"picture",
         "\x1b[?99h\x05\x00\x06\x00"
         "BM" +
             B({0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0, 0x28, 0, 0,    0, 2, 0,
                0,    0, 2, 0, 0, 0, 1, 0, 0x18, 0, 0, 0, 0,    0, 0x10, 0, 0, 0}) +
             std::string(16, '\0') + std::string(16, '\x7f') + "ok"},
        {"host-commands",
         "\x1b[?98;5h5\x00"
         "3\r1\x00"
         "0\r9\r\x1b\\\x1b[?98;11hhere.txt\x1b\\\x1b[?98;4hfile\x9c"},
        {"printer", "\x1b[5iprinted\r\n\x1b[4i\x1b[?5i\x1b[?4i\x1b[i\x1b[1i"},
        {"status-line", "\x1b[1$}\x1b[2$~status\x1b[0$}\x1b[0$~"},
        {"c1-controls",
         "\x9b"
         "5;5H\x84\x85\x88\x8d\x90qx\x9c\x9b?3h"},
        {"damage", "\x1b[99999;99999H\x1b[4294967295A\x1b[;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;;m\x1b[?" +
                       std::string(300, '9') + "h\x1bP" + std::string(500, 'x')},
    };
    int config = 0;
    for (const auto& [name, stream] : streams) {
        // Multiplying by 37 varies the settings from stream to stream, wrapping past 255: the
        // fourth stream gets 111, the last 13 * 37 = 481, kept as 225. The piece byte 3 feeds 112
        // bytes at a time.
        Seed("host_stream", name, std::string(1, static_cast<char>(config * 37)) + "\x03" + stream);
        // The same stream with other settings. Piece byte 0x80 sets the window geometry and leaves
        // the low bits zero, so both terminals go byte by byte.
        Seed("host_stream", std::string(name) + "-bytes",
             std::string(1, static_cast<char>(config * 53 + 1)) + "\x80" + stream);
        ++config;
    }
}

// The saver works on paths, so the record goes through a temporary file that is read back and
// removed.
void ConfigFiles() {
    lv::NullMessageSink messages;
    auto record = lv::NewConfigRecord();
    lv::SetConfigDefaults(*record);
    const fs::path tmp = g_root / "tmp.ini";
    lv::WriteConfigFile(*record, tmp.string(), messages);
    const std::string file = Read(tmp);
    Seed("config_file", "default", "\x00" + file);
    Seed("config_file", "short", "\x00" + file.substr(0, 700));
    lv::SetFieldText(record->tcpHost, "host.example:2323");
    record->medium = 1;
    record->hostHistoryCount = 2;
    lv::SetFieldText(record->hostHistory[0], "a");
    lv::SetFieldText(record->hostHistory[1], "b");
    // A copy of the record's raw memory as it stands now; later changes to the record do not reach
    // it.
    std::string plain(reinterpret_cast<const char*>(record.get()), lv::kConfigRecordSize);
    // A leading 1, the raw record, two more bytes, then text lines that set plain and indexed
    // fields.
    Seed("config_file", "plain-telnet", "\x01" + plain + "\x12\x34medium=0\ntcpHost[1]=x\npalette[3]=1,2,3\n");
    // The count now claims far more history entries than the two filled in above.
    record->hostHistoryCount = 0xFFFFFFFF;
    record->tabWidth = 200;
    // The copy has to be taken again to carry the two changed fields.
    plain.assign(reinterpret_cast<const char*>(record.get()), lv::kConfigRecordSize);
    Seed("config_file", "plain-out-of-range", "\x01" + plain + "\x56\x78");
    fs::remove(tmp);
}

void KeyAndMacroFiles() {
    lv::NullMessageSink messages;
    lv::KeyMap map;
    lv::DefaultKeyMapAll(map);
    const fs::path tmp = g_root / "tmp.kbd";
    lv::SaveKeyMap(map, tmp.string(), messages);
    const std::string keys = Read(tmp);
    Seed("keymap_file", "default", keys);
    // Cuts the saved file at 3001 bytes, so the loader meets one that ends early.
    Seed("keymap_file", "short", keys.substr(0, 3001));
    // The doubled backslashes put the characters \033 and \377 into the seed as text, not as
    // bytes. The last caret has nothing after it.
    Seed("keymap_file", "key-text", "^[[A\\033OP^^\\377\\1^");
    fs::remove(tmp);

    const fs::path folder = g_root / "tmp-macros";
    // The folder must exist before the macros are saved into it.
    fs::create_directories(folder);
    lv::Macros macros(folder.string());
    lv::MacroEntry entry{};
    entry.virtualKey = 112;
    entry.modifier = 2;
    std::strcpy(entry.description, "log in");
    macros.SetMacroEntry(0, entry);
    // The same entry is reused, so a field not set again here keeps its value from slot 0.
    entry.virtualKey = 113;
    entry.modifier = 7;
    std::strcpy(entry.description, "\xca\xc7\xd1\xca\xb4\xd5");
    // Skips slots 1 and 2, so the table has unset entries between used ones.
    macros.SetMacroEntry(3, entry);
    macros.SaveMacroTable(messages);
    const std::string table = Read(folder / "Lanvista.mac");
    // Low byte first, as the macro target's Word() reads it: a table of 300 bytes gives 44 and 1.
    // The reader then knows where the table ends and the key text begins.
    const std::string size = B({static_cast<int>(table.size() & 0xFF), static_cast<int>(table.size() >> 8)});
    Seed("macro_file", "two-macros", size + table + "user\rsecret\r\x00more");
    // The length 100 matches the cut table exactly, which leaves no bytes for the key file.
    Seed("macro_file", "short", B({100, 0}) + table.substr(0, 100));
    fs::remove_all(folder);
}

void DialDirectories() {
    lv::DialDirectory dir;
    lv::AddEntry(dir, {"office", "Head office", "0-2123-4567", 12, 1700000000});
    lv::AddEntry(dir, {"home", "\xba\xe9\xd2\xb9", "5551234", 0, 0});
    // An empty second field and the largest 32-bit value in both numbers, to test the edges of the
    // format.
    lv::AddEntry(dir, {"zz", "", "9", 4294967295u, 4294967295u});
    const fs::path tmp = g_root / "tmp.dir";
    lv::SaveDialDirectory(dir, tmp.string());
    const std::string file = Read(tmp);
    Seed("dial_directory", "three", file);
    // After the whole file come its first 54 bytes again and then only its first 20, so the data
    // ends in a cut repeat.
    Seed("dial_directory", "duplicate-and-cut", file + file.substr(0, 54) + file.substr(0, 20));
    fs::remove(tmp);
}

void Scripts() {
    // A byte 1 stands in front of the script text, whose lines end in CR LF.
    Seed("script_file", "login",
         std::string("\x01") +
             "WAITTEXT 10 \"ogin:\"\r\nSEND \"user^M\"\r\nWAITTEXT 5 \"assword:\"\r\nSEND \"secret^M\"\r\nPAUSE 2\r\n");
    Seed("script_file", "transfers",
         std::string("\x00") +
             "SET KERMIT\nSEND \"a.txt b.txt\"\nRECEIVE\nREXEC \"ls -l\"\nSET ASCII\nMESSAGE ON\nBREAK\nEND\n");
    // Commands without arguments, a number too large for 32 bits, a quote left open and lines of
    // nothing but quotes or a comment.
    Seed("script_file", "odd",
         std::string("\xff") +
             "waittext\nwaittext 99999999999999 \"x\nset\nset 1 2 3\nsend \"\\377^\"\n\n\n;comment\n\"\"\"\n");
}

void KermitPackets() {
    const std::string params = "~% @-#Y3~* 5$";
    auto packet = [](int seq, char type, const std::string& data, int check) {
        return lv::test::MakePacket(seq, type, data, check);
    };
    Seed("kermit_packet", "send-init",
         "\x00#" + packet(0, 'S', params, 1).substr(0, packet(0, 'S', params, 1).size() - 1));
    // Flags 3 switches on both eighth-bit and repeat prefixing in the packet target, and # is the
    // control prefix: #M and #J stand for CR and LF.
    Seed("kermit_packet", "data-prefixed", "\x03#" + packet(3, 'D', "ab#M#J&#~#ok", 3));
    // 500 data bytes are more than the one-character length of an ordinary packet can count, which
    // is 94 at most.
    Seed("kermit_packet", "long", "\x01#" + packet(5, 'D', std::string(500, 'x'), 2));
    // The receiver: flags, then seq, type, length and payload per packet.
    auto record = [](int seq, char type, const std::string& data) {
        // The size goes into one byte that the engine target takes modulo 200, so data has to stay
        // below 200 bytes to arrive whole.
        return std::string{static_cast<char>(seq), type, static_cast<char>(data.size())} + data;
    };
    Seed("kermit_engine", "one-file",
         std::string("\x00") + record(0, 'S', params) + record(1, 'F', "PLAIN.TXT") + record(2, 'A', "!#10") +
             record(3, 'D', "hello#M#J") + record(4, 'Z', "") + record(5, 'B', ""));
    // Flags 1 turns on renaming on collision in Wait mode. The F packets offer names with parent
    // steps, an absolute path and both slashes, which must still end up directly in the download
    // folder.
    Seed("kermit_engine", "hostile-names",
         std::string("\x01") + record(0, 'S', params) + record(1, 'F', "../../etc/passwd") + record(1, 'F', "..") +
             record(1, 'F', "/abs/name") + record(1, 'F', "a/b\\c") + record(2, 'D', "x") + record(3, 'Z', "D") +
             record(4, 'F', "") + record(5, 'E', "stop"));
    // Flags 5 is Get mode with renaming. Type \x1f is a pause of 31000 on the fake clock, and type
    // \x7f pushes its data as raw noise instead of a packet.
    Seed("kermit_engine", "timeouts",
         std::string("\x05") + record(0, 'S', params) + record(0, '\x1f', "") + record(0, 'S', params) +
             record(1, 'F', "t") + record(0, '\x1f', "") + record(0, '\x7f', "\x01noise\r"));
    // Flags 4 selects Get, so the peer opens with a Y answer instead of an S. The 180 data bytes
    // fit under the limit of 200.
    Seed("kermit_engine", "server-get",
         std::string("\x04") + record(0, 'Y', params) + record(1, 'F', "got.bin") +
             record(2, 'D', std::string(180, 'g')) + record(3, 'Z', "") + record(4, 'B', ""));
}

void Telnet() {
    // The second byte is the length of the name after it, 5 for VT220. In the stream 255 starts a
    // command, so the pair 255, 255 near the end is one data byte.
    Seed("telnet_filter", "opening",
         "\x01\x05VT220" + B({255, 253, 24, 255, 253, 32, 255, 251, 1, 255, 251, 3}) + B({255, 250, 24, 1, 255, 240}) +
             "login: " + B({255, 255}) + "x");
    Seed("telnet_filter", "subnegotiations",
         "\x03\x00" + B({255, 250, 31, 0, 80, 0, 24, 255, 240}) + "a" +
             B({255, 250, 31, 0, 255, 255, 0, 24, 255, 240}) + "b" + B({255, 250, 200}) + std::string(100, 'z') +
             B({255, 240}) + "c" + B({255, 250, 24, 1, 255, 253, 5}) + "d");
    // 0x28 is 40, the length of the name that follows. The stream ends on a lone 255, a command
    // cut off after its first byte.
    Seed("telnet_filter", "commands",
         "\x06\x28" + std::string(40, 'n') +
             B({255, 241, 255, 243, 255, 244, 255, 246, 255, 254, 1, 255, 252, 3, 255, 251, 0, 255, 253, 0, 255}));
}

void Ftp() {
    // Each event: an operation byte (low 3 bits) whose high 5 bits are the length of what follows.
    auto control = [](const std::string& line) {
        std::string out;
        // Five bits can hold a length of 31 at most, so longer text is spread over several events:
        // 40 characters become the bytes 248 and 72, each followed by its piece.
        for (std::size_t at = 0; at < line.size(); at += 31) {
            const std::string piece = line.substr(at, 31);
            out += static_cast<char>(piece.size() << 3 | 0);
            out += piece;
        }
        return out;
    };
    // The piece must not exceed 31 bytes: a length of 32 would shift out of the byte and read as
    // 0. Without a piece the event is the bare code.
    auto op = [](std::size_t code, const std::string& piece = "") {
        return static_cast<char>(piece.size() << 3 | code) + piece;
    };
    const std::string listing =
        "total 3\r\ndrwxr-xr-x   2 owner    group        4096 Jan 01 10:00 docs\r\n"
        "-rw-r--r--   1 o g 123 Feb 02  2020 readme.txt\r\n";
    std::string data;
    // Cuts the listing every 31 bytes regardless of line ends, so the engine has to join lines
    // across pieces.
    for (std::size_t at = 0; at < listing.size(); at += 31) data += op(3, listing.substr(at, 31));
    // The order follows a real session: login replies, data connection accepted (2), reply 150,
    // listing pieces (3), data closed (4), then 226.
    Seed("ftp_replies", "login-and-list",
         control("220 ready\r\n331 pass\r\n230 in\r\n257 \"/\" is cwd\r\n200 ok\r\n200 ok\r\n") + op(2) +
             control("150 here\r\n") + data + op(4) + control("226 done\r\n"));
    // Event 7 with one byte moves the clock on by 1000 and, since 1 % 3 is 1, also reports a
    // failed data connection. The line of 1500 letters arrives in 31-byte pieces.
    Seed("ftp_replies", "multiline-and-errors",
         control("220-hello\r\n220-more\r\n220 end\r\n530 no\r\n421 bye\r\n") + control("999 \r\n12\r\n\r\n") +
             op(7, "x") + control(std::string(1500, 'L') + "\r\n"));
    // "x.bin" has five characters, an odd length, so event 6 starts a receive. Event 7 with two
    // bytes only lets time pass and steps the engine, and event 5 with "pub" queues command 1 + 3
    // = 4.
    Seed("ftp_replies", "transfer",
         control("220 r\r\n331 p\r\n230 i\r\n257 \"/h\"\r\n200 o\r\n200 o\r\n") + op(2) + control("150 h\r\n") + op(4) +
             control("226 d\r\n") + op(6, "x.bin") + control("200 o\r\n200 o\r\n") + op(2) +
             control("150 sending\r\n") + op(3, "bytes") + op(4) + control("226 done\r\n") + op(7, "ab") +
             op(5, "pub"));
    Seed("ftp_listing", "unix", listing + "lrwxrwxrwx 1 o g 4 Mar 03 11:11 up -> docs\r\n");
    // The first size has twenty nines, more than 64 bits can hold. The names try parent steps,
    // slashes and a lone dot, and the text ends in the middle of a line.
    Seed("ftp_listing", "hostile",
         "total x\r\n-rw-r--r-- 1 o g 99999999999999999999 Jan 1 2020 ../../x\r\n"
         "drwx 1 2\r\n-rw-r--r-- 1 o g 1 Jan 1 2020 a/b\\..\r\n-rw-r--r-- 1 o g 1 Jan 1 2020 .\r\n\n\n-");
}

void Printer() {
    // A table of 256 bytes in which each position holds its own number.
    std::string code(256, '\0');
    for (int i = 0; i < 256; ++i) code[static_cast<std::size_t>(i)] = static_cast<char>(i);
    const std::string text =
        "Hello \xca\xc7\xd1\xca\xb4\xd5\xa4\xc3\xd1\xba\r\n\xa1\xd4\xe8\xb5\xd5\xe9\f\x1b@\x1b"
        "3\x18";
    // Puts six setting bytes first, then the table's length with the low byte first (256 gives 0
    // and 1), then the table and the text. The length must fit in two bytes.
    auto seed = [&](const char* name, int settings, int codeIndex, const std::string& file, const std::string& bytes) {
        std::string s = B({settings, codeIndex, 24, 8, 8, 1}) +
                        B({static_cast<int>(file.size() & 0xFF), static_cast<int>(file.size() >> 8)}) + file;
        // Only settings with bit 7 set carry these two bytes; without that bit the text follows
        // the table directly.
        if (settings & 0x80) s += B({40, 0});
        Seed("thai_printer", name, s + bytes);
    };
    seed("english", 0, 0, "", text);
    seed("three-level", 3, 1, code, text + std::string(500, 'x') + "\r\n");
    // The settings come to 4 + 64 = 68, and the table is cut to its first 100 bytes.
    seed("four-level", 4 | 1 << 6, 2, code.substr(0, 100), text);
    // Bit 7 is set here, so the two extra bytes go in before the text, which is sent twice.
    seed("refusing-printer", 3 | 0x80, 1, code, text + text);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_make_seeds CORPUS-FOLDER\n");
        return 2;
    }
    g_root = argv[1];
    // Has to come first: its seeds create the root folder, which the writers after it need for
    // their temporary files.
    HostStreams();
    ConfigFiles();
    KeyAndMacroFiles();
    DialDirectories();
    Scripts();
    KermitPackets();
    Telnet();
    Ftp();
    Printer();
    return 0;
}
