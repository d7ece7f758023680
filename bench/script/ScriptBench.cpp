// Script interpreter figures: lines per second through the reader, parser
// and command table against a host that does nothing, and the CPU a session
// spends while a script waits (WAIT, and WAITTEXT on a silent line).
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "script/ScriptInterpreter.h"
#include "script/SessionScript.h"
#include "session/Session.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace lv;

namespace {

// Every wait and sleep returns at once, so the time measured is the interpreter's own.
class NullHost final : public ScriptHost {
public:
    NullHost() : m_config(NewConfigRecord()) { SetConfigDefaults(*m_config); }
    ConfigRecord& Config() override { return *m_config; }
    MessageSink& Messages() override { return m_messages; }
    // Sent and echoed bytes go into one total, which the report prints as a sign that the commands
    // really ran.
    void SendText(std::string_view bytes) override { sent += bytes.size(); }
    void SendBreak() override {}
    bool WaitForText(uint32_t, std::string_view) override { return true; }
    int WaitForAnyText(std::span<const ScriptTextChoice>, uint32_t) override { return -1; }
    void Sleep(uint32_t) override {}
    bool TransferRunning() override { return false; }
    bool FileReadable(const std::string&) override { return false; }
    bool StartTransfer(ScriptTransfer, const std::string&) override { return false; }
    void SetProgressMessages(bool) override {}
    bool OpenChannel(int) override { return true; }
    bool BringSessionToFront(int) override { return false; }
    void EchoText(std::string_view text) override { sent += text.size(); }
    void EndProgram() override {}
    std::size_t sent = 0;

private:
    std::unique_ptr<ConfigRecord> m_config;
    NullMessageSink m_messages;
};

// CPU time of the whole process, all threads together; it stands still while they sleep, which is
// what the waiting test relies on.
double CpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double WallSeconds() {
    using namespace std::chrono;
    // The steady clock is not moved by changes to the system time, so differences stay valid.
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "lanvista-bench-script";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "big.scp").string();
    constexpr int kLines = 200000;
    {
        // The inner scope closes the stream, so the whole script is on disk before RunScript reads
        // it.
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < kLines; ++i) {
            // Five kinds of line in turn, 40,000 of each, cover upper and lower case, leading
            // blanks, quoted text and a line whose first word is no command. The doubled backslash
            // puts the characters \033 in the file, leaving the escape for the interpreter to
            // decode.
            switch (i % 5) {
            case 0: out << "SENDKEY ls -l\\033[A^M\n"; break;
            case 1: out << "  waittext 10, \"login:\"\n"; break;
            case 2: out << "a comment line that names no command at all\n"; break;
            case 3: out << "SET SPEED 9600\n"; break;
            default: out << "ECHO progress " << i << "\n"; break;
            }
        }
    }
    NullHost host;
    ScriptInterpreter script(host);
    // The time includes opening and reading the file as well as parsing and running it.
    const double start = WallSeconds();
    script.RunScript(path);
    const double elapsed = WallSeconds() - start;
    std::printf("interpreter: %d lines in %.3f s, %.0f lines/s (%zu bytes to the host)\n", kLines, elapsed,
                kLines / elapsed, host.sent);

    // A session whose script waits: the CPU it takes meanwhile should be near 0.
    Session session;
    // Kept offline so that no host text can arrive and end the WAITTEXT early.
    session.config().online = 0;
    SessionScript sessionScript(session);
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before it is run.
    std::ofstream(dir / "wait.scp") << "WAIT 2\nWAITTEXT 2,never\n";
    // Both clocks are read side by side around the same call, so their ratio is the share of one
    // core: 0.04 s of CPU over 4 s prints as 1.0 %.
    const double cpu0 = CpuSeconds(), wall0 = WallSeconds();
    sessionScript.RunScript((dir / "wait.scp").string());
    const double cpu = CpuSeconds() - cpu0, wall = WallSeconds() - wall0;
    std::printf("waiting script: %.2f s of CPU over %.2f s of WAIT and WAITTEXT (%.1f %%)\n", cpu, wall,
                wall > 0 ? 100.0 * cpu / wall : 0.0);
    // Removes both scripts with their folder, after the last run has finished with them.
    std::filesystem::remove_all(dir);
    return 0;
}
