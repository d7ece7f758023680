// The windows of automatic connection and dialling: the progress windows
// "CONNMESSDIALOG" and "DIALMESSDIALOG", the dial directory "DIALDIRDIALOG"
// with its entry window "PHONEINFODIALOG", and the main window's entry point.
#pragma once

#include "autoconnect/AutoConnect.h"
#include "autoconnect/DialDirectory.h"
#include "config/Messages.h"

#include <QDialog>
#include <QPointer>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

class QCloseEvent;
class QLabel;
class QLineEdit;
class QListWidget;

namespace lv {

class Session;
class SessionAutoConnect;

// Modeless; opened by the dialogues and closed when they end. "Connection
// Message" shows three lines, "Dial Message" only the status text.
class ConnectMessageWindow final : public QDialog, public ConnectProgress {
    Q_OBJECT
public:
    explicit ConnectMessageWindow(QWidget* parent);

    void Open(const std::string& title) override;
    void ShowStatus(const std::string& text) override;
    void ShowPort(const std::string& text) override;
    void ShowDevice(const std::string& text) override;
    void Close() override;

    // Esc or the window's close while the run goes on: the run gives up.
    std::function<void()> giveUp;

protected:
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool m_dial = false;
    bool m_open = false;
    QLabel* m_status;
    QLabel* m_port;
    QLabel* m_device;
};

// The main window's automatic connection: AutoConnect with a progress
// window over parent. In MainWindow's constructor:
//     m_autoConnect = InstallAutoConnectWindow(*m_session, this);
// The runner is the session's automatic connection while the caller keeps
// it, and "&Phone..." dials with it.
std::shared_ptr<SessionAutoConnect> InstallAutoConnectWindow(Session& session, QWidget* parent);

// "PHONEINFODIALOG": Name, Description, Telephone No. of one entry.
class PhoneInfoDialog final : public QDialog {
    Q_OBJECT
public:
    PhoneInfoDialog(QWidget* parent, const DialEntry& entry);
    DialEntry entry() const;
    QLineEdit* m_name;
    QLineEdit* m_description;
    QLineEdit* m_number;

private:
    DialEntry m_entry;
};

// "DIALDIRDIALOG" ("Dial Directory"). dial(number) returns true on CONNECT;
// now() gives the time stored for new entries and calls. Exit keeps the file
// name in dialDirFile.
class DialDirectoryDialog final : public QDialog {
    Q_OBJECT
public:
    DialDirectoryDialog(QWidget* parent, char (&dialDirFile)[180], MessageSink& messages,
                        std::function<bool(const std::string&)> dial, std::function<std::time_t()> now);

    const DialDirectory& directory() const { return m_directory; }
    QLineEdit* fileEdit() const { return m_file; }
    QListWidget* list() const { return m_list; }

    // The commands, also reachable from tests.
    bool Save();
    // Returns the add result (kEntryAdded...), or 1 when the window was cancelled.
    int AddEntryFrom(const DialEntry& entry);
    int EditEntryFrom(int row, const DialEntry& entry);
    bool DialRow(int row);
    void RemoveRow(int row);
    void Browse();

    // Ends a dial under way (Esc, or the window's close).
    std::function<void()> cancelDial;
    bool dialling() const { return m_dialling; }

    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // While a dial runs the commands, the list and the file field are held.
    void HoldForDial(bool hold);
    void Reload();
    void Refill();
    bool ReportAdd(int result);
    void AddTelno();
    void EditRow(int row);
    std::string Path() const;

    char (&m_field)[180];
    MessageSink& m_messages;
    std::function<bool(const std::string&)> m_dial;
    std::function<std::time_t()> m_now;
    DialDirectory m_directory;
    QLineEdit* m_file;
    QListWidget* m_list;
    std::vector<QWidget*> m_held;
    QPointer<QWidget> m_focusBeforeDial;
    bool m_dialling = false;
    int m_doneAfterDial = -1;  // a close asked for during the dial
};

// "&Phone...": the dial directory of the session's record, dialling with
// runner's ManualDial (its progress in the runner's window).
void RunDialDirectory(QWidget* parent, Session& session, SessionAutoConnect& runner);

}  // namespace lv
