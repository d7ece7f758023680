// A session over SSH against a real sshd: key login on a pty of the
// terminal's type and size, the host-key checks, password prompts, refused
// ports, the host's close and reconnection, and a UTF-8 host both ways.
#include "SshPeer.h"

#include "comm/Utf8Host.h"
#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "keyboard/Keyboard.h"
#include "keyboard/KeyMap.h"
#include "keyboard/Macros.h"
#include "session/Session.h"
#include "support/RecordingMessageSink.h"

#include <QTcpServer>
#include <QTest>

#include <filesystem>

using namespace lv;
using namespace lv::test;

namespace {

// The window's part: message boxes, the host-key question, login prompts.
class SshUi final : public NullSessionUi {
public:
    std::vector<std::string> boxes;  // "title: text"
    std::vector<std::string> hostKeyQuestions;
    std::vector<std::string> prompts;
    bool trust = false;
    std::vector<std::string> answers;  // one per prompt; none left: cancel

    void ShowStringMessage(MessageId id) override { boxes.push_back("string " + std::to_string(static_cast<int>(id))); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon) override {
        boxes.push_back(title + ": " + text);
    }
    bool TrustHostKey(const std::string& host, const std::string& fingerprint) override {
        hostKeyQuestions.push_back(host + " " + fingerprint);
        return trust;
    }
    bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) override {
        prompts.push_back(title + "|" + prompt + (echo ? "|echo" : "|hidden"));
        if (answers.empty()) return false;
        answer = answers.front();
        answers.erase(answers.begin());
        return true;
    }
    std::string AllBoxes() const {
        std::string all;
        for (const auto& b : boxes) all += b + "\n";
        return all;
    }
};

class Bytes final : public SessionTerminal {
public:
    std::string bytes;
    void InterpretByte(uint8_t b) override { bytes += static_cast<char>(b); }
    bool Has(const std::string& text) const { return bytes.find(text) != std::string::npos; }
};

struct SshClient {
    SshUi ui;
    Bytes terminal;
    Session session;

    SshClient() {
        session.SetUi(&ui);
        session.SetTerminal(&terminal);
        session.config().medium = kSsh;
    }
    void Connect(const std::string& target, int terminalId = 0) {
        session.config().terminalId = static_cast<uint8_t>(terminalId);
        SetFieldText(session.config().tcpHost, target);
        session.config().online = 1;
        session.ApplyCommSettings();
    }
    bool Open() { return session.channel().ssh().state() == SshLink::State::Open; }
    bool Failed() { return !session.config().online && !ui.boxes.empty(); }
};

// The host program for most cases: shows the terminal it got, then answers lines.
const char* kEchoHost =
    "echo \"TERM=$TERM\"\n"
    "echo \"size $(stty size)\"\n"
    "while read line; do\n"
    "  case \"$line\" in\n"
    "    size) echo \"size $(stty size)\" ;;\n"
    "    bye) exit 0 ;;\n"
    "    *) echo \"got $line\" ;;\n"
    "  esac\n"
    "done\n";

}  // namespace

class SshSessionTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        if (!SshPeer::Available()) QSKIP("openssh-server is missing, or /run/sshd: run scripts/install-deps.sh");
    }

    // Logs in with the key from ~/.ssh; the host sees the terminal type and
    // size, then the new width after DECCOLM, and what is typed.
    void keyLoginOnAPtyThatFollowsTheTerminal() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY2(peer.Start(kEchoHost), peer.Log().c_str());
        peer.TrustHostKey();
        SshClient client;
        client.Connect("127.0.0.1:" + std::to_string(peer.port()), 1);  // VT220
        QTRY_VERIFY2_WITH_TIMEOUT(client.terminal.Has("size 24 80"),
                                  (client.terminal.bytes + client.ui.AllBoxes()).c_str(), 10000);
        QVERIFY(client.terminal.Has("TERM=vt220"));
        QVERIFY(client.ui.hostKeyQuestions.empty());
        QVERIFY2(client.ui.prompts.empty(), "the key logs in without a prompt");
        client.session.SendText("hello\r");
        QTRY_VERIFY_WITH_TIMEOUT(client.terminal.Has("got hello"), 5000);

        const char* wide = "\x1b[?3h";
        client.session.terminal().InterpretBytes({reinterpret_cast<const uint8_t*>(wide), 5});
        client.session.SendText("size\r");
        QTRY_VERIFY_WITH_TIMEOUT(client.terminal.Has("size 24 132"), 5000);
        QVERIFY2(client.ui.boxes.empty(), client.ui.AllBoxes().c_str());

        client.session.config().online = 0;
        client.session.UpdateOnlineState();
        QVERIFY(!client.Open());
    }

    // An unknown key asks once with its SHA-256 fingerprint: No leaves
    // known_hosts alone and stays off line, Yes connects and remembers it,
    // and the next connection asks nothing.
    void unknownHostKeyIsAskedAboutOnce() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start(kEchoHost));
        const std::string fingerprint = peer.Fingerprint();
        QVERIFY(fingerprint.rfind("SHA256:", 0) == 0);
        {
            SshClient client;
            client.Connect(peer.target());
            QTRY_VERIFY_WITH_TIMEOUT(client.Failed(), 10000);
            QCOMPARE(client.ui.hostKeyQuestions.size(), std::size_t(1));
            QVERIFY2(client.ui.hostKeyQuestions[0].find(fingerprint) != std::string::npos,
                     client.ui.hostKeyQuestions[0].c_str());
            QVERIFY2(client.ui.AllBoxes().find("host key not trusted") != std::string::npos,
                     client.ui.AllBoxes().c_str());
            QVERIFY(!std::filesystem::exists(peer.knownHosts()));
            QVERIFY(!client.terminal.Has("TERM="));
        }
        {
            SshClient client;
            client.ui.trust = true;
            client.Connect(peer.target());
            QTRY_VERIFY_WITH_TIMEOUT(client.terminal.Has("size 24 80"), 10000);
            QCOMPARE(client.ui.hostKeyQuestions.size(), std::size_t(1));
            QVERIFY(ReadFile(peer.knownHosts()).find("[127.0.0.1]:" + std::to_string(peer.port())) !=
                    std::string::npos);
        }
        SshClient again;
        again.Connect(peer.target());
        QTRY_VERIFY_WITH_TIMEOUT(again.terminal.Has("size 24 80"), 10000);
        QVERIFY(again.ui.hostKeyQuestions.empty());
    }

    // Headless, with no window set: an unknown key is not trusted, so
    // known_hosts stays as it was and the session goes off line without
    // logging in (a window that says Yes connects, as above).
    void withoutAWindowAnUnknownKeyIsRefused() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start(kEchoHost));
        Bytes terminal;
        Session session;
        session.SetTerminal(&terminal);
        session.config().medium = kSsh;
        SetFieldText(session.config().tcpHost, peer.target());
        session.config().online = 1;
        session.ApplyCommSettings();
        QTRY_VERIFY_WITH_TIMEOUT(!session.config().online, 10000);
        QVERIFY(!std::filesystem::exists(peer.knownHosts()));
        QVERIFY(!terminal.Has("TERM="));
    }

    // A key that differs from the remembered one refuses the connection
    // before any login: nothing is asked and the host program never runs.
    void changedHostKeyRefusesTheConnection() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start("touch " + dir.file("ran") + "\n" + kEchoHost));
        RunOutput("ssh-keygen -q -t ed25519 -N '' -f " + dir.file("other_key"));
        WriteFile(peer.knownHosts(),
                  "[127.0.0.1]:" + std::to_string(peer.port()) + " " + ReadFile(dir.file("other_key.pub")));
        const std::string before = ReadFile(peer.knownHosts());
        SshClient client;
        client.ui.trust = true;  // even a user who says yes to everything is not asked
        client.Connect(peer.target());
        QTRY_VERIFY_WITH_TIMEOUT(client.Failed(), 10000);
        QVERIFY(client.ui.hostKeyQuestions.empty());
        QVERIFY(client.ui.prompts.empty());
        QCOMPARE(client.ui.boxes.size(), std::size_t(1));
        QVERIFY2(client.ui.boxes[0].rfind("Error Message: The host key of 127.0.0.1 has changed", 0) == 0,
                 client.ui.boxes[0].c_str());
        QVERIFY(client.ui.boxes[0].find(peer.knownHosts()) != std::string::npos);
        QCOMPARE(ReadFile(peer.knownHosts()), before);
        QVERIFY(!std::filesystem::exists(dir.file("ran")));
    }

    // Password logins ask unseen, up to three times; a wrong password ends
    // as an authentication failure and no answer shows in any message.
    // Cancelling the prompt ends the attempt at once.
    void passwordPromptsAreHiddenAndFailuresClear() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start(kEchoHost, "PubkeyAuthentication no\nPasswordAuthentication yes\n"));
        peer.TrustHostKey();
        {
            SshClient client;
            client.ui.answers = {"not-the-password-1", "not-the-password-2", "not-the-password-3"};
            client.Connect("nosuchuser@" + peer.target());
            QTRY_VERIFY_WITH_TIMEOUT(client.Failed(), 30000);
            QCOMPARE(client.ui.prompts.size(), std::size_t(3));
            QCOMPARE(client.ui.prompts[0], std::string("Password|Password for nosuchuser@127.0.0.1:|hidden"));
            const std::string all = client.ui.AllBoxes();
            QVERIFY2(all.find("Can't log in to host nosuchuser@127.0.0.1:" + std::to_string(peer.port()) +
                              " (authentication failed)") != std::string::npos,
                     all.c_str());
            QVERIFY(all.find("not-the-password") == std::string::npos);
        }
        SshClient cancelled;
        cancelled.Connect(peer.target());
        QTRY_VERIFY_WITH_TIMEOUT(cancelled.Failed(), 10000);
        QCOMPARE(cancelled.ui.prompts.size(), std::size_t(1));
        QVERIFY2(cancelled.ui.AllBoxes().find("(login cancelled)") != std::string::npos,
                 cancelled.ui.AllBoxes().c_str());
    }

    // Nothing listening, and a name that does not resolve: telnet-style messages.
    void refusedAndUnknownHostsSaySo() {
        TempDir dir;
        SshPeer peer(dir);  // the client's HOME
        const std::string closed = "127.0.0.1:" + std::to_string(FreePort());
        SshClient refused;
        refused.Connect(closed);
        QTRY_VERIFY_WITH_TIMEOUT(refused.Failed(), 10000);
        QCOMPARE(refused.ui.AllBoxes(), "Message: Can't Connect host " + closed + " (connection refused)\n");

        SshClient unknown;
        unknown.Connect("no-such-host.invalid");
        QTRY_VERIFY_WITH_TIMEOUT(unknown.Failed(), 15000);
        QCOMPARE(unknown.ui.AllBoxes(),
                 std::string("Message: Can't Connect host no-such-host.invalid (host not found)\n"));

        SshClient badPort;
        badPort.Connect("127.0.0.1:99999");
        QVERIFY(badPort.Failed());
        QVERIFY2(badPort.ui.AllBoxes().find("Can't Connect host 127.0.0.1:99999") != std::string::npos,
                 badPort.ui.AllBoxes().c_str());
    }

    // A key file with a passphrase asks for it unseen, and then logs in.
    void passphraseOfAKeyIsAskedFor() {
        TempDir dir;
        SshPeer peer(dir);
        const std::string key = peer.home() + "/.ssh/id_ed25519";
        std::filesystem::remove(key);
        std::filesystem::remove(key + ".pub");
        RunOutput("ssh-keygen -q -t ed25519 -N 'open sesame' -f " + key);
        std::filesystem::copy_file(key + ".pub", dir.file("authorized_keys"),
                                   std::filesystem::copy_options::overwrite_existing);
        QVERIFY(peer.Start(kEchoHost));
        peer.TrustHostKey();
        SshClient client;
        client.ui.answers = {"open sesame"};
        client.Connect(peer.target());
        QTRY_VERIFY2_WITH_TIMEOUT(client.terminal.Has("size 24 80"), client.ui.AllBoxes().c_str(), 10000);
        QVERIFY(!client.ui.prompts.empty());
        QVERIFY2(client.ui.prompts[0].rfind("Key Passphrase|", 0) == 0, client.ui.prompts[0].c_str());
        QVERIFY(client.ui.prompts[0].find("|hidden") != std::string::npos);
    }

    // A server that accepts the connection and never speaks: timed out.
    void silentServerTimesOut() {
        TempDir dir;
        SshPeer peer(dir);  // the client's HOME
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        ::setenv("LANVISTA_SSH_TIMEOUT_MS", "1000", 1);
        SshClient client;
        const std::string target = "127.0.0.1:" + std::to_string(silent.serverPort());
        client.Connect(target);
        QTRY_VERIFY_WITH_TIMEOUT(client.Failed(), 15000);
        ::unsetenv("LANVISTA_SSH_TIMEOUT_MS");
        QCOMPARE(client.ui.AllBoxes(), "Message: Can't Connect host " + target + " (timed out)\n");
    }

    // The host ends the shell: the session stays on line and logs in again,
    // as a telnet session does when its host closes.
    void hostCloseReconnects() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start("echo run >> " + dir.file("runs") + "\necho \"login $(wc -l < " + dir.file("runs") +
                           ")\"\nread line\n"));
        peer.TrustHostKey();
        SshClient client;
        client.Connect(peer.target());
        QTRY_VERIFY_WITH_TIMEOUT(client.terminal.Has("login 1"), 10000);
        client.session.SendText("done\r");
        QTRY_VERIFY2_WITH_TIMEOUT(client.terminal.Has("login 2"),
                                  (client.terminal.bytes + client.ui.AllBoxes()).c_str(), 10000);
        QVERIFY(client.session.config().online);
        QVERIFY2(client.ui.boxes.empty(), client.ui.AllBoxes().c_str());
    }

    // A UTF-8 host: its Thai and frames reach the screen as TIS-620 and frame
    // bytes, and Thai typed on the keyboard reaches it as UTF-8.
    void utf8HostBothWays() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(
            peer.Start("printf '\\342\\224\\214\\340\\270\\201\\340\\270\\264\\340\\271\\210\\342\\224\\220\\n'\n"
                       "read line\n"
                       "printf '%s' \"$line\" | od -An -tx1 | tr -d ' \\n'; echo ' end'\n"
                       "sleep 2\n"));
        peer.TrustHostKey();
        SshClient client;
        client.session.config().thaiCode = kThaiCodeUtf8;
        client.Connect(peer.target());
        QTRY_VERIFY_WITH_TIMEOUT(client.terminal.Has("\x80\xA1\xD4\xE8\x81"), 10000);

        // The keyboard of the window, sending through the session.
        struct Host final : KeyboardHost {
            Session& session;
            explicit Host(Session& s) : session(s) {}
            void SendToHost(std::string_view bytes) override { session.SendText(bytes); }
            void ShowAsReceived(std::string_view) override {}
            void Beep() override {}
            void PrintScreen() override {}
            void HoldScreenChanged(bool) override {}
            void SendBreak() override {}
            int ByteBeforeCursor() const override { return -1; }
            uint8_t TisToKu(uint8_t tis) const override { return tis; }
        } host(client.session);
        KeyMap map;
        Macros macros(dir.path().string());
        RecordingMessageSink messages;
        Keyboard keyboard(client.session.config(), map, macros, host, messages);
        keyboard.TypeUnicode(U'\u0E01', 1);
        keyboard.TypeUnicode(U'\u0E34', 1);
        keyboard.TypeChar('\r', 1);
        QTRY_VERIFY2_WITH_TIMEOUT(client.terminal.Has("e0b881e0b8b4 end"), client.terminal.bytes.c_str(), 10000);
    }
};

QTEST_GUILESS_MAIN(SshSessionTest)
#include "SshSessionTest.moc"
