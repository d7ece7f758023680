// The Kermit receiver against a peer that sends anything: packets built from
// the input (so they pass their checks and reach the states), timeouts, and
// any file name. Whatever happens, every file it creates or removes lies
// directly in the download folder.
#include "FuzzSupport.h"
#include "transfer/TransferFakes.h"

#include "config/Messages.h"
#include "transfer/Kermit.h"
#include "transfer/TransferFiles.h"

#include <map>

namespace {

const std::string kDownload = "/fuzz/down";

// The compared prefix includes the slash, so "/fuzz/downloads/x" and the bare folder "/fuzz/down"
// both fail. Once it matches, the path is long enough for the substr below.
bool Confined(const std::string& path) {
    if (path.compare(0, kDownload.size() + 1, kDownload + "/") != 0) return false;
    const std::string name = path.substr(kDownload.size() + 1);
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Files in memory; a path outside the folder stops the run.
class MemoryFiles final : public lv::FileAccess {
public:
    std::map<std::string, std::string> files;

    class Out final : public lv::OutFile {
    public:
        // Writes straight into the map's string. Map elements do not move when others are added,
        // so the reference holds until that path is removed.
        explicit Out(std::string& data) : m_data(data) {}
        std::size_t Write(const uint8_t* bytes, std::size_t count) override {
            // The limit is 1 MiB per file. A write that would pass it is refused whole, with
            // nothing appended.
            if (m_data.size() + count > (1u << 20)) return 0;  // a full disk
            m_data.append(reinterpret_cast<const char*>(bytes), count);
            return count;
        }
        bool Close() override { return true; }

    private:
        std::string& m_data;
    };

    std::unique_ptr<lv::InFile> OpenRead(const std::string&) override { return nullptr; }
    std::unique_ptr<lv::OutFile> Create(const std::string& path) override {
        FUZZ_CHECK(Confined(path));
        // Makes the entry when it is new; an existing file is emptied, as opening for writing with
        // truncation would do.
        std::string& data = files[path];
        data.clear();
        return std::make_unique<Out>(data);
    }
    bool Remove(const std::string& path) override {
        // Checked before the lookup, so a path outside the folder stops the run even when no such
        // file exists.
        FUZZ_CHECK(Confined(path));
        return files.erase(path) > 0;
    }
    bool Exists(const std::string& path) override { return files.count(path) > 0 || path == kDownload; }
    bool IsDirectory(const std::string& path) override { return path == kDownload; }
    bool CreateDirectory(const std::string& path) override { return path == kDownload; }
    std::optional<uint64_t> FreeSpace(const std::string&) override { return uint64_t(1) << 30; }
    std::optional<std::vector<lv::DirEntry>> List(const std::string&) override {
        std::vector<lv::DirEntry> out;
        // Lists the files in memory whatever folder is asked for. The substr relies on Create
        // having admitted only confined paths.
        for (const auto& [path, data] : files) out.push_back({path.substr(kDownload.size() + 1), data.size(), false});
        return out;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    const uint8_t flags = input.Byte();
    lv::test::ByteQueue in;
    lv::test::CaptureOutput out;
    lv::test::FakeClock clock;
    lv::test::RecordingObserver observer;
    MemoryFiles files;
    lv::NullMessageSink messages;
    lv::TransferContext ctx;
    ctx.input = &in;
    ctx.output = &out;
    ctx.clock = &clock;
    ctx.files = &files;
    ctx.observer = &observer;
    ctx.messages = &messages;
    ctx.settings.downloadDir = kDownload;
    ctx.settings.renameOnCollision = flags & 1;
    ctx.settings.kermitText = flags & 2;
    // The top four bits give packet sizes from 90 to 90 + 15 * 120 = 1890.
    ctx.settings.kermitRecvPacket = 90 + static_cast<uint32_t>(flags >> 4) * 120;
    // Two bits choose the mode, so the table needs four entries; Wait fills the spare one. Flags 5
    // gives index 1, Get.
    static const lv::KermitStartMode kModes[] = {lv::KermitStartMode::Wait, lv::KermitStartMode::Get,
                                                 lv::KermitStartMode::Command, lv::KermitStartMode::Wait};
    const lv::KermitStartMode mode = kModes[(flags >> 2) & 3];
    lv::KermitEngine engine(ctx);

    // The first step runs before any input has been pushed. A nonzero result means the transfer is
    // over, and the loop is then skipped.
    int result = engine.KermitReceiveStep(mode, "file.txt");
    int steps = 0;
    while (result == 0 && !input.empty() && steps < 10000) {
        const uint8_t seq = input.Byte();
        const uint8_t type = input.Byte();
        // Lengths wrap at 200, so a length byte of 200 reads as 0. Near the end of the input the
        // payload is simply shorter.
        const std::string_view payload = input.Bytes(input.Byte() % 200);
        if (type < 32) {
            // Type 31 moves the clock on by 31000. The payload was already taken from the input
            // and is dropped.
            clock.now += 1000u * type;  // a pause: a timeout when long enough
        } else if (type == 127) {
            in.Push(std::string(payload));  // raw line noise
        } else {
            // The check type can change once parameters are agreed, so it is asked for anew with
            // each packet; a value outside 1 to 3 falls back to 1.
            const int check = engine.checkType() >= 1 && engine.checkType() <= 3 ? engine.checkType() : 1;
            in.Push(lv::test::MakePacket(seq % 64, static_cast<char>(type), std::string(payload), check));
        }
        // Up to four steps per event let the engine act on the packet and move on. steps counts
        // here, which bounds the whole run at about 10000.
        for (int i = 0; i < 4 && result == 0; ++i, ++steps) result = engine.KermitReceiveStep(mode, "file.txt");
        // Nothing here reads what was sent, so it is dropped past 64 KiB to keep memory bounded.
        if (out.sent.size() > (1u << 16)) out.sent.clear();
    }
    for (const auto& [path, contents] : files.files) FUZZ_CHECK(Confined(path));
    return 0;
}
