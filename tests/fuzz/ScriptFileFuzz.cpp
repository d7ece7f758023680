// Script files: any file runs to its end (or pauses for a transfer, which is
// then ended) against a host that records what it is asked; every line also
// goes through the argument parsers on its own.
#include "FuzzSupport.h"
#include "script/RecordingScriptHost.h"

#include "script/ScriptInterpreter.h"
#include "script/ScriptParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t answers = input.Byte();
    const std::string_view text = input.Rest();
    const std::string path =
        lv::fuzz::WriteInputFile("run.scp", reinterpret_cast<const uint8_t*>(text.data()), text.size());

    lv::test::RecordingScriptHost host;
    for (int i = 0; i < 8; ++i) host.waitAnswers.push_back((answers >> i) & 1);
    host.transferStarts = (answers & 0x80) == 0;
    lv::ScriptInterpreter interpreter(host);
    lv::ScriptState state = interpreter.RunScript(path);
    // Each pause waits for a transfer; ending it moves the script on by at
    // least a line, so this loop ends with the file.
    for (std::size_t resumes = 0; state == lv::ScriptState::Suspended; ++resumes) {
        FUZZ_CHECK(resumes <= text.size());
        state = interpreter.TransferEnded();
    }
    FUZZ_CHECK(!interpreter.waitingForTransfer());

    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        const lv::ScriptLine parts = lv::SplitScriptLine(line);
        (void)parts;
        lv::ParseWaitText(line);
        lv::ParseSet(line);
        lv::ReadCount(line, 1000000);
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return 0;
}
