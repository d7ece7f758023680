// kovax-cli session with medium 2: the same steps as over telnet, and Kermit
// both ways with gkermit on the far side of a real sshd, byte for byte.
#include "SshPeer.h"

#include "support/CliRun.h"

#include <QTest>

#include <filesystem>
#include <random>

using namespace lv::test;

namespace {

// Runs kovax-cli sessions over SSH against an SshPeer, where the shell script given to Start plays
// the host. Session puts the shared settings, medium 2 and the peer's address, in front of the
// steps of each test. A test starts the peer, trusts its host key and only then runs the session,
// since an untrusted key is refused. The verdict comes from the exit status, the captured output
// and, for Kermit, the files left in the test's own TempDir.
CliRun Session(const SshPeer& peer, const TempDir& dir, std::vector<std::string> steps) {
    std::vector<std::string> args = {
        "session", dir.file("none.ini"), "--set", "medium=2", "--set", "tcpHost=\"" + peer.target() + "\"", "--idle",
        "2"};
    args.insert(args.end(), steps.begin(), steps.end());
    return RunKovaxCli(args, dir);
}

std::vector<unsigned char> RandomBytes(std::size_t n) {
    // The fixed seed gives the same bytes in every run, so a failed transfer can be repeated. The
    // cast keeps the low 8 bits of each number, so control codes and bytes above 127 occur too.
    std::mt19937 rng(21);
    std::vector<unsigned char> bytes(n);
    for (auto& b : bytes) b = static_cast<unsigned char>(rng());
    return bytes;
}

}  // namespace

class SshCliTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // A skip in initTestCase skips all tests of the class, not just this function.
        if (!SshPeer::Available()) QSKIP("openssh-server is missing, or /run/sshd: run scripts/install-deps.sh");
        if (!std::filesystem::exists("/usr/bin/gkermit")) QSKIP("gkermit is not installed");
    }

    void stepsRunAsOverTelnet() {
        TempDir dir;
        SshPeer peer(dir);
        // The sleep keeps the session open after the welcome line, so --until can match before the
        // host hangs up.
        QVERIFY(peer.Start("printf 'login: '\nread line\necho \"Welcome $line on $TERM\"\nsleep 5\n"));
        peer.TrustHostKey();
        const CliRun r = Session(peer, dir, {"--until", "login: ", "--send", "robot^M", "--until", "Welcome robot"});
        QCOMPARE(r.status, 0);
        // Comparing with 0 demands that the output begins with this text; anything printed earlier
        // fails the test.
        QVERIFY2(r.out.find("login: robot\nWelcome robot on vt100\n") == 0, (r.out + r.err).c_str());
    }

    // The automatic connection answers the host's prompts over SSH as over telnet.
    void automaticConnectionAnswersThePrompts() {
        TempDir dir;
        SshPeer peer(dir);
        // A login that asks again for an empty name, as login programs do.
        QVERIFY(
            peer.Start("l=\nwhile [ -z \"$l\" ]; do printf 'login: '; read l; done\n"
                       "printf 'Password: '\nread p\necho \"Welcome $l/$p\"\nsleep 5\n"));
        peer.TrustHostKey();
        const CliRun r = Session(peer, dir,
                                 {"--set", "autoConnect=1", "--set", "loginPrompt=\"login: \"", "--set",
                                  "loginResponse=\"robot\"", "--set", "passwordPrompt=\"Password: \"", "--set",
                                  "passwordResponse=\"pw\"", "--autoconnect", "--until", "Welcome robot/pw"});
        QVERIFY2(r.status == 0, r.err.c_str());
        QVERIFY2(r.err.find("Port : COM") == std::string::npos, r.err.c_str());
        // The password must not appear in the error output. It does appear in the host's welcome
        // line, which is why only r.err is searched.
        QVERIFY(r.err.find("pw") == std::string::npos);
    }

    // An unknown host key cannot be asked about without a window: refused.
    void unknownHostKeyIsRefusedHeadless() {
        TempDir dir;
        SshPeer peer(dir);
        QVERIFY(peer.Start("echo should-not-run\n"));
        // TrustHostKey is left out on purpose, so the key is unknown. The host's text must be
        // missing from the output as well, which shows that the session stopped before the
        // script's output got through.
        const CliRun r = Session(peer, dir, {"--until", "should-not-run"});
        QVERIFY(r.status != 0);
        QVERIFY2(r.err.find("host key not trusted") != std::string::npos, r.err.c_str());
        QVERIFY(r.out.find("should-not-run") == std::string::npos);
    }

    void kermitSendsToGkermitOverSsh() {
        TempDir dir;
        SshPeer peer(dir);
        std::filesystem::create_directories(dir.file("in"));
        const auto data = RandomBytes(200000);
        WriteBytes(dir.file("data.bin"), data);
        // gkermit receives (-r) in binary mode (-i) and takes the file name unconverted (-P), so
        // the file lands as in/data.bin. The cd decides the directory, and exec puts gkermit in
        // the shell's place.
        QVERIFY(peer.Start("cd " + dir.file("in") + " && exec gkermit -w -K -i -P -r\n"));
        peer.TrustHostKey();
        const CliRun r = Session(peer, dir, {"--kermit-send", dir.file("data.bin")});
        QVERIFY2(r.status == 0, r.err.c_str());
        QVERIFY(ReadBytes(dir.file("in/data.bin")) == data);
    }

    void kermitReceivesFromGkermitOverSsh() {
        TempDir dir;
        SshPeer peer(dir);
        std::filesystem::create_directories(dir.file("out"));
        // Separate directories keep the received copy from being mistaken for the source file.
        std::filesystem::create_directories(dir.file("got"));
        const auto data = RandomBytes(150000);
        WriteBytes(dir.file("out/file.bin"), data);
        QVERIFY(peer.Start("cd " + dir.file("out") + " && exec gkermit -i -P -s file.bin\n"));
        peer.TrustHostKey();
        // Only a directory is given; the name file.bin comes from the sender.
        const CliRun r = Session(peer, dir, {"--kermit-receive", dir.file("got")});
        QVERIFY2(r.status == 0, r.err.c_str());
        QVERIFY(ReadBytes(dir.file("got/file.bin")) == data);
    }
};

QTEST_GUILESS_MAIN(SshCliTest)
#include "SshCliTest.moc"
