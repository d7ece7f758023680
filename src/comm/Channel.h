// The session's channel: the serial line or the telnet connection, going on
// and off line, the telnet negotiation, the connect watchdog and the
// reconnection after the host closed. Runs on the main thread's event loop.
#pragma once

#include "comm/DataPath.h"
#include "comm/NetWell.h"
#include "comm/SerialPort.h"
#include "comm/SshLink.h"
#include "comm/TelnetFilter.h"

#include <QObject>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QEventLoop;
class QSocketNotifier;
class QTimer;

namespace lv {

class MessageSink;

// What the channel needs from the session around it (windows, menus, the
// screen, the print-server link, automatic connection). Defaults do nothing.
class ChannelHost {
public:
    virtual ~ChannelHost() = default;
    virtual MessageSink& Messages() = 0;
    // The "Trying to connect host %s " window.
    virtual void ShowConnectingWindow(const std::string& text) {}
    virtual void CloseConnectingWindow() {}
    virtual bool HasKeyboardFocus() const { return true; }
    // Menus, the line indicator and the check marks follow the record.
    virtual void OnlineStateChanged() {}
    virtual void RefreshStatusBar() {}
    // Serial open: saved screen 1 and the server-session title; close: the reverse.
    virtual void SerialChannelOpened() {}
    virtual void SerialChannelClosed() {}
    // The first write notification started the negotiation: automatic
    // connection and the start-up script go here.
    virtual void TelnetNegotiationStarted() {}
    // The connect notification closed the connecting window: the replay file.
    virtual void TelnetConnected() {}
    // The watchdog gave up: the replay file is shown all the same.
    virtual void TelnetGaveUp() {}
    // A send or receive window is open.
    virtual bool ProgressWindowOpen() const { return false; }
    // The print-server link (built with the print server).
    virtual int PrintServerSessionCount() const { return 0; }
    virtual bool PrintServerLive() const { return false; }
    virtual void OpenPrintLink() {}
    virtual void ClosePrintLink() {}
    // A wait for input begins and ends: the UI takes keyboard input without
    // dispatching it and reports Esc through Channel::EscapePressed.
    virtual void WaitBegins() {}
    virtual void WaitEnds() {}
    // Data came over TCP (automatic disconnection counts from here).
    virtual void TcpDataArrived() {}
    virtual bool ConnectingWindowOpen() const { return false; }
    // SSH: an unknown host key, and a login prompt (answer never shown or
    // kept). Without a window both are refused.
    virtual bool TrustHostKey(const std::string& host, const std::string& fingerprint) { return false; }
    virtual bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) {
        return false;
    }
    // The terminal's columns and rows, for the SSH pty.
    virtual void TerminalSize(int& columns, int& rows) const {}
};

class Channel final : public QObject,
                      public DataLink,
                      private NetEventReceiver,
                      private TelnetSender,
                      private SshLinkHost {
    Q_OBJECT
public:
    static constexpr int kWatchdogTicks = 5;
    static constexpr int kDefaultTelnetPort = 23;

    Channel(ConfigRecord& config, ChannelHost& host, QObject* parent = nullptr);
    ~Channel() override;

    // The data path that received bytes go to; set once, before use.
    void SetDataPath(DataPath* dataPath) { m_data = dataPath; }

    // While a transfer other than ASCII runs, serial input goes straight to
    // the protocol ring in blocks of this size (the screen's batches keep
    // their 2048 bytes), and transferInput, when set, is told after each.
    static constexpr int kTransferReadSize = 16384;
    std::function<void()> transferInput;

    bool OpenChannel(int medium);
    void CloseChannel(int medium);
    void SetOnline(int medium, bool online);
    // Menus and status follow `online`, then SetOnline(medium, online).
    void UpdateOnlineState();
    // After the communication settings changed.
    void ApplyCommSettings();
    bool ConnectTcp(const std::string& host);
    // Bytes still received while closing, filtered into buffer (2048).
    int DisconnectTcp(uint8_t* buffer);
    int ReceiveTcp(uint8_t* buffer);
    int SendTcp(const uint8_t* bytes, int count);
    // Serial: 275 ms break; Telnet: IAC BRK; SSH: the break request.
    void SendBreak(int medium);
    // SSH: the shell's connection; bytes still received go into buffer (2048).
    bool ConnectSsh(const std::string& target);
    int DisconnectSsh(uint8_t* buffer);
    SshLink& ssh() { return *m_ssh; }

    // One-second timer step: the connect watchdog, or closing a leftover
    // connecting window.
    void ConnectWatchdog();
    // The idle work of terminal mode: reconnect once the print server has gone.
    void ReconnectIfPending();
    // Esc during a wait (called by the UI's key filter).
    void EscapePressed();
    // Hold released or going on line: what waited is read again.
    void ResumeReception();
    // The last serial open or set-up failure, as GetPortErrorText told it.
    PortErrorResult lastPortError() const { return m_lastPortError; }
    const std::string& lastPortErrorText() const { return m_lastPortErrorText; }

    // DataLink
    int ReadInput(int medium, uint8_t* buffer, int capacity) override;
    int WriteOutput(int medium, const uint8_t* bytes, int count) override;
    // Written to the line and still held in this process (telnet only).
    std::size_t QueuedOutput(int medium) const;
    void SetAsyncReception(int medium, bool on) override;
    bool WaitForInput(int medium, uint32_t maxMs) override;
    uint64_t NowMs() override;

    // State by the names the rest of the program uses.
    int currentMedium = -1;
    bool channelUp = false;
    int tcpSocket = -1;
    bool telnetStarted = true;
    int connectTicks = 0;
    bool reconnectPending = false;

    SerialPort& port() { return m_port; }
    TelnetFilter& telnet() { return m_telnet; }
    NetWell& net() { return m_net; }
    bool asyncReception() const { return m_async; }

private:
    void OnSocketEvent(int socket, uint16_t event, uint16_t error) override;
    int SendTelnet(const uint8_t* bytes, int count) override;
    void OnSerialReady();
    int ReadForTransfer();
    void OnTelnetWrite();
    void OnTelnetClose();
    void LineIndicatorOff();
    void ArmSerialNotifier(bool on);
    void ScheduleReconnect();
    void WakeWaiter();
    void FailSerialOpen();
    void PauseSerialReception();
    void RecheckWhileHeld();
    bool Busy() const;

    std::vector<uint8_t> m_escaped;  // telnet data with each 255 doubled, reused
    void ScheduleDeferred();
    void DeliverClosing(int count, const uint8_t* bytes);
    void OnTelnetRead();
    void OnNetRead(int medium);
    void OnNetClose(int medium);
    void OnSshConnected();
    void OnSshFailed();
    bool TrustHostKey(const std::string& host, const std::string& fingerprint) override;
    bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) override;
    std::unique_ptr<SshLink> m_ssh;
    bool m_sshClosePending = false;

    ConfigRecord& m_config;
    ChannelHost& m_host;
    DataPath* m_data = nullptr;
    SerialPort m_port;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_hangupRetry = nullptr;
    QTimer* m_heldRecheck = nullptr;
    NetWell m_net;
    TelnetFilter m_telnet;
    uint8_t m_telnetInput[DataPath::kReceiveBufferSize] = {};
    std::vector<uint8_t> m_transferBlock;
    bool m_async = true;
    bool m_delivering = false;
    bool m_waiting = false;
    bool m_escape = false;
    QEventLoop* m_waitLoop = nullptr;
    bool m_reconnectScheduled = false;
    bool m_readDeferred = false;
    bool m_serialDeferred = false;
    QTimer* m_deferTimer = nullptr;
    int m_emptyWakeups = 0;
    PortErrorResult m_lastPortError = PortErrorResult::None;
    std::string m_lastPortErrorText;
};

}  // namespace lv
