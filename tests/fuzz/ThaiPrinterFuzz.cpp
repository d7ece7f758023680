// The printer conversion: a printer code file of any content, any entry
// settings and any stream of bytes for the printer, with a printer that may
// refuse a byte: the column never leaves the line.
#include "FuzzSupport.h"

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "print/ThaiPrinter.h"

namespace {

// Every code file the printer asks for holds the same fuzzed bytes.
class Files final : public lv::PrintFileReader {
public:
    std::string_view code;
    Status ReadFile(const std::string&, std::size_t limit, std::vector<uint8_t>& bytes) override {
        const std::size_t n = std::min(limit, code.size());
        bytes.assign(code.begin(), code.begin() + static_cast<std::ptrdiff_t>(n));
        return Status::Read;
    }
};

class Printer final : public lv::PrinterWriter {
public:
    std::size_t printed = 0;
    std::size_t refuseAt = SIZE_MAX;
    bool WritePrinterByte(uint8_t) override {
        if (printed == refuseAt) return false;
        ++printed;
        return true;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    auto config = lv::NewConfigRecord();
    lv::SetConfigDefaults(*config);
    const uint8_t settings = input.Byte();
    config->printLevel[0] = static_cast<uint8_t>(settings % 5);
    config->printCommand[0] = static_cast<uint8_t>((settings >> 3) % 4);
    config->printCode[0] = input.Byte();
    config->lineSpacing[0] = input.Byte();
    config->upperVowelSpacing[0] = input.Byte();
    config->lowerVowelSpacing[0] = input.Byte();
    config->thaiCode = static_cast<uint8_t>((settings >> 5) & 1);
    config->compensateSpace = static_cast<uint8_t>((settings >> 6) & 1);
    const bool hostCode = input.Byte() & 1;
    Files files;
    files.code = input.Bytes(input.Word());
    Printer printer;
    if (settings & 0x80) printer.refuseAt = input.Word();
    lv::NullMessageSink messages;
    lv::ThaiPrinter converter;
    converter.Load(*config, 0, files, messages);
    for (char c : input.Rest()) {
        converter.Convert(static_cast<uint8_t>(c), hostCode, printer);
        FUZZ_CHECK(converter.column() >= -1 && converter.column() <= lv::ThaiPrinter::kLastColumn);  // -1: empty
    }
    converter.FlushComposedLines(true, false, printer);
    converter.FlushPending(printer);
    return 0;
}
