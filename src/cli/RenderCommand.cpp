// kovax-cli render: feeds a captured host stream through the terminal and
// prints the screen as text.
#include "cli/CliCommand.h"
#include "comm/Utf8Host.h"
#include "config/ConfigFields.h"
#include "config/ConfigRecord.h"
#include "display/ui/ScreenImage.h"
#include "terminal/ScreenText.h"
#include "terminal/Terminal.h"

#include <cstdio>
#include <fstream>
#include <span>
#include <vector>

namespace lv::cli {
namespace {

// Replays a recorded byte stream through a terminal that has no window and writes the resulting
// screen to stdout, and to a PNG file if asked. Run settles the configuration first, since the
// terminal is built on that record, then feeds the stream piece by piece and renders once at the
// end. Errors and the terminal's replies go to stderr, so stdout holds the screen text alone.
constexpr const char* kUsage =
    "usage: kovax-cli render [--config FILE] [--set name=value]... [--history] [--cells] [--png OUT] STREAM";

// Replies the host asked for go to stderr; nothing else leaves the terminal.
class RenderHost final : public NullTerminalHost {
public:
    void SendReply(std::string_view bytes) override { std::fprintf(stderr, "reply: %s\n", EscapeBytes(bytes).c_str()); }
};

// One table serves twice: Run parses with it, and the registrar below hands it on for the option
// lines of --help.
constexpr OptionSpec kOptions[] = {
    {"--config", "FILE", false, "reads the settings from FILE instead of the defaults"},
    {"--set", "name=value", true, "changes a configuration field, as config set does"},
    {"--history", "", false, "prints the scroll-back lines first"},
    {"--cells", "", false, "adds a line for each cell that is not plain"},
    {"--png", "OUT", false, "also paints the screen into the PNG file OUT"},
};
constexpr OperandSpec kOperands[] = {{.name = "STREAM", .required = true, .mayBeDash = true}};

int Run(const CommandArgs& args) {
    const ParsedLine line = ParseCommandLine({kOptions, kOperands}, args);
    if (!line.ok()) return UsageError(line.error, kUsage);
    // A required operand can still be given as an empty string, which names no file.
    if (line.operands[0].empty()) return UsageError("missing STREAM", kUsage);
    const std::string configPath = line.Value("--config");
    const std::string pngPath = line.Value("--png");
    const std::string& streamPath = line.operands[0];
    RenderOptions options;
    options.history = line.Has("--history");
    options.cells = line.Has("--cells");

    StderrMessageSink messages;
    auto record = NewConfigRecord();
    if (!record) return kExitFailed;
    if (configPath.empty()) {
        SetConfigDefaults(*record);
    } else if (!ReadConfigFile(*record, configPath, messages)) {
        return kExitFailed;
    }
    // Applied after the file or the defaults, so a --set wins over both; they run in the order
    // given, so the later of two for one field stands.
    for (const std::string& s : line.Values("--set")) {
        std::string error;
        if (!SetConfigField(*record, s, error)) return UsageError(error);
    }

    std::ifstream in(streamPath, std::ios::binary);
    if (!in.is_open()) {
        std::fprintf(stderr, "kovax-cli: cannot read %s\n", streamPath.c_str());
        return kExitFailed;
    }
    RenderHost host;
    Terminal terminal(*record, host);
    if (!terminal.Start()) {
        messages.ShowStringMessage(MessageId::NoMemoryForScreen);
        return kExitFailed;
    }
    // Fed in pieces, so memory stays flat whatever the capture's size; a
    // folder opens but fails at the first read, which must be a message and
    // not an escaping stream exception.
    std::vector<uint8_t> piece(65536);
    // Decode is not told the size of this buffer, so it must hold whatever one piece can give. It
    // has two places for each input byte, 131072 for 65536.
    std::vector<uint8_t> decoded(2 * piece.size());
    Utf8HostDecoder utf8;  // a UTF-8 host's stream, as the session decodes it
    // The last read comes up short and sets the stream's fail state, yet its bytes are still
    // counted by gcount and shown before the loop ends. A capture of 70000 bytes gives pieces of
    // 65536 and 4464.
    while (in) {
        in.read(reinterpret_cast<char*>(piece.data()), static_cast<std::streamsize>(piece.size()));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0) continue;
        if (record->thaiCode == kThaiCodeUtf8) {
            // Set anew for each piece, so a change of controlBits made between pieces counts from
            // the next one.
            utf8.SetC1Controls(record->controlBits == 1);
            const std::size_t cells = utf8.Decode(piece.data(), got, decoded.data());
            terminal.InterpretBytes(std::span<const uint8_t>(decoded.data(), cells));
        } else {
            terminal.InterpretBytes(std::span<const uint8_t>(piece.data(), got));
        }
    }
    // A normal end of file sets the eof and fail bits but not bad, so this catches real read
    // errors alone.
    if (in.bad()) {
        std::fprintf(stderr, "kovax-cli: cannot read %s\n", streamPath.c_str());
        return kExitFailed;
    }
    // The text is printed before the PNG is tried, so a failed picture still leaves the screen on
    // stdout.
    std::fputs(RenderScreenText(terminal, options).c_str(), stdout);
    if (!pngPath.empty()) {
        // The window's painter, offscreen.
        std::string error;
        if (!SaveScreenPng(terminal, pngPath, error)) {
            std::fprintf(stderr, "kovax-cli: %s\n", error.c_str());
            return kExitFailed;
        }
    }
    return kExitOk;
}

const CliCommandRegistrar kRegistrar({"render",
                                      "  kovax-cli render [--config FILE] [--set name=value]... [--history] [--cells]\n"
                                      "                   [--png OUT] STREAM\n",
                                      Run, kOptions});

}  // namespace
}  // namespace lv::cli
