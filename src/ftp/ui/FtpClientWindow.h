// "FTPCLIENTMGNDIALOG": the FTP client window with the remote and the local
// directory side by side, moving selected files with the FTP engine.
#pragma once

#include "config/ConfigRecord.h"
#include "ftp/FtpEngine.h"

#include <QDialog>
#include <QDir>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace lv {

class FtpLink;
class MessageBoxSink;

// What the window asks the user; tests answer instead.
struct FtpWindowQuestions {
    MessageSink* messages = nullptr;                            // null: message boxes
    std::function<bool(const QString& text)> confirm;           // Yes/No
    std::function<bool(ConfigRecord& workingCopy)> serverInfo;  // "FTPSERVINFODIALOG"
    std::function<bool(QString& directory)> changeDirectory;    // "CHANGEDIRDIALOG"
};

class FtpClientWindow final : public QDialog, public FtpView {
    Q_OBJECT
public:
    // Opens the window once (a second call brings it to the front) on the
    // transfer block of record; on Exit the block and downloadDir are
    // written back and closed() is called.
    static FtpClientWindow* Open(QWidget* parent, ConfigRecord& record, std::function<void()> closed = {},
                                 FtpWindowQuestions questions = {});
    static FtpClientWindow* Current();
    ~FtpClientWindow() override;

    // 0 while a file transfer runs, else terminal mode.
    int transferState() const;
    FtpEngine& engine();
    // Where "RmtDir.FTP" is kept (the current directory when opened).
    void SetListingFolder(const QString& folder);
    // The local directory as its bytes.
    const std::string& localDir() const { return m_localDir; }

    // FtpView
    void ShowServer(const std::string& text) override;
    void ShowStatus(const std::string& text) override;
    void ShowRemoteDir(const std::string& text) override;
    void ShowMessageLine(const std::string& text) override;
    void ShowProgress(int percent) override;
    void ShowTransferFile(const std::string& name) override;
    void ShowBatch(const std::string& text) override;
    void SetTransferring(bool on) override;
    void RemoteListChanged(const std::vector<FtpRemoteEntry>& list) override;
    void LocalFilesChanged() override;
    void ConnectionChanged(bool up) override;

signals:
    void TransferStateChanged(int state);

protected:
    void reject() override;  // Esc and the close box end as Exit does

private:
    FtpClientWindow(QWidget* parent, ConfigRecord& record, std::function<void()> closed, FtpWindowQuestions questions);

    void ConnectOrClose();
    void RemoteCwd();
    void RemoteDelete();
    void LocalCwd();
    void LocalDelete();
    void Send();
    void Receive();
    void AbortBatch();
    void Exit();
    void RemoteActivated(QTreeWidgetItem* item);
    void LocalActivated(QTreeWidgetItem* item);
    bool ChangeLocal(const std::string& path);
    void ScanLocal();
    // Name bytes of the selected items, in list order.
    std::vector<std::string> SelectedNames(QTreeWidget* list) const;
    const FtpRemoteEntry* RemoteEntry(const std::string& name) const;
    QString Shown(const std::string& bytes) const;
    // A typed name as bytes: the entry of list it names as shown, else by the Thai code.
    std::string Typed(const QString& text, QTreeWidget* list) const;
    bool Confirm(const QString& text);
    void Notice(const QString& text);

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    std::function<void()> m_closed;
    FtpWindowQuestions m_questions;
    std::unique_ptr<MessageBoxSink> m_boxes;
    std::unique_ptr<FtpLink> m_link;
    std::string m_localDir;
    bool m_connected = false;
    bool m_done = false;

    QLabel* m_server;
    QLabel* m_status;
    QLineEdit* m_remoteDir;
    QTreeWidget* m_remote;
    QLineEdit* m_localEdit;
    QTreeWidget* m_local;
    QLabel* m_file;
    QLabel* m_batch;
    QProgressBar* m_progress;
    QLabel* m_messageLine;
    QPushButton* m_abort;
    QPushButton* m_connect;
    std::vector<QWidget*> m_idleOnly;
};

}  // namespace lv
