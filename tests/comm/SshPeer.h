// A real sshd for the tests: run in the foreground on a free port of
// 127.0.0.1 with its own host key, configuration and authorized key, and a
// host program of the test's choosing. The client side gets a HOME of its own
// (its key in ~/.ssh) and a known_hosts file the test controls.
#pragma once

#include "support/TempDir.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace lv::test {

inline int FreePort() {
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
    return server.serverPort();
}

inline std::string RunOutput(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buf[512];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

inline void WriteFile(const std::string& path, const std::string& text, bool executable = false) {
    std::ofstream(path, std::ios::binary) << text;
    if (executable) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class SshPeer {
public:
    // sshd started by root also wants its privilege-separation folder
    // (scripts/install-deps.sh makes it where the system did not).
    static bool Available() {
        return std::filesystem::exists("/usr/sbin/sshd") && std::filesystem::exists("/usr/bin/ssh-keygen") &&
               (::getuid() != 0 || std::filesystem::is_directory("/run/sshd"));
    }

    // The client's HOME, key and known_hosts are set up once per peer.
    explicit SshPeer(const TempDir& dir) : m_dir(dir) {
        std::filesystem::create_directories(home() + "/.ssh");
        RunOutput("ssh-keygen -q -t ed25519 -N '' -C lanvista-test -f " + home() + "/.ssh/id_ed25519 2>&1");
        RunOutput("ssh-keygen -q -t ed25519 -N '' -C host -f " + m_dir.file("host_key") + " 2>&1");
        std::filesystem::copy_file(home() + "/.ssh/id_ed25519.pub", m_dir.file("authorized_keys"),
                                   std::filesystem::copy_options::overwrite_existing);
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("LANVISTA_SSH_KNOWN_HOSTS", knownHosts().c_str(), 1);
        ::unsetenv("SSH_AUTH_SOCK");  // no agent: the key file logs in
    }
    ~SshPeer() { Stop(); }

    std::string home() const { return m_dir.file("home"); }
    std::string knownHosts() const { return m_dir.file("known_hosts"); }
    int port() const { return m_port; }
    std::string target() const { return "127.0.0.1:" + std::to_string(m_port); }
    // The host key's line for known_hosts, and its SHA-256 fingerprint.
    std::string KnownHostsLine() const {
        return "[127.0.0.1]:" + std::to_string(m_port) + " " + ReadFile(m_dir.file("host_key.pub"));
    }
    std::string Fingerprint() const {
        const std::string out = RunOutput("ssh-keygen -lf " + m_dir.file("host_key.pub"));
        const auto at = out.find("SHA256:");
        return at == std::string::npos ? std::string() : out.substr(at, out.find(' ', at) - at);
    }
    void TrustHostKey() const { WriteFile(knownHosts(), KnownHostsLine()); }

    // hostScript runs (by sh) for every login; extra lines go into sshd_config.
    bool Start(const std::string& hostScript, const std::string& extraConfig = "") {
        // Another program may take the free port before sshd binds it: try again.
        for (int attempt = 0; attempt < 3; ++attempt)
            if (StartOnce(hostScript, extraConfig)) return true;
        return false;
    }

    bool StartOnce(const std::string& hostScript, const std::string& extraConfig) {
        Stop();
        m_port = FreePort();
        WriteFile(m_dir.file("host.sh"), "#!/bin/sh\n" + hostScript, true);
        WriteFile(m_dir.file("sshd_config"),
                  "ListenAddress 127.0.0.1\n"
                  "Port " +
                      std::to_string(m_port) +
                      "\n"
                      "HostKey " +
                      m_dir.file("host_key") +
                      "\n"
                      "PidFile none\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                      "AuthorizedKeysFile " +
                      m_dir.file("authorized_keys") +
                      "\n"
                      "KbdInteractiveAuthentication no\n"
                      "LogLevel VERBOSE\n" +
                      extraConfig + "ForceCommand /bin/sh " + m_dir.file("host.sh") + "\n");
        m_pid = ::fork();
        if (m_pid == 0) {
            const std::string log = m_dir.file("sshd.log");
            std::freopen(log.c_str(), "a", stderr);
            ::execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", m_dir.file("sshd_config").c_str(), nullptr);
            ::_exit(127);
        }
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000) {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, static_cast<quint16>(m_port));
            if (probe.waitForConnected(200)) return true;
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return false;
            }
            QThread::msleep(20);
        }
        return false;
    }

    void Stop() {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

    std::string Log() const { return ReadFile(m_dir.file("sshd.log")); }

private:
    const TempDir& m_dir;
    int m_port = 0;
    pid_t m_pid = -1;
};

}  // namespace lv::test
