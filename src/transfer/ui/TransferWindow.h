// The modeless progress windows of a transfer: "SENDDIALOG", "RECEDIALOG"
// and the list totals of "SENDINFODIALOG". They show what the frame reports
// and hand the buttons to whoever runs the transfer.
#pragma once

#include <functional>

#include "transfer/TransferIo.h"

#include <QDialog>
#include <QMessageBox>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace lv {

class TransferFrame;
class FileAccess;
class MessageSink;

// Makes a message box wide enough that the window frame shows its whole title.
void WidenForTitle(QMessageBox& box);

// What both progress windows share: the counters, the message line, Stop.
class TransferWindow : public QDialog, public TransferObserver {
    Q_OBJECT
public:
    // The frame, when given, gets the Stop request directly.
    void SetFrame(TransferFrame* frame) { m_frame = frame; }
    // Script windows close themselves when the transfer ends.
    void SetScriptStarted(bool on) { m_scriptStarted = on; }
    bool scriptStarted() const { return m_scriptStarted; }

    void ShowFile(std::string_view name, uint64_t size, int number) override;
    void ShowTotals(int files, uint64_t bytes) override;
    void ShowProgress(uint64_t fileDone, uint64_t allDone) override;
    void ShowStatusText(std::string_view text) override;
    void ShowDelayMessage(const std::string& text, int seconds) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    void TransferStarted() override;
    void TransferEnded(int result) override;

    // Empty counters and message line: a window opened again starts clean.
    void ClearCounters();

    QString fileText() const;
    QString messageText() const;
    QString counterText(const char* name) const;

signals:
    void stopClicked();
    void transferFinished(int result);

protected:
    TransferWindow(const QString& objectName, const QString& idleTitle, const QString& busyTitle, QWidget* parent);
    // Adds the start button and the rest of the controls around the counters.
    void FinishLayout(QWidget* top, QPushButton* start);
    QLabel* Counter(const char* name);
    void showEvent(QShowEvent* event) override;

    QLineEdit* m_fileEdit = nullptr;
    QPushButton* m_start = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_close = nullptr;

private:
    void SetBusy(bool busy);

    QString m_idleTitle, m_busyTitle;
    TransferFrame* m_frame = nullptr;
    bool m_scriptStarted = false;
    bool m_busy = false;
    bool m_shownBefore = false;
    QLabel* m_fileName = nullptr;
    QLabel* m_fileNumber = nullptr;
    QLabel* m_fileSize = nullptr;
    QLabel* m_fileDone = nullptr;
    QLabel* m_totalFiles = nullptr;
    QLabel* m_totalBytes = nullptr;
    QLabel* m_allDone = nullptr;
    QLabel* m_message = nullptr;
    int m_files = 0;
};

// "SENDDIALOG": the send text, Send, Info, Stop and Close.
class SendWindow final : public TransferWindow {
    Q_OBJECT
public:
    explicit SendWindow(QWidget* parent = nullptr);
    void SetSendText(const QString& text);
    QString sendText() const;
    // A script window presses its own Send.
    void PressSend();
    // "&Browse...": the files chosen (tests answer it; empty when cancelled).
    std::function<QStringList()> chooseFiles;

signals:
    void sendClicked(const QString& text);
    void infoClicked(const QString& text);
};

// "RECEDIALOG": the file name (ASCII), Receive, Stop and Close.
class ReceiveWindow final : public TransferWindow {
    Q_OBJECT
public:
    explicit ReceiveWindow(QWidget* parent = nullptr);
    void SetDownloadDir(const QString& dir);
    void SetFileName(const QString& name);
    QString fileName() const;
    void PressReceive();

signals:
    void receiveClicked(const QString& name);

private:
    QLabel* m_dir = nullptr;
};

// "SENDINFODIALOG": the totals of a send list, without sending.
class SendInfoWindow final : public QDialog {
    Q_OBJECT
public:
    // sendText: the names as their file-system bytes.
    SendInfoWindow(const std::string& sendText, FileAccess& files, MessageSink& messages, QWidget* parent = nullptr);
    int fileCount() const { return m_count; }
    uint64_t totalBytes() const { return m_bytes; }
    QStringList entries() const;

private:
    QListWidget* m_list = nullptr;
    int m_count = 0;
    uint64_t m_bytes = 0;
};

}  // namespace lv
