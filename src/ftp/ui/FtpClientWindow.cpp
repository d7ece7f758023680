// The FTP client window: two directory lists, the buttons that move files
// between them, and the lines the engine keeps up to date.
#include "ftp/ui/FtpClientWindow.h"

#include "config/ui/MessageBoxSink.h"
#include "ftp/FtpLink.h"
#include "transfer/ui/TransferDialogs.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace lv {

namespace {

// Shows a remote and a local directory side by side and turns button presses into requests to the
// FTP engine inside m_link. The engine reports back through the Show, Changed and SetTransferring
// methods, which repaint labels, lists and buttons. Items carry the raw bytes of a name next to
// its shown text, and file operations use the bytes, because the shown form may not convert back.
// Connection settings are edited in m_copy and reach m_record only in Exit, which also stores the
// local folder and runs the closed callback.
QPointer<FtpClientWindow> g_window;  // the window exists at most once

constexpr const char* kNoServer = "Server: none";
constexpr const char* kNotConnected = "Status: not connected";
constexpr const char* kUnavailable = "--- unavaiable---";

// The transfer block: downloadDir up to ftpPassword.
constexpr size_t kBlockStart = offsetof(ConfigRecord, downloadDir);
// One past the last byte of ftpPassword. Exit copies this range as raw bytes, so whatever
// ConfigRecord declares between the two fields goes along; reordering those fields changes what is
// saved.
constexpr size_t kBlockEnd = offsetof(ConfigRecord, ftpPassword) + sizeof(ConfigRecord::ftpPassword);

// The number becomes the object name, by which the widget can be found. Auto-default is off
// because a QDialog would otherwise let Enter press one of its buttons.
QPushButton* NewButton(const QString& text, int id, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QString::number(id));
    button->setAutoDefault(false);
    return button;
}

QTreeWidget* NewList(int id, const QStringList& columns, const QList<int>& widths, QWidget* parent) {
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QString::number(id));
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setHeaderLabels(columns);
    for (int i = 0; i < widths.size(); ++i) list->setColumnWidth(i, widths[i]);
    // Starts at 1, so the name column keeps its normal alignment, as the items themselves do.
    for (int i = 1; i < columns.size(); ++i) list->headerItem()->setTextAlignment(i, Qt::AlignCenter);
    return list;
}

// directory is both the text first offered and the result; after Cancel it is unchanged and false
// comes back.
bool AskChangeDirectory(QWidget* parent, QString& directory) {
    QDialog dialog(parent);
    dialog.setObjectName("CHANGEDIRDIALOG");
    dialog.setWindowTitle("Change Directory");
    auto* layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit(directory, &dialog);
    edit->setMaxLength(259);
    layout->addWidget(edit);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    layout->addWidget(buttons);
    if (dialog.exec() != QDialog::Accepted) return false;
    directory = edit->text();
    return true;
}

// Reads a fixed character array of the record. strnlen stops at the array's end, so a field filled
// to its last byte without a terminating zero is still read within bounds.
template <size_t N>
std::string Field(const char (&field)[N]) {
    return std::string(field, strnlen(field, N));
}

// The name bytes of a list item.
constexpr int kBytesRole = Qt::UserRole + 1;

// Adds a slash only where one is needed: "/" and "a" give "/a", "/tmp" and "a" give "/tmp/a". An
// empty dir gives the bare name.
std::string JoinPath(const std::string& dir, const std::string& name) {
    if (dir.empty() || dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// One row of the local list, already read from disk; modified holds seconds since the epoch.
struct LocalEntry {
    std::string name;
    bool dir = false;
    bool writable = true;
    int64_t size = 0;
    int64_t modified = 0;
};

// The entries of a folder by their bytes: folders first, then by name.
std::vector<LocalEntry> ScanFolder(const std::string& path) {
    std::vector<LocalEntry> entries;
    // A folder that can't be opened gives an empty list, the same result as one without entries.
    DIR* dir = ::opendir(path.c_str());
    if (!dir) return entries;
    while (dirent* d = ::readdir(dir)) {
        LocalEntry entry;
        entry.name = d->d_name;
        struct stat info {};
        std::string full = JoinPath(path, entry.name);
        // stat follows links, so a link to a folder counts as a folder. For a dangling link lstat
        // describes the link itself and keeps it visible; an entry that has vanished since readdir
        // fails both and is skipped.
        if (::stat(full.c_str(), &info) != 0 && ::lstat(full.c_str(), &info) != 0) continue;
        entry.dir = S_ISDIR(info.st_mode);
        entry.writable = ::access(full.c_str(), W_OK) == 0;
        entry.size = static_cast<int64_t>(info.st_size);
        entry.modified = static_cast<int64_t>(info.st_mtime);
        entries.push_back(std::move(entry));
    }
    ::closedir(dir);
    // Names compare byte by byte, so upper case sorts before lower case and no locale is involved.
    std::sort(entries.begin(), entries.end(), [](const LocalEntry& a, const LocalEntry& b) {
        if (a.dir != b.dir) return a.dir;
        return a.name < b.name;
    });
    return entries;
}

// Into the desktop trash; a name that is no UTF-8 goes there by its bytes.
bool MoveToTrash(const std::string& path) {
    QString decoded = QFile::decodeName(QByteArray::fromStdString(path));
    // Qt takes the path as a QString. If decoding and encoding it again does not return the same
    // bytes, Qt would look for a different file, so the move is done by hand below.
    if (QFile::encodeName(decoded).toStdString() == path) return QFile::moveToTrash(decoded);
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    // An empty XDG_DATA_HOME counts as unset, and HOME is used instead. With neither there is no
    // trash folder, and the file stays where it is.
    std::string trash = dataHome && *dataHome ? std::string(dataHome) + "/Trash"
                        : home                ? std::string(home) + "/.local/share/Trash"
                                              : std::string();
    if (trash.empty()) return false;
    ::mkdir((trash.substr(0, trash.rfind('/'))).c_str(), 0700);
    ::mkdir(trash.c_str(), 0700);
    ::mkdir((trash + "/files").c_str(), 0700);
    ::mkdir((trash + "/info").c_str(), 0700);
    // Without a slash rfind returns npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string base = path.substr(path.rfind('/') + 1);
    // Tries "a.txt", then "a.txt.1" and so on up to "a.txt.999", then gives up.
    for (int n = 0; n < 1000; ++n) {
        std::string name = n == 0 ? base : base + "." + std::to_string(n);
        std::string infoPath = trash + "/info/" + name + ".trashinfo";
        // O_EXCL makes creating the info file the claim on the name: if it exists already, open
        // fails with EEXIST and the next number is tried. Any other error ends the attempt.
        int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return false;
        }
        // The original path is percent-encoded byte by byte with slashes kept, so bytes that are
        // no UTF-8 survive in a plain ASCII file: 0xA1 is written as %A1.
        QByteArray info = "[Trash Info]\nPath=" + QByteArray::fromStdString(path).toPercentEncoding("/") +
                          "\nDeletionDate=" + QDateTime::currentDateTime().toString(Qt::ISODate).toLatin1() + "\n";
        bool written = ::write(fd, info.constData(), static_cast<size_t>(info.size())) == info.size();
        ::close(fd);
        // The info file is complete before the file moves, so a trashed file has its record of
        // origin. rename can't cross file systems; on that or another failure the info file is
        // removed again and the original stays in place.
        if (written && ::rename(path.c_str(), (trash + "/files/" + name).c_str()) == 0) return true;
        ::unlink(infoPath.c_str());
        return false;
    }
    return false;
}

}  // namespace

// Creates the window on the first call and afterwards brings the existing one forward; record,
// closed and questions of a later call are then ignored. The window keeps a reference to record,
// which must outlive it.
FtpClientWindow* FtpClientWindow::Open(QWidget* parent, ConfigRecord& record, std::function<void()> closed,
                                       FtpWindowQuestions questions) {
    if (!g_window) {
        g_window = new FtpClientWindow(parent, record, std::move(closed), std::move(questions));
        // Closing deletes the window, and the QPointer then turns null by itself, so the next Open
        // builds a new one. Pointers returned earlier must not be kept past that.
        g_window->setAttribute(Qt::WA_DeleteOnClose);
    }
    g_window->show();
    g_window->raise();
    g_window->activateWindow();
    return g_window;
}

FtpClientWindow* FtpClientWindow::Current() { return g_window; }

// m_copy takes the settings as they are now; dialogs change the copy, and the record keeps its
// values until Exit. Members of questions that are set replace the built-in dialogs and message
// boxes.
FtpClientWindow::FtpClientWindow(QWidget* parent, ConfigRecord& record, std::function<void()> closed,
                                 FtpWindowQuestions questions)
    : QDialog(parent),
      m_record(record),
      m_copy(record),
      m_closed(std::move(closed)),
      m_questions(std::move(questions)),
      m_boxes(std::make_unique<MessageBoxSink>(this)) {
    setObjectName("FTPCLIENTMGNDIALOG");
    setWindowTitle("FTP Client Manager");
    setModal(false);
    // The link receives this window as the engine's view before the widgets exist, so nothing that
    // makes the engine report may run until they are built below.
    m_link = std::make_unique<FtpLink>(*this, m_questions.messages ? *m_questions.messages : *m_boxes);
    connect(m_link.get(), &FtpLink::TransferStateChanged, this, &FtpClientWindow::TransferStateChanged);
    SetListingFolder(QDir::currentPath());

    auto* outer = new QVBoxLayout(this);
    m_server = new QLabel(kNoServer, this);
    m_server->setObjectName("3401");
    m_status = new QLabel(kNotConnected, this);
    m_status->setObjectName("3402");
    auto* top = new QHBoxLayout;
    top->addWidget(m_server, 1);
    top->addWidget(m_status, 1);
    outer->addLayout(top);

    auto* sides = new QGridLayout;
    m_remoteDir = new QLineEdit(kUnavailable, this);
    m_remoteDir->setObjectName("3411");
    m_remoteDir->setMaxLength(259);
    m_remoteDir->setReadOnly(true);
    auto* remoteCwd = NewButton("CWD", 3412, this);
    auto* remoteDel = NewButton("DEL", 3413, this);
    m_remote = NewList(3414, {"Name", "Attribute", "Owner", "Size (Bytes)", "Modified"}, {150, 60, 60, 80, 80}, this);
    m_localEdit = new QLineEdit(this);
    m_localEdit->setObjectName("3420");
    m_localEdit->setMaxLength(259);
    m_localEdit->setReadOnly(true);
    auto* localCwd = NewButton("CWD", 3421, this);
    auto* localDel = NewButton("DEL", 3422, this);
    m_local = NewList(3423, {"Name", "Attribute", "Size (Bytes)", "Modified"}, {150, 60, 80, 120}, this);
    auto* remoteRow = new QHBoxLayout;
    remoteRow->addWidget(m_remoteDir, 1);
    remoteRow->addWidget(remoteCwd);
    remoteRow->addWidget(remoteDel);
    auto* localRow = new QHBoxLayout;
    localRow->addWidget(m_localEdit, 1);
    localRow->addWidget(localCwd);
    localRow->addWidget(localDel);
    sides->addLayout(remoteRow, 0, 0);
    sides->addLayout(localRow, 0, 1);
    sides->addWidget(m_remote, 1, 0);
    sides->addWidget(m_local, 1, 1);
    outer->addLayout(sides, 1);

    m_file = new QLabel(this);
    m_file->setObjectName("3452");
    m_batch = new QLabel(QString::fromStdString(FtpBatchText(FtpBatchKind::None, 0, 0)), this);
    m_batch->setObjectName("3453");
    m_progress = new QProgressBar(this);
    m_progress->setObjectName("3454");
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    auto* progressRow = new QHBoxLayout;
    progressRow->addWidget(m_file, 1);
    progressRow->addWidget(m_batch, 1);
    progressRow->addWidget(m_progress, 1);
    outer->addLayout(progressRow);

    // Abort is the reverse of the idle-only widgets: disabled now, enabled by SetTransferring
    // while files move.
    m_abort = NewButton("Abort", 3451, this);
    m_abort->setEnabled(false);
    m_connect = NewButton("Connect", 3442, this);
    auto* send = NewButton("Send", 3440, this);
    auto* receive = NewButton("Receive", 3441, this);
    auto* exitButton = NewButton("E&xit", 2, this);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* button : {m_abort, m_connect, send, receive, exitButton}) buttons->addWidget(button);
    outer->addLayout(buttons);
    m_messageLine = new QLabel(this);
    m_messageLine->setObjectName("3431");
    m_messageLine->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(m_messageLine);

    // Widgets locked during a transfer. Abort has its own rule, and Exit is left out so the window
    // can be closed at any time.
    m_idleOnly = {send, receive, m_connect, remoteCwd, remoteDel, m_remote, localCwd, localDel, m_local};
    connect(m_connect, &QPushButton::clicked, this, &FtpClientWindow::ConnectOrClose);
    connect(remoteCwd, &QPushButton::clicked, this, &FtpClientWindow::RemoteCwd);
    connect(remoteDel, &QPushButton::clicked, this, &FtpClientWindow::RemoteDelete);
    connect(localCwd, &QPushButton::clicked, this, &FtpClientWindow::LocalCwd);
    connect(localDel, &QPushButton::clicked, this, &FtpClientWindow::LocalDelete);
    connect(send, &QPushButton::clicked, this, &FtpClientWindow::Send);
    connect(receive, &QPushButton::clicked, this, &FtpClientWindow::Receive);
    connect(m_abort, &QPushButton::clicked, this, &FtpClientWindow::AbortBatch);
    connect(exitButton, &QPushButton::clicked, this, &FtpClientWindow::Exit);
    connect(m_remote, &QTreeWidget::itemActivated, this, &FtpClientWindow::RemoteActivated);
    connect(m_local, &QTreeWidget::itemActivated, this, &FtpClientWindow::LocalActivated);

    // Must be set before ChangeLocal, which resolves relative paths against it. An empty
    // downloadDir thus leads to the current directory, and a stored folder that is gone falls back
    // to it in the next line.
    m_localDir = QFile::encodeName(QDir::currentPath()).toStdString();
    if (!ChangeLocal(Field(m_copy.downloadDir))) ChangeLocal(m_localDir);
    resize(900, 520);
    // Comes after resize, so rect() has the final size when the window is centred on its parent.
    if (parent) move(parent->geometry().center() - rect().center());
}

// The link goes first, while the labels and lists still exist, because its engine holds this
// window as its view and must not outlive it.
FtpClientWindow::~FtpClientWindow() { m_link.reset(); }

int FtpClientWindow::transferState() const { return m_link->engine().transferState(); }
FtpEngine& FtpClientWindow::engine() { return m_link->engine(); }

// Gives the engine the full path of RmtDir.FTP inside folder; the constructor does this with the
// current directory before any connection.
void FtpClientWindow::SetListingFolder(const QString& folder) {
    m_link->engine().SetListingPath(QDir(folder).filePath("RmtDir.FTP").toStdString());
}

void FtpClientWindow::ShowServer(const std::string& text) { m_server->setText(QString::fromStdString(text)); }
void FtpClientWindow::ShowStatus(const std::string& text) { m_status->setText(QString::fromStdString(text)); }
void FtpClientWindow::ShowRemoteDir(const std::string& text) { m_remoteDir->setText(QString::fromStdString(text)); }
void FtpClientWindow::ShowMessageLine(const std::string& text) { m_messageLine->setText(QString::fromStdString(text)); }
void FtpClientWindow::ShowProgress(int percent) { m_progress->setValue(percent); }
void FtpClientWindow::ShowTransferFile(const std::string& name) { m_file->setText(QString::fromStdString(name)); }
void FtpClientWindow::ShowBatch(const std::string& text) { m_batch->setText(QString::fromStdString(text)); }

void FtpClientWindow::SetTransferring(bool on) {
    for (QWidget* widget : m_idleOnly) widget->setEnabled(!on);
    m_abort->setEnabled(on);
}

// Rebuilds the list from scratch, so selection and scroll position are lost. The items hold copies
// and no pointers into list, and the handlers look entries up again by name.
void FtpClientWindow::RemoteListChanged(const std::vector<FtpRemoteEntry>& list) {
    m_remote->clear();
    QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    for (const FtpRemoteEntry& entry : list) {
        bool dir = entry.kind == FtpEntryKind::Directory;
        auto* item = new QTreeWidgetItem(m_remote);
        item->setIcon(0, dir ? dirIcon : fileIcon);
        item->setText(0, Shown(entry.name));
        // The exact bytes are kept beside the text because Shown can turn different bytes into the
        // same U+FFFD.
        item->setData(0, kBytesRole, QByteArray::fromStdString(entry.name));
        item->setText(1, QString::fromStdString(entry.attributes));
        item->setText(2, Shown(entry.owner));
        item->setText(3, dir ? QStringLiteral(" ") : QString::number(entry.size));
        item->setText(4, QString::fromStdString(entry.modified));
        for (int i = 1; i < 5; ++i) item->setTextAlignment(i, Qt::AlignCenter);
    }
}

void FtpClientWindow::LocalFilesChanged() { ScanLocal(); }

// The one place where m_connected changes. Send, Receive and the remote actions test it, so they
// do nothing useful until the engine has reported the connection as up.
void FtpClientWindow::ConnectionChanged(bool up) {
    m_connected = up;
    m_connect->setText(up ? "Close" : "Connect");
    if (!up) m_remoteDir->setText(kUnavailable);
}

// The Thai code is read from the record at each call, so a changed setting applies to the next
// text drawn; rows already in a list keep their old text until it is rebuilt.
QString FtpClientWindow::Shown(const std::string& bytes) const {
    return QString::fromStdString(FtpNameToUtf8(bytes, m_record.thaiCode));
}

// Text equal to a shown item stands for that item's own bytes, which reaches names that could not
// be typed in the Thai code. With two items that look alike the first wins. Other text is
// converted by the Thai code.
std::string FtpClientWindow::Typed(const QString& text, QTreeWidget* list) const {
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->text(0) == text) return item->data(0, kBytesRole).toByteArray().toStdString();
    }
    return FtpNameFromUtf8(text.toStdString(), m_record.thaiCode);
}

void FtpClientWindow::ScanLocal() {
    m_local->clear();
    QIcon dirIcon = style()->standardIcon(QStyle::SP_DirIcon);
    QIcon fileIcon = style()->standardIcon(QStyle::SP_FileIcon);
    std::vector<LocalEntry> entries = ScanFolder(m_localDir);
    for (const LocalEntry& entry : entries) {
        auto* item = new QTreeWidgetItem(m_local);
        item->setIcon(0, entry.dir ? dirIcon : fileIcon);
        item->setText(0, Shown(entry.name));
        // The folder flag sits in Qt::UserRole and the bytes in the role after it; LocalActivated
        // relies on both.
        item->setData(0, Qt::UserRole, entry.dir);
        item->setData(0, kBytesRole, QByteArray::fromStdString(entry.name));
        // "." is excluded by the length test and ".." by name, so neither counts as hidden.
        bool hidden = entry.name.size() > 1 && entry.name[0] == '.' && entry.name != "..";
        // Mimics DOS attribute letters: a read-only ".rc" shows "-HR-", an ordinary writable file
        // "----".
        item->setText(1, QStringLiteral("-%1%2-").arg(hidden ? "H" : "-", entry.writable ? "-" : "R"));
        item->setText(2, entry.dir ? QStringLiteral(" ") : QString::number(entry.size));
        item->setText(3, QDateTime::fromSecsSinceEpoch(entry.modified).toString("MM/dd/yyyy  hh:mm"));
        for (int i = 1; i < 4; ++i) item->setTextAlignment(i, Qt::AlignCenter);
    }
}

// Gives the bytes in list order, not in the order of clicking. Being copies, they stay valid if
// the list is rebuilt while a question is open.
std::vector<std::string> FtpClientWindow::SelectedNames(QTreeWidget* list) const {
    std::vector<std::string> names;
    for (int i = 0; i < list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = list->topLevelItem(i);
        if (item->isSelected()) names.push_back(item->data(0, kBytesRole).toByteArray().toStdString());
    }
    return names;
}

// Two passes are needed as a Unix server may hold both "A.txt" and "a.txt"; a case-blind search
// alone could pick the wrong one. The pointer leads into the engine's list and must be used before
// that list changes.
const FtpRemoteEntry* FtpClientWindow::RemoteEntry(const std::string& name) const {
    // The very bytes first; a name differing only in case is the fallback.
    for (const FtpRemoteEntry& entry : m_link->engine().remoteList())
        if (entry.name == name) return &entry;
    return FindRemoteEntry(m_link->engine().remoteList(), name);
}

// A confirm function given by the opener answers in place of the message box, so the handlers can
// run without anyone at the screen.
bool FtpClientWindow::Confirm(const QString& text) {
    if (m_questions.confirm) return m_questions.confirm(text);
    return QMessageBox::question(this, "Confirmation", text, QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void FtpClientWindow::Notice(const QString& text) {
    MessageSink& sink = m_questions.messages ? *m_questions.messages : *m_boxes;
    sink.ShowMessage("Message", text.toStdString(), MessageIcon::Information);
}

void FtpClientWindow::ConnectOrClose() {
    // controlOpen is asked as well because m_connected changes only on the engine's report. After
    // Connect succeeds the button already reads "Close", and a press must then end the attempt and
    // not start a second one.
    if (m_connected || m_link->engine().controlOpen()) {
        m_link->engine().Disconnect();
        m_remoteDir->setText(kUnavailable);
        return;
    }
    // Both ways edit m_copy, so the entered server, user and password are offered again at the
    // next connect and reach the record only on Exit.
    bool ok = m_questions.serverInfo
                  ? m_questions.serverInfo(m_copy)
                  : FtpServInfoDialog::Run(this, m_copy.ftpServer, m_copy.ftpUser, m_copy.ftpPassword);
    if (!ok) return;
    // Handed over before Connect, and again before each batch, since the setting may change while
    // this window is open.
    m_link->engine().SetThaiCode(m_record.thaiCode);
    if (m_link->engine().Connect(Field(m_copy.ftpServer), Field(m_copy.ftpUser), Field(m_copy.ftpPassword)))
        m_connect->setText("Close");
}

void FtpClientWindow::RemoteCwd() {
    if (!m_connected) {
        MessageSink& sink = m_questions.messages ? *m_questions.messages : *m_boxes;
        sink.ShowMessage("Not Connected", "You need to connect to an FTP Server...", MessageIcon::Exclamation);
        return;
    }
    QString directory;
    bool ok =
        m_questions.changeDirectory ? m_questions.changeDirectory(directory) : AskChangeDirectory(this, directory);
    // Typed sends a name from the list with the server's own bytes. Empty text is ignored, so no
    // CWD without an argument is queued.
    if (ok && !directory.isEmpty()) m_link->engine().QueueCommand(FtpCommand::Cwd, Typed(directory, m_remote));
}

void FtpClientWindow::RemoteDelete() {
    if (!m_connected) return;
    std::vector<std::string> selected = SelectedNames(m_remote);
    if (selected.empty()) {
        Notice("Select at least one file to delete...");
        return;
    }
    if (!Confirm(QString("Are you sure to delete %1 file(s) at remote site.").arg(selected.size()))) return;
    std::vector<std::string> names;
    for (const std::string& name : selected) {
        const FtpRemoteEntry* entry = RemoteEntry(name);
        // The entry is looked up after the question, because the list may have changed while it
        // was open. Names no longer listed and directories are left out.
        if (entry && entry->kind != FtpEntryKind::Directory) names.push_back(entry->name);
    }
    m_link->engine().DeleteRemote(names);
}

// Moves the local side to path, absolute or relative to m_localDir. Nothing changes until the
// checks have passed, so after false the old folder is still current and listed.
bool FtpClientWindow::ChangeLocal(const std::string& path) {
    std::string target = !path.empty() && path[0] == '/' ? path : JoinPath(m_localDir, path);
    // realpath resolves "..", "." and links, so m_localDir stays absolute and does not grow with
    // each step: ".." from "/home/joe" gives "/home". It fails if the path doesn't exist. The
    // result is allocated by malloc and freed here.
    char* real = ::realpath(target.c_str(), nullptr);
    if (!real) return false;
    std::string resolved = real;
    std::free(real);
    struct stat info {};
    // Read permission is needed to list the folder, and search permission to reach the files in
    // it.
    if (::stat(resolved.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || ::access(resolved.c_str(), R_OK | X_OK) != 0)
        return false;
    m_localDir = resolved;
    m_localEdit->setText(Shown(m_localDir));
    ScanLocal();
    return true;
}

void FtpClientWindow::LocalCwd() {
    QString directory = Shown(m_localDir);
    bool ok =
        m_questions.changeDirectory ? m_questions.changeDirectory(directory) : AskChangeDirectory(this, directory);
    if (!ok) return;
    // If the text was left as offered, the known bytes are used, since converting the shown form
    // back could name another folder.
    std::string bytes = directory == Shown(m_localDir) ? m_localDir : Typed(directory, m_local);
    // The second attempt covers a disk whose names use a different encoding from the server's.
    // Under Thai code 0 a typed U+0E01 is first tried as the byte 0xA1, then in Qt's file name
    // encoding, in a UTF-8 locale the bytes E0 B8 81.
    if (!ChangeLocal(bytes) && !ChangeLocal(QFile::encodeName(directory).toStdString())) {
        m_localEdit->setText(Shown(m_localDir));
        MessageSink& sink = m_questions.messages ? *m_questions.messages : *m_boxes;
        sink.ShowMessage("Error Message", "Can't change this local direcotry", MessageIcon::Exclamation);
    }
}

void FtpClientWindow::LocalDelete() {
    std::vector<std::string> selected = SelectedNames(m_local);
    if (selected.empty()) {
        Notice("Select at least one item to delete it...");
        return;
    }
    if (!Confirm(QString("Are you sure to delete %1 file(s) in Recycle Bin.").arg(selected.size()))) return;
    for (const std::string& name : selected) {
        std::string path = JoinPath(m_localDir, name);
        struct stat info {};
        // lstat looks at the link itself: a link to a folder goes to the trash as a link, while a
        // real folder is passed over.
        if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        if (!MoveToTrash(path)) Notice(QString("Can't delete file : %1").arg(Shown(name)));
    }
    // Runs even after failures, so the list shows what is really left on disk.
    ScanLocal();
}

void FtpClientWindow::Send() {
    if (!m_connected) return;
    std::vector<std::string> selected = SelectedNames(m_local);
    if (selected.empty()) {
        Notice("Select at least one file to send...");
        return;
    }
    std::vector<FtpBatchItem> items;
    for (const std::string& name : selected) {
        std::string path = JoinPath(m_localDir, name);
        struct stat info {};
        // stat follows links, so a link to a file is sent with the size of its target; folders and
        // names that have vanished are skipped.
        if (::stat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) continue;
        items.push_back({name, path, static_cast<uint64_t>(info.st_size)});
    }
    // A selection of nothing but folders ends here without starting a batch.
    if (items.empty()) return;
    m_link->engine().SetThaiCode(m_record.thaiCode);
    m_link->engine().StartSend(std::move(items));
}

void FtpClientWindow::Receive() {
    if (!m_connected) return;
    std::vector<std::string> selected = SelectedNames(m_remote);
    if (selected.empty()) {
        Notice("Select at least one file to receive...");
        return;
    }
    std::vector<FtpBatchItem> items;
    for (const std::string& name : selected) {
        const FtpRemoteEntry* entry = RemoteEntry(name);
        // The entry is null if the engine's list no longer holds the name; directories can't be
        // received.
        if (!entry || entry->kind == FtpEntryKind::Directory) continue;
        // The server's name must not choose a folder here: "../x" becomes "x", written inside
        // m_localDir. A name that reduces to nothing is left out.
        std::string local = SafeReceivedName(entry->name);
        if (local.empty()) continue;
        // The first field keeps the server's own bytes, so the request names the right file even
        // where the local name was reduced.
        items.push_back({entry->name, JoinPath(m_localDir, local), entry->size});
    }
    if (items.empty()) return;
    m_link->engine().SetThaiCode(m_record.thaiCode);
    m_link->engine().StartReceive(std::move(items));
}

void FtpClientWindow::AbortBatch() { m_link->engine().Abort(); }

// The parsers list "." and ".." as directories, so activating ".." moves the remote side up one
// level.
void FtpClientWindow::RemoteActivated(QTreeWidgetItem* item) {
    if (!m_connected || !item) return;
    const FtpRemoteEntry* entry = RemoteEntry(item->data(0, kBytesRole).toByteArray().toStdString());
    if (entry && entry->kind == FtpEntryKind::Directory) m_link->engine().QueueCommand(FtpCommand::Cwd, entry->name);
}

// Files do nothing here. The item's bytes are copied out before ChangeLocal rebuilds the list,
// which deletes the item.
void FtpClientWindow::LocalActivated(QTreeWidgetItem* item) {
    if (!item || !item->data(0, Qt::UserRole).toBool()) return;
    if (!ChangeLocal(item->data(0, kBytesRole).toByteArray().toStdString())) m_localEdit->setText(Shown(m_localDir));
}

// QDialog calls reject for Esc and for the title bar's close button. Sending both through Exit
// makes sure the settings are stored and the callback runs on those ways out too.
void FtpClientWindow::reject() { Exit(); }

// m_done is set first because disconnecting and closing can lead back here; a second pass would
// store the record and run the callback again.
void FtpClientWindow::Exit() {
    if (m_done) return;
    m_done = true;
    if (m_link->engine().controlOpen()) m_link->engine().Disconnect();
    // Writes the edited copy over the record's transfer block. Values changed in that range of the
    // record since the window opened are replaced by the copy's.
    std::memcpy(reinterpret_cast<char*>(&m_record) + kBlockStart, reinterpret_cast<const char*>(&m_copy) + kBlockStart,
                kBlockEnd - kBlockStart);
    // A path that does not fit is not stored cut: the old one stays.
    if (m_localDir.size() < sizeof m_record.downloadDir) {
        // The strict test above leaves room for a terminating zero. Clearing the field first
        // removes the tail of a longer old path: "/tmp" over "/home/joe" would otherwise read
        // "/tmp/joe"-like leftovers up to the old end.
        std::memset(m_record.downloadDir, 0, sizeof m_record.downloadDir);
        std::memcpy(m_record.downloadDir, m_localDir.data(), m_localDir.size());
    }
    // Runs after the record is complete, so the callback can read or save the final values.
    if (m_closed) m_closed();
    done(QDialog::Accepted);
    // done hides the dialog and sets its result; close then triggers the deletion asked for in
    // Open. Qt defers that deletion to the event loop, so this method can still return normally.
    close();
}

}  // namespace lv
