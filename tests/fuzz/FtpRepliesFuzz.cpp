// The FTP engine against a server that answers anything: control replies in
// pieces of any size, data connections that come and go, listings of any
// shape, commands queued in between. It never stalls or breaks its state.
#include "FuzzSupport.h"

#include "config/Messages.h"
#include "ftp/FtpEngine.h"

#include <algorithm>

namespace {

class Host final : public lv::FtpHost {
public:
    int64_t now = 1000;
    std::size_t sent = 0;
    std::size_t written = 0;
    int64_t NowMs() override { return now; }
    bool ConnectControl(const std::string&, uint16_t) override { return true; }
    int SendControl(std::string_view line) override {
        sent += line.size();
        return static_cast<int>(line.size());
    }
    void CloseControl() override {}
    bool OpenListener(lv::FtpEndpoint& local) override {
        local.address = "127.0.0.1";
        local.port = 0x1234;
        return true;
    }
    void CloseListener() override {}
    bool ConnectData(uint16_t) override { return true; }
    int SendData(const uint8_t*, size_t count) override { return static_cast<int>(count); }
    void CloseData() override {}
    bool OpenRead(const std::string&) override { return true; }
    bool OpenWrite(const std::string&) override { return true; }
    long ReadFile(uint8_t* buffer, size_t capacity) override {
        const size_t n = std::min<size_t>(capacity, 100);
        std::fill_n(buffer, n, 'r');
        return static_cast<long>(n);
    }
    bool WriteFile(const uint8_t*, size_t count) override {
        written += count;
        return true;
    }
    void CloseFile(bool) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    lv::fuzz::InputReader input(data, size);
    Host host;
    lv::FtpView view;
    lv::NullMessageSink messages;
    lv::FtpEngine engine(host, view, messages);
    engine.SetListingPath(lv::fuzz::PrivateFolder() + "/RmtDir.FTP");
    if (!engine.Connect("ftp.example", "user", "password")) return 0;
    engine.OnControlConnected();
    while (!input.empty()) {
        const uint8_t op = input.Byte();
        const std::string_view piece = input.Bytes(op >> 3);
        switch (op & 7) {
        case 0:
        case 1: engine.OnControlBytes(piece); break;
        case 2: engine.OnDataAccepted(); break;
        case 3: engine.OnDataBytes(reinterpret_cast<const uint8_t*>(piece.data()), piece.size()); break;
        case 4: engine.OnDataClosed(); break;
        case 5:
            engine.QueueCommand(static_cast<lv::FtpCommand>(1 + piece.size() % 12), piece);
            engine.SendNext();
            break;
        case 6:
            if (piece.size() % 2)
                engine.StartReceive({{std::string(piece), lv::fuzz::PrivateFolder() + "/got", 10}});
            else
                engine.StartSend({{std::string(piece), lv::fuzz::PrivateFolder() + "/put", 10}});
            break;
        default:
            host.now += 1000 * static_cast<int64_t>(piece.size());
            if (piece.size() % 3 == 1) engine.OnDataFailed();
            engine.OnTick();
            engine.OnControlWritable();
            engine.OnDataWritable();
            if (engine.transferState() == 0) engine.SendStep();
            break;
        }
        // At most kQueueSize from outside, and the few commands a data command
        // is prepared with in front of them: the queue never grows on its own.
        FUZZ_CHECK(engine.queuedCount() >= 0 && engine.queuedCount() <= 2 * lv::FtpEngine::kQueueSize);
    }
    engine.OnControlClosed();
    return 0;
}
