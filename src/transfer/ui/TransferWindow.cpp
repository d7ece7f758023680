// The send, receive and send-info windows.
#include "transfer/ui/TransferWindow.h"

#include "transfer/SendList.h"
#include "transfer/TransferFrame.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QSpacerItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace lv {
namespace {

// Builds the windows in which a transfer is started, watched and stopped, and a list showing what
// a send text would send. SendWindow and ReceiveWindow make their own top row and start button,
// then hand both to FinishLayout, which adds the counters, message line, Stop and Close; no
// observer call may come before that. Clicks go out as signals, while the transfer's observer
// calls come back as label texts. TransferStarted and TransferEnded flip the controls through
// SetBusy, and the file count kept by ShowTotals shapes what ShowFile prints later.
constexpr int kMaxFileText = 259;

QString Number(uint64_t n) { return QString::number(static_cast<qulonglong>(n)); }

}  // namespace

// The width goes in as an empty row of the box's own grid, because QMessageBox sets its size from
// its layout when shown and would drop a plain resize. A title 200 pixels wide asks for 200 * 5 /
// 4 + 160 = 410.
void WidenForTitle(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    // The frame's title font is not known here: the box's font with room for
    // the frame's icon and buttons.
    const int want = box.fontMetrics().horizontalAdvance(box.windowTitle()) * 5 / 4 + 160;
    grid->addItem(new QSpacerItem(want, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

TransferWindow::TransferWindow(const QString& objectName, const QString& idleTitle, const QString& busyTitle,
                               QWidget* parent)
    : QDialog(parent), m_idleTitle(idleTitle), m_busyTitle(busyTitle) {
    setObjectName(objectName);
    setModal(false);
    setWindowTitle(idleTitle);
}

// The object name is the key counterText looks up later, so renaming a counter here breaks its
// readers.
QLabel* TransferWindow::Counter(const char* name) {
    auto* label = new QLabel(QStringLiteral("0"), this);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// Call once, from the derived constructor: it installs the window's only layout, and SetBusy uses
// m_start, m_stop and m_close without a null check. top may be null, start may not.
void TransferWindow::FinishLayout(QWidget* top, QPushButton* start) {
    m_start = start;
    auto* counters = new QFormLayout;
    m_fileName = Counter("fileName");
    m_fileName->setText(QString());
    m_fileNumber = Counter("fileNumber");
    m_totalFiles = Counter("totalFiles");
    m_fileSize = Counter("fileSize");
    m_fileDone = Counter("fileDone");
    m_totalBytes = Counter("totalBytes");
    m_allDone = Counter("allDone");
    counters->addRow(tr("File name:"), m_fileName);
    counters->addRow(tr("File no.:"), m_fileNumber);
    counters->addRow(tr("Total files:"), m_totalFiles);
    counters->addRow(tr("File size:"), m_fileSize);
    counters->addRow(tr("Bytes of file done:"), m_fileDone);
    counters->addRow(tr("Total bytes:"), m_totalBytes);
    counters->addRow(tr("Bytes done:"), m_allDone);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("message"));
    m_message->setMinimumWidth(320);

    m_stop = new QPushButton(tr("&Stop"), this);
    m_stop->setObjectName(QStringLiteral("stop"));
    m_stop->setEnabled(false);
    m_close = new QPushButton(tr("&Close"), this);
    m_close->setObjectName(QStringLiteral("close"));
    // m_frame is read at the click, so SetFrame may come after construction. The window does not
    // own the frame; whoever destroys the frame must first call SetFrame(nullptr).
    connect(m_stop, &QPushButton::clicked, this, [this] {
        if (m_frame) m_frame->Stop();
        emit stopClicked();
    });
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(start);
    buttons->addWidget(m_stop);
    buttons->addStretch();
    buttons->addWidget(m_close);
    auto* layout = new QVBoxLayout(this);
    if (top) layout->addWidget(top);
    layout->addLayout(counters);
    layout->addWidget(m_message);
    layout->addLayout(buttons);
}

// With m_files at 5 the second file shows as "2/5"; without a known total it is just "2", so
// ShowTotals has to come first for the fraction. Only the per-file count restarts, as the overall
// one runs on across files.
void TransferWindow::ShowFile(std::string_view name, uint64_t size, int number) {
    m_fileName->setText(QString::fromUtf8(name.data(), static_cast<int>(name.size())));
    m_fileSize->setText(Number(size));
    m_fileNumber->setText(m_files > 0 ? QStringLiteral("%1/%2").arg(number).arg(m_files) : QString::number(number));
    m_fileDone->setText(QStringLiteral("0"));
}

void TransferWindow::ShowTotals(int files, uint64_t bytes) {
    m_files = files;
    m_totalFiles->setText(QString::number(files));
    m_totalBytes->setText(Number(bytes));
}

void TransferWindow::ShowProgress(uint64_t fileDone, uint64_t allDone) {
    m_fileDone->setText(Number(fileDone));
    m_allDone->setText(Number(allDone));
}

void TransferWindow::ShowStatusText(std::string_view text) {
    m_message->setText(QString::fromUtf8(text.data(), static_cast<int>(text.size())));
}

void TransferWindow::ShowDelayMessage(const std::string& text, int seconds) {
    auto* box =
        new QMessageBox(QMessageBox::NoIcon, tr("Message"), QString::fromStdString(text), QMessageBox::NoButton, this);
    box->setObjectName(QStringLiteral("DELAYMESSDIALOG"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    // The box is the timer's context: if the user closes it early, Qt drops the pending call
    // instead of closing a deleted box.
    QTimer::singleShot(seconds * 1000, box, &QWidget::close);
}

// Blocks the caller but not the event loop, which exec keeps running; other events are still
// handled while the question stands. Esc or closing the box counts as No.
bool TransferWindow::AskYesNo(const std::string& title, const std::string& text) {
    QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    WidenForTitle(box);
    return box.exec() == QMessageBox::Yes;
}

// m_files is reset too, or the next ShowFile would print the old total behind its number. The file
// edit is left as it is.
void TransferWindow::ClearCounters() {
    m_files = 0;
    m_fileName->clear();
    for (QLabel* counter : {m_fileNumber, m_totalFiles, m_fileSize, m_fileDone, m_totalBytes, m_allDone})
        counter->setText(QStringLiteral("0"));
    m_message->clear();
}

void TransferWindow::showEvent(QShowEvent* event) {
    // Opened again after a transfer: the last one's figures are not this one's.
    if (m_shownBefore && !m_busy) ClearCounters();
    // The first show skips the clearing, so texts set between construction and show survive; a
    // show in mid-transfer keeps the running figures.
    m_shownBefore = true;
    QDialog::showEvent(event);
}

void TransferWindow::SetBusy(bool busy) {
    m_busy = busy;
    setWindowTitle(busy ? m_busyTitle : m_idleTitle);
    m_start->setEnabled(!busy);
    if (m_fileEdit) m_fileEdit->setEnabled(!busy);
    m_close->setEnabled(!busy);
    m_stop->setEnabled(busy);
}

void TransferWindow::TransferStarted() { SetBusy(true); }

// The order matters: slots of transferFinished find the controls idle again and the counters still
// filled, and a script window closes only afterwards. A slot must not delete the window outright,
// since m_scriptStarted is read after the signal.
void TransferWindow::TransferEnded(int result) {
    SetBusy(false);
    emit transferFinished(result);
    if (m_scriptStarted) close();
}

QString TransferWindow::fileText() const { return m_fileName->text(); }

QString TransferWindow::messageText() const { return m_message->text(); }

QString TransferWindow::counterText(const char* name) const {
    auto* label = findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QString();
}

SendWindow::SendWindow(QWidget* parent)
    : TransferWindow(QStringLiteral("SENDDIALOG"), tr("Send File Dialog"), tr("During Send File"), parent) {
    auto* top = new QWidget(this);
    auto* row = new QHBoxLayout(top);
    row->setContentsMargins(0, 0, 0, 0);
    row->addWidget(new QLabel(tr("Send file(s):"), top));
    m_fileEdit = new QLineEdit(top);
    m_fileEdit->setObjectName(QStringLiteral("sendText"));
    m_fileEdit->setMaxLength(kMaxFileText);
    row->addWidget(m_fileEdit);
    auto* browse = new QPushButton(tr("&Browse..."), top);
    browse->setObjectName(QStringLiteral("browse"));
    row->addWidget(browse);
    auto* info = new QPushButton(tr("&Info"), top);
    info->setObjectName(QStringLiteral("info"));
    row->addWidget(info);
    // Can be replaced before a click; an empty function acts like a cancelled dialog, which leaves
    // the text alone.
    chooseFiles = [this] { return QFileDialog::getOpenFileNames(this, tr("Send File")); };
    connect(browse, &QPushButton::clicked, this, [this] {
        const QStringList files = chooseFiles ? chooseFiles() : QStringList();
        if (files.isEmpty()) return;
        // One file by its path; several of one folder as "folder name name...".
        if (files.size() == 1) {
            m_fileEdit->setText(files.first());
            return;
        }
        // The first file's folder leads the text. /a/x and /a/y give "/a x y"; a file from /b
        // would keep its full path there.
        const QString folder = QFileInfo(files.first()).absolutePath();
        QStringList text{folder};
        for (const QString& f : files) text << (QFileInfo(f).absolutePath() == folder ? QFileInfo(f).fileName() : f);
        m_fileEdit->setText(text.join(' '));
    });
    auto* send = new QPushButton(tr("Se&nd"), this);
    send->setObjectName(QStringLiteral("send"));
    FinishLayout(top, send);
    connect(send, &QPushButton::clicked, this, [this] { emit sendClicked(m_fileEdit->text()); });
    connect(info, &QPushButton::clicked, this, [this] { emit infoClicked(m_fileEdit->text()); });
}

void SendWindow::SetSendText(const QString& text) { m_fileEdit->setText(text); }

QString SendWindow::sendText() const { return m_fileEdit->text(); }

// click() goes the same way as the user's press and does nothing while the button is disabled, so
// a script cannot start a second send.
void SendWindow::PressSend() { m_start->click(); }

ReceiveWindow::ReceiveWindow(QWidget* parent)
    : TransferWindow(QStringLiteral("RECEDIALOG"), tr("Receive File Dialog"), tr("During Receiving File"), parent) {
    auto* top = new QWidget(this);
    auto* form = new QFormLayout(top);
    form->setContentsMargins(0, 0, 0, 0);
    m_dir = new QLabel(QStringLiteral("."), top);
    m_dir->setObjectName(QStringLiteral("downloadDir"));
    form->addRow(tr("Download directory:"), m_dir);
    // Uses the base member, so that SetBusy locks this field during a transfer.
    m_fileEdit = new QLineEdit(top);
    m_fileEdit->setObjectName(QStringLiteral("receiveName"));
    m_fileEdit->setMaxLength(kMaxFileText);
    form->addRow(tr("Receive file:"), m_fileEdit);
    auto* receive = new QPushButton(tr("&Receive"), this);
    receive->setObjectName(QStringLiteral("receive"));
    FinishLayout(top, receive);
    connect(receive, &QPushButton::clicked, this, [this] { emit receiveClicked(m_fileEdit->text()); });
}

void ReceiveWindow::SetDownloadDir(const QString& dir) { m_dir->setText(dir); }

void ReceiveWindow::SetFileName(const QString& name) { m_fileEdit->setText(name); }

QString ReceiveWindow::fileName() const { return m_fileEdit->text(); }

void ReceiveWindow::PressReceive() { m_start->click(); }

// The list is worked out once, here; files and messages are not kept, and later changes on disk do
// not show.
SendInfoWindow::SendInfoWindow(const std::string& sendText, FileAccess& files, MessageSink& messages, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("SENDINFODIALOG"));
    setModal(false);
    setWindowTitle(tr("Send File Information"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("files"));
    auto list = BuildSendList(sendText, files, messages);
    if (list) {
        m_count = list->fileCount();
        m_bytes = list->totalBytes;
        for (const SendEntry& e : list->entries)
            m_list->addItem(QStringLiteral("%1\t%2").arg(QString::fromStdString(e.path)).arg(Number(e.size)));
    }
    auto* totals = new QLabel(tr("%1 file(s), %2 byte(s)").arg(m_count).arg(Number(m_bytes)), this);
    totals->setObjectName(QStringLiteral("totals"));
    auto* ok = new QPushButton(tr("OK"), this);
    connect(ok, &QPushButton::clicked, this, &QDialog::close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_list);
    layout->addWidget(totals);
    layout->addWidget(ok, 0, Qt::AlignRight);
}

// Reads the rows back from the widget, each as path, tab and size in the order of the send list.
QStringList SendInfoWindow::entries() const {
    QStringList out;
    for (int i = 0; i < m_list->count(); ++i) out << m_list->item(i)->text();
    return out;
}

}  // namespace lv
