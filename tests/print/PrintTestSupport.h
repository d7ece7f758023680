// Fakes for the print tests: files in memory, a recording printer writer,
// printers that record or refuse bytes, a host that counts its calls.
#pragma once

#include "config/ConfigRecord.h"
#include "print/PrintEngine.h"
#include "print/PrintFiles.h"
#include "print/ThaiPrinter.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv::test {

// In-memory doubles for the file reader, byte writer, printer devices and host callbacks that the
// print code works against. A test sets inputs and failure scripts in public members, runs the
// code, then reads back what was recorded. The sinks FakeDevices hands out all refer to its one
// MemoryPrinter, so output from successive opens collects in the same string, and FakeDevices must
// outlive those sinks.
inline std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s.push_back(static_cast<char>(v));
    return s;
}

// A record with the defaults and every printer entry set alike.
inline std::unique_ptr<ConfigRecord> PrintConfig(int level = kThai3Level, int command = kEpson) {
    auto config = NewConfigRecord();
    SetConfigDefaults(*config);
    for (int i = 0; i < kPrinterEntries; ++i) {
        config->printLevel[i] = static_cast<uint8_t>(level);
        config->printCommand[i] = static_cast<uint8_t>(command);
        config->printCode[i] = 0;
        // The 3-level tests add these spacings up to one text line, 20 + 20 + 19 = 59, so changing
        // a value changes their expected bytes.
        config->lineSpacing[i] = 19;
        config->upperVowelSpacing[i] = 20;
        config->lowerVowelSpacing[i] = 20;
    }
    config->thaiCode = 0;
    config->compensateSpace = 0;
    config->compensateFrame = 0;
    config->spaceAmount = 2;
    return config;
}

class MemoryFiles final : public PrintFileReader {
public:
    std::map<std::string, std::string> files;
    std::vector<std::string> unreadable;
    std::vector<std::string> asked;

    // Every request is logged, even a failing one. A name in unreadable wins over an entry in
    // files, and either failure leaves bytes empty.
    Status ReadFile(const std::string& name, std::size_t limit, std::vector<uint8_t>& bytes) override {
        asked.push_back(name);
        bytes.clear();
        for (const auto& u : unreadable)
            if (u == name) return Status::Unreadable;
        auto it = files.find(name);
        if (it == files.end()) return Status::Missing;
        const std::string& s = it->second;
        // A file longer than limit is cut without an error: with limit 128, a 200-byte file gives
        // its first 128 bytes and still returns Read.
        bytes.assign(s.begin(), s.begin() + static_cast<std::ptrdiff_t>(std::min(limit, s.size())));
        return Status::Read;
    }
};

class RecordingWriter final : public PrinterWriter {
public:
    std::string out;
    int failAfter = -1;  // bytes accepted before writes fail; -1 never
    bool WritePrinterByte(uint8_t b) override {
        // The count stops at 0, so failure is permanent: with failAfter 3, three bytes are stored
        // and each later write returns false.
        if (failAfter == 0) return false;
        if (failAfter > 0) --failAfter;
        out.push_back(static_cast<char>(b));
        return true;
    }
};

// A printer in memory; its script of results is shared with the test.
struct MemoryPrinter {
    std::string bytes;
    int failures = 0;  // the next n bytes fail
    PrinterSink::Result failAs = PrinterSink::Result::Failed;
    bool gone = false;
    int discards = 0;
};

class MemorySink final : public PrinterSink {
public:
    explicit MemorySink(MemoryPrinter& p) : m_p(p) {}
    Result PutByte(uint8_t b, std::string& text) override {
        // A failing byte is not recorded and uses up one failure, so with failures = 1 a second
        // try succeeds.
        if (m_p.failures > 0) {
            --m_p.failures;
            text = "Device is out of paper...";
            return m_p.failAs;
        }
        m_p.bytes.push_back(static_cast<char>(b));
        return Result::Written;
    }
    void DiscardPending() override { ++m_p.discards; }
    bool Gone() const override { return m_p.gone; }

private:
    MemoryPrinter& m_p;
};

class FakeDevices final : public PrinterDevices {
public:
    MemoryPrinter printer;
    struct Open {
        int portId;
        uint32_t baud;
        std::string path;
    };
    std::vector<Open> opens;
    bool refuse = false;

    std::unique_ptr<PrinterSink> OpenPort(int portId, uint32_t baud, MessageSink&) override {
        // Logged before the refusal, so a refused attempt still shows up in opens.
        opens.push_back({portId, baud, {}});
        if (refuse) return nullptr;
        return std::make_unique<MemorySink>(printer);
    }
    std::unique_ptr<PrinterSink> OpenFile(const std::string& path) override {
        opens.push_back({kPrinterFile, 0, path});
        if (refuse) return nullptr;
        return std::make_unique<MemorySink>(printer);
    }
};

class CountingHost final : public PrintEngineHost {
public:
    int entered = 0, left = 0, refreshed = 0;
    std::vector<std::string> asked;
    std::vector<bool> answers;          // Retry/Cancel in turn; Cancel when they run out
    std::function<void()> whileAsking;  // what the event loop does while the box is open

    void EnterPrinterController() override { ++entered; }
    void LeavePrinterController() override { ++left; }
    void RefreshStatusBar() override { ++refreshed; }
    bool AskRetry(const std::string& title, const std::string& text) override {
        asked.push_back(title + ": " + text);
        // Runs before an answer is picked, so the callback can still add to answers.
        if (whileAsking) whileAsking();
        if (answers.empty()) return false;
        const bool a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
};

}  // namespace lv::test
