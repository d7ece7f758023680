// Progress windows, the dial directory window and the main window's automatic connection.
#include "autoconnect/ui/ConnectWindows.h"

#include "autoconnect/SessionAutoConnect.h"
#include "config/ui/DialogSupport.h"
#include "session/Session.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace lv {

namespace {

// Turns each byte into the character with the same code. The length is passed along, so the text
// is not cut at a zero byte.
QString Latin(const std::string& s) { return QString::fromLatin1(s.data(), static_cast<qsizetype>(s.size())); }

std::string Bytes(const QString& s) { return RecordBytes(s); }

}  // namespace

// ---- progress --------------------------------------------------------------

ConnectMessageWindow::ConnectMessageWindow(QWidget* parent) : QDialog(parent) {
    // Not modal and opened with show(): Open returns at once and the run carries on while the
    // window is visible.
    setModal(false);
    auto* layout = new QVBoxLayout(this);
    m_status = new QLabel(this);
    m_status->setObjectName("2600");
    m_port = new QLabel(this);
    m_port->setObjectName("2601");
    m_device = new QLabel(this);
    m_device->setObjectName("2602");
    m_status->setMinimumWidth(320);
    for (QLabel* l : {m_status, m_port, m_device}) layout->addWidget(l);
}

void ConnectMessageWindow::Open(const std::string& title) {
    // One window serves both kinds of run and the exact title decides which: a dial shows the bare
    // status line, a connection also port and device. The texts are set anew because the window is
    // used again for later runs.
    m_dial = title == "Dial Message";
    setObjectName(m_dial ? "DIALMESSDIALOG" : "CONNMESSDIALOG");
    setWindowTitle(Latin(title));
    m_status->setText(m_dial ? QString() : "Status : ");
    m_port->setText("Port : ");
    m_device->setText("Device : ");
    m_port->setVisible(!m_dial);
    m_device->setVisible(!m_dial);
    // From here until Close, Esc and the close button ask the run to stop instead of hiding the
    // window.
    m_open = true;
    show();
    CenterOverParent(this);
}

void ConnectMessageWindow::ShowStatus(const std::string& text) {
    m_status->setText(m_dial ? Latin(text) : "Status : " + Latin(text));
}

void ConnectMessageWindow::ShowPort(const std::string& text) { m_port->setText("Port : " + Latin(text)); }

void ConnectMessageWindow::ShowDevice(const std::string& text) { m_device->setText("Device : " + Latin(text)); }

void ConnectMessageWindow::Close() {
    // Cleared first, so that closing the window counts as an ordinary close again. The window is
    // hidden and not destroyed, ready for the next Open.
    m_open = false;
    hide();
}

// The window goes when the run has ended, not before: hiding it would leave
// the run going on unseen.
void ConnectMessageWindow::reject() {
    // Esc in the dialog arrives here. giveUp asks the run to stop; while m_open remains set the
    // window stays, and the run's own Close hides it.
    if (m_open && giveUp) giveUp();
    if (!m_open) QDialog::reject();
}

void ConnectMessageWindow::closeEvent(QCloseEvent* event) {
    // Handled before the base class, whose closeEvent would call reject and so ask the run to give
    // up by a second path. Ignoring the event keeps the window on screen.
    if (m_open) {
        if (giveUp) giveUp();
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

std::shared_ptr<SessionAutoConnect> InstallAutoConnectWindow(Session& session, QWidget* parent) {
    auto* window = new ConnectMessageWindow(parent);  // owned by parent
    std::shared_ptr<SessionAutoConnect> runner = InstallAutoConnect(session, *window);
    // The window belongs to parent and may outlive the runner. A shared pointer here would keep
    // the runner alive as long as the window, and with it its place in the session; the weak one
    // finds nothing once the runner is gone. The runner itself refers to the window, so parent
    // must outlive it.
    window->giveUp = [weak = std::weak_ptr<SessionAutoConnect>(runner)] {
        if (auto r = weak.lock()) r->GiveUp();
    };
    return runner;
}

// ---- phone entry -----------------------------------------------------------

PhoneInfoDialog::PhoneInfoDialog(QWidget* parent, const DialEntry& entry) : QDialog(parent), m_entry(entry) {
    setObjectName("PHONEINFODIALOG");
    setWindowTitle("Phone Information");
    auto* form = new QFormLayout(this);
    // NewFieldEdit takes the width of a field with its closing zero, hence the + 1: a name of at
    // most 8 bytes passes 9.
    m_name = NewFieldEdit(this, "Name", kDialNameMax + 1);
    m_description = NewFieldEdit(this, "Description", kDialDescriptionMax + 1);
    m_number = NewFieldEdit(this, "Number", kDialNumberMax + 1);
    m_name->setText(Latin(entry.name));
    m_description->setText(Latin(entry.description));
    m_number->setText(Latin(entry.number));
    form->addRow("Name :", m_name);
    form->addRow("Description :", m_description);
    form->addRow("Telephone No. :", m_number);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

DialEntry PhoneInfoDialog::entry() const {
    // Starts from the entry the dialog was opened with, so the call count and the last-call time,
    // which have no edit here, survive a change of the texts.
    DialEntry e = m_entry;
    e.name = Bytes(m_name->text());
    e.description = Bytes(m_description->text());
    e.number = Bytes(m_number->text());
    return e;
}

// ---- dial directory --------------------------------------------------------

DialDirectoryDialog::DialDirectoryDialog(QWidget* parent, char (&dialDirFile)[180], MessageSink& messages,
                                         std::function<bool(const std::string&)> dial, std::function<std::time_t()> now)
    : QDialog(parent), m_field(dialDirFile), m_messages(messages), m_dial(std::move(dial)), m_now(std::move(now)) {
    setObjectName("DIALDIRDIALOG");
    setWindowTitle("Dial Directory");
    auto* outer = new QVBoxLayout(this);
    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(new QLabel("Telephone No. file :", this));
    // m_field refers to the caller's array itself, so sizeof gives its full 180 bytes and not the
    // size of a pointer.
    m_file = NewFieldEdit(this, "DialDirFile", sizeof m_field);
    m_file->setText(RecordPath(m_field).isEmpty() ? QString(kDefaultDialDirFile) : RecordPath(m_field));
    fileRow->addWidget(m_file);
    outer->addLayout(fileRow);
    m_list = new QListWidget(this);
    m_list->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    m_list->setMinimumWidth(640);
    outer->addWidget(m_list);
    auto* buttons = new QHBoxLayout;
    const std::pair<const char*, std::function<void()>> commands[] = {
        {"&Browse", [this] { Browse(); }},      {"&Save", [this] { Save(); }},
        {"&Add Telno", [this] { AddTelno(); }}, {"&Dial", [this] { DialRow(m_list->currentRow()); }},
        {"E&xit", [this] { accept(); }},
    };
    for (const auto& [label, run] : commands) {
        auto* b = new QPushButton(label, this);
        // Buttons in a QDialog react to Enter by default; switched off, Enter in the list opens
        // the entry and in the file field presses no button.
        b->setAutoDefault(false);
        b->setObjectName(QString(label).remove('&'));
        connect(b, &QPushButton::clicked, this, run);
        buttons->addWidget(b);
        m_held.push_back(b);
    }
    // m_held gathers what HoldForDial disables; a new control that can change the list or the path
    // belongs in it too.
    m_held.push_back(m_list);
    m_held.push_back(m_file);
    outer->addLayout(buttons);
    // Connected after the path was filled in, so the constructor loads the directory once, through
    // the Reload at its end.
    connect(m_file, &QLineEdit::textChanged, this, [this] { Reload(); });
    connect(m_list, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { EditRow(m_list->row(item)); });
    // Runs however the window is closed. The path goes back to the caller's field, also the
    // default name shown for an empty one, and the entries are dropped; whatever still needs them
    // must come before QDialog::done.
    connect(this, &QDialog::finished, this, [this] {
        StoreRecordPath(m_field, m_file->text());
        m_directory = DialDirectory();
    });
    Reload();
}

std::string DialDirectoryDialog::Path() const {
    const QByteArray p = EncodedPath(m_file->text());
    return std::string(p.constData(), static_cast<std::size_t>(p.size()));
}

void DialDirectoryDialog::Reload() {
    if (m_dialling) return;  // the list is held while a dial runs
    m_directory = LoadDialDirectory(Path());
    Refill();
}

void DialDirectoryDialog::Refill() {
    // Row i of the list is entry i of m_directory, which the row functions rely on. Clearing loses
    // the selection, so the row number is put back, not the entry: with row 2 selected, a new name
    // sorted to the top leaves row 2 on the former row 1. After the last row is removed nothing is
    // selected.
    const int row = m_list->currentRow();
    m_list->clear();
    for (const DialEntry& e : m_directory.entries) m_list->addItem(Latin(DialListLine(e)));
    if (row >= 0 && row < m_list->count()) m_list->setCurrentRow(row);
}

bool DialDirectoryDialog::Save() {
    if (SaveDialDirectory(m_directory, Path())) return true;
    m_messages.ShowMessage("Error Message", "Can't save file: " + Path() + " ...", MessageIcon::Exclamation);
    return false;
}

void DialDirectoryDialog::Browse() {
    // Asked before the file is chosen, because setting a new path fires textChanged, and Reload
    // then replaces the entries together with their unsaved changes.
    if (m_directory.changed &&
        QMessageBox::question(this, "Confirmation",
                              QString("File %1 not save, Do you want to save it?").arg(m_file->text())) ==
            QMessageBox::Yes)
        Save();
    const QString chosen = QFileDialog::getOpenFileName(this, QString(), m_file->text(), "Phone   File  (*.dir)");
    if (!chosen.isEmpty()) m_file->setText(chosen);
}

// Serves adding and replacing, which share their result codes; kEntryAdded also stands for a
// successful replacement. The list is rebuilt only then.
bool DialDirectoryDialog::ReportAdd(int result) {
    switch (result) {
    case kEntryAdded: Refill(); return true;
    case kEntryNoName:
        m_messages.ShowMessage("Error Message", "Must input Name of phone information...", MessageIcon::Exclamation);
        return false;
    case kEntryDuplicate:
        m_messages.ShowMessage("Error Message", "Duplicate in Name phone information...", MessageIcon::Exclamation);
        return false;
    default:
        m_messages.ShowMessage("Error Message", "Memory not enought for phone information...",
                               MessageIcon::Exclamation);
        return false;
    }
}

int DialDirectoryDialog::AddEntryFrom(const DialEntry& entry) {
    DialEntry e = entry;
    // A new entry starts without calls and takes the current time as its creation time, whatever
    // the passed entry holds. Without a clock the time is 0.
    e.calls = 0;
    e.lastCall = static_cast<uint32_t>(m_now ? m_now() : 0);
    const int result = AddEntry(m_directory, e);
    ReportAdd(result);
    return result;
}

int DialDirectoryDialog::EditEntryFrom(int row, const DialEntry& entry) {
    if (row < 0 || row >= static_cast<int>(m_directory.entries.size())) return kEntryNoName;
    const int result = ReplaceEntry(m_directory, entry, static_cast<std::size_t>(row));
    ReportAdd(result);
    return result;
}

void DialDirectoryDialog::AddTelno() {
    // The same dialog is run again after a refusal, so the typed texts are still there to correct.
    // Success or Cancel ends the loop.
    PhoneInfoDialog info(this, DialEntry{});
    while (info.exec() == QDialog::Accepted)
        if (AddEntryFrom(info.entry()) == kEntryAdded) return;
}

void DialDirectoryDialog::EditRow(int row) {
    if (row < 0 || row >= static_cast<int>(m_directory.entries.size())) return;
    PhoneInfoDialog info(this, m_directory.entries[static_cast<std::size_t>(row)]);
    // A refused replacement leaves the list as it was, so row still means the same entry at the
    // next try.
    while (info.exec() == QDialog::Accepted)
        if (EditEntryFrom(row, info.entry()) == kEntryAdded) return;
}

void DialDirectoryDialog::RemoveRow(int row) {
    // With nothing selected row is -1, which is passed on as size(), one past the last position,
    // rather than cast to a huge number.
    if (RemoveEntry(m_directory, row < 0 ? m_directory.entries.size() : static_cast<std::size_t>(row))) Refill();
}

void DialDirectoryDialog::HoldForDial(bool hold) {
    // The calls come in pairs. The focus is noted before the widgets are disabled, since disabling
    // takes it from them, and given back after they are enabled, since a disabled widget cannot
    // have it.
    QWidget* focused = hold ? nullptr : m_focusBeforeDial.data();
    if (hold) m_focusBeforeDial = focusWidget();
    m_dialling = hold;
    for (QWidget* w : m_held) w->setEnabled(!hold);
    // The progress window had the keyboard meanwhile; it comes back here.
    if (!hold && isVisible()) {
        activateWindow();
        (focused ? focused : m_list)->setFocus();
    }
}

bool DialDirectoryDialog::DialRow(int row) {
    if (m_dialling) return false;
    if (row < 0 || row >= static_cast<int>(m_directory.entries.size())) return false;
    // A copy, so the number stays valid while the dial runs the event loop.
    const std::string number = m_directory.entries[static_cast<std::size_t>(row)].number;
    if (number.empty()) {
        m_messages.ShowMessage("Error Message", "No Telephone no. to dial...", MessageIcon::Exclamation);
        return false;
    }
    if (!m_dial) return false;
    // The dial's waits run the event loop: nothing here may change meanwhile.
    HoldForDial(true);
    const bool connected = m_dial(number);
    HoldForDial(false);
    // The row is tested against the list again because events were handled during the dial.
    const bool counted = connected && row < static_cast<int>(m_directory.entries.size());
    // -1 means that no close was asked for; QDialog's results are 0 for rejected and 1 for
    // accepted, so both count as a request.
    if (m_doneAfterDial >= 0) {
        // Closed during the dial: the window goes now, the call still counts.
        const int result = m_doneAfterDial;
        m_doneAfterDial = -1;
        if (counted) {
            ++m_directory.entries[static_cast<std::size_t>(row)].calls;
            m_directory.entries[static_cast<std::size_t>(row)].lastCall = static_cast<uint32_t>(m_now ? m_now() : 0);
            Save();
        }
        // Comes last because closing emits finished, whose handler empties m_directory; counted
        // and saved afterwards, the call would be lost. m_dialling is false by now, so done really
        // closes this time.
        done(result);
        return counted;
    }
    if (!counted) return false;
    // The call is counted on disk at once, other edits with it.
    DialEntry& e = m_directory.entries[static_cast<std::size_t>(row)];
    ++e.calls;
    e.lastCall = static_cast<uint32_t>(m_now ? m_now() : 0);
    // Set before the save, which clears it; the other way round a saved list would still count as
    // changed.
    m_directory.changed = true;
    Save();
    Refill();
    return true;
}

void DialDirectoryDialog::done(int result) {
    // accept and reject both end here. During a dial the result is kept in m_doneAfterDial, and
    // DialRow calls done again with it once the dial has returned.
    if (m_dialling) {
        // Exit or the window's close: the dial ends first, then the window.
        m_doneAfterDial = result;
        if (cancelDial) cancelDial();
        return;
    }
    QDialog::done(result);
}

void DialDirectoryDialog::keyPressEvent(QKeyEvent* event) {
    if (m_dialling) {
        // Esc ends the dial; the window stays. Other keys wait with the list.
        if (event->key() == Qt::Key_Escape && cancelDial) cancelDial();
        // Keeps the key from QDialog, which would take Esc as a wish to close the window.
        event->accept();
        return;
    }
    // The focus test leaves Delete in the file field to its text.
    if (event->key() == Qt::Key_Delete && m_list->hasFocus()) {
        RemoveRow(m_list->currentRow());
        return;
    }
    QDialog::keyPressEvent(event);
}

void RunDialDirectory(QWidget* parent, Session& session, SessionAutoConnect& runner) {
    DialDirectoryDialog dialog(
        parent, session.config().dialDirFile, session.ui(), [&runner](const std::string& n) { return runner.Dial(n); },
        [] { return std::time(nullptr); });
    dialog.cancelDial = [&runner] { runner.GiveUp(); };
    // The dial's progress window belongs to the dial directory meanwhile, so
    // that the modal window does not block its Esc and close.
    auto* progress = dynamic_cast<ConnectMessageWindow*>(&runner.progress());
    // The runner may report to some other ConnectProgress; the cast then gives null and the window
    // steps are skipped.
    QWidget* owner = progress ? progress->parentWidget() : nullptr;
    // The flags are passed again because setParent without them would turn the window into a plain
    // child drawn inside the dialog.
    if (progress) progress->setParent(&dialog, progress->windowFlags());
    dialog.exec();
    // Must happen before dialog goes out of scope: a widget deletes its children, and the runner
    // still refers to this window.
    if (progress) progress->setParent(owner, progress->windowFlags());
}

}  // namespace lv
