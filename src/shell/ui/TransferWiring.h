// File transfer in the main window: "Se&nd..." and "&Receive..." open the
// modeless progress windows, their buttons start the session's transfer
// (the same SessionTransfer kovax-cli runs), Alt+X ends an ASCII receive.
#pragma once

#include "session/SessionUi.h"
#include "transfer/ZmodemFrame.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace lv {

class MessageSink;
class ReceiveWindow;
class SendWindow;
class Session;
class SessionTransfer;
class WindowCommands;

// The session's transfer handler while it lives.
class TransferWiring final : public QObject, private SessionTransferHandler {
    Q_OBJECT
public:
    // parent: the main window, owner of the progress windows. Adds the
    // transfer commands (4, 5, 100) to the window's.
    TransferWiring(Session& session, MessageSink& messages, WindowCommands& commands, QWidget* parent);
    ~TransferWiring() override;

    // 4 and 5: only in terminal mode; with FTP both open the FTP client window.
    void CommandSend();
    void CommandReceive();
    // An FTP file transfer runs in the FTP client window.
    static bool FtpTransferRunning();
    // 100 (Alt+X): ends a running ASCII receive; false when there is none.
    bool CommandEndAsciiReceive();

    // A script's SEND (or RECEIVE from a server) in its window: Kermit,
    // started at once, closed at its end; ended runs from the event loop
    // afterwards. False when it could not start.
    bool StartScriptTransfer(bool send, const std::string& argument, std::function<void()> ended);

    // `sendWindow` / `receiveWindow`: null while not shown.
    SendWindow* sendWindow() const;
    ReceiveWindow* receiveWindow() const;
    SessionTransfer& transfer() { return *m_transfer; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // SessionTransferHandler
    void OpenSendWindow() override;
    void OpenReceiveWindow() override;
    void SetSendFileText(const std::string& text) override;
    int HostTransferAt(const uint8_t* bytes, int count) override;
    void StartHostTransfer() override;

    void OpenFtpWindow();
    SendWindow& MakeSendWindow();
    ReceiveWindow& MakeReceiveWindow();
    void StartSend(const std::string& text);
    void StartReceive(const std::string& name);
    void ShowSendInfo(const std::string& text);
    void StartHostReceive();
    void OpenSendForHost();
    void WindowClosed();
    // The session's window flags follow the windows shown now.
    void FollowWindows();
    void Changed();

    Session& m_session;
    MessageSink& m_messages;
    WindowCommands& m_commands;
    QWidget* m_parent;
    std::unique_ptr<SessionTransfer> m_transfer;
    QPointer<SendWindow> m_send;
    QPointer<ReceiveWindow> m_receive;
    std::function<void()> m_scriptEnded;  // set while a script's transfer runs
    zmodem::StartDetector m_hostStart;
};

}  // namespace lv
