// The main window: parts, menus, commands, status texts and closing.
#include "shell/ui/MainWindow.h"

#include "autoconnect/ui/ConnectWindows.h"
#include "comm/ui/SshDialogs.h"

#include "config/ConfigRecord.h"
#include "config/ui/DialogSupport.h"
#include "display/FontSets.h"
#include "display/ui/IndicatorBar.h"
#include "display/ui/StatusBar.h"
#include "display/ui/ToolBar.h"
#include "display/ui/TerminalFonts.h"
#include "display/ui/SelectionController.h"
#include "display/ui/TerminalView.h"
#include "shell/ui/AboutDialog.h"
#include "shell/ui/ConnectingWindow.h"
#include "shell/ui/HelpWindow.h"
#include "shell/ui/SessionRegistryLink.h"
#include "shell/ui/KeyboardWiring.h"
#include "config/HostHistory.h"
#include "shell/MenuCommands.h"
#include "shell/StatusTexts.h"
#include "shell/ui/SetupCommands.h"
#include "script/SessionScript.h"
#include "session/SessionPrinting.h"
#include "session/SessionPrintLink.h"
#include "shell/ui/TransferWiring.h"
#include "terminal/Terminal.h"
#include "transfer/ui/TransferWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDateTime>
#include <QElapsedTimer>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QSettings>
#include <QShortcut>
#include <QTimer>

#include <unistd.h>

namespace lv {

namespace {

// Runs the main window: it creates the session and the view, builds bars, menus and shortcuts
// around them, and answers the session's requests for messages, status texts and repaints.
// Creation, the first resize and shut-down are each driven by a runner that calls back into this
// window's step methods. User actions reach Command, which applies the wait and limited setup
// checks, then tries registered handlers before the window's own groups. The session holds the
// configuration record that menus and status items are refreshed from. Closing is put off until
// waits have unwound, and m_shutDown keeps the shut-down from running twice.
QMessageBox::Icon ToBoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}

// The user's own preferences, beside the configuration files.
QSettings UserSettings() { return QSettings(QSettings::IniFormat, QSettings::UserScope, "Lanvista", "kovax"); }

// How soon a close that waits for a wait to unwind looks again.
constexpr int kCloseRetryMs = 20;

// Compares the names as text apart from case, so "A.LOG" equals "a.log", while "./a.log" and
// "a.log" count as different.
bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive) == 0;
}

// The extension is also the suffix the dialog adds to a name typed without one.
struct FileDescription {
    const char* filter;
    const char* extension;
};
FileDescription DescriptionOf(FileKind kind) {
    switch (kind) {
    case FileKind::Configuration: return {"Initial File  (*.ini)", "ini"};
    case FileKind::Capture: return {"Capture File  (*.log)", "log"};
    case FileKind::Script: return {"Script  File  (*.scp)", "scp"};
    }
    return {"", ""};
}

}  // namespace

MainWindow::MainWindow(const CommandLineOptions& options, QWidget* parent) : QMainWindow(parent), m_options(options) {
    setWindowTitle("Lanvista");
    setObjectName("Lanvista");
    // The default is worked out from the current directory, so it depends on where the program was
    // started.
    if (m_options.configPath.empty()) m_options.configPath = DefaultConfigPath(PathBytes(QDir::currentPath()));
    m_created = RunWindowCreation(*this);
    // A failed creation leaves the bars, menus and controllers unbuilt. main then exits, and the
    // event handlers test m_created before they touch these parts.
    if (!m_created) return;
    BuildBars();
    BuildSelection();
    BuildConfigDialogs();
    BuildMenus();
    BuildAccelerators();
    // Needs the indicator bar and the selection, so it follows BuildBars and BuildSelection.
    // Likewise the session link below needs the Window menu, and the script host needs
    // BuildTransfersAndScripts.
    m_keys->Attach(*this, this, m_indicatorBar, m_selection);
    BuildTransfersAndScripts();
    m_sessionLink->Attach(*this, m_windowMenu);
    m_script->host().bringSessionToFront = [link = m_sessionLink](int index) { return link->BringToFront(index); };
    // Started last, since the tick steps reach into the view and the status bar.
    m_session->StartTimer();
}

void MainWindow::BuildTransfersAndScripts() {
    m_transfers = std::make_unique<TransferWiring>(*m_session, *static_cast<MessageSink*>(this),
                                                   *static_cast<WindowCommands*>(this), this);
    m_script = std::make_unique<SessionScript>(*m_session);
    // Automatic connection at start-up and "&Phone..." dial through one runner.
    m_autoConnect = InstallAutoConnectWindow(*m_session, this);
    // WAIT and ECHO hide the caret meanwhile.
    m_script->host().showCaret = [this, before = std::make_shared<CaretShape>(CaretShape::Underline)](bool on) {
        // Hiding saves the current shape in storage shared by copies of this handler. Showing
        // restores it only while the caret is still hidden, so a shape set in the meantime is
        // kept.
        if (!on) {
            *before = m_view->caretShape();
            m_view->SetCaretShape(CaretShape::Hidden);
        } else if (m_view->caretShape() == CaretShape::Hidden) {
            m_view->SetCaretShape(*before);
        }
        m_view->ShowChanges();
    };
    // SEND and RECEIVE show their windows; REXEC's answer goes to the screen
    // through the session's headless driver.
    m_script->host().startTransfer = [this](ScriptTransfer kind, const std::string& argument) {
        if (kind == ScriptTransfer::RemoteCommand) return m_script->transfers().Start(kind, argument);
        // The callback reports the end of the transfer to the script, which may be waiting for it.
        return m_transfers->StartScriptTransfer(kind == ScriptTransfer::Send, argument,
                                                [this] { m_script->TransferEnded(); });
    };
}

MainWindow::~MainWindow() {
    // After a normal close m_shutDown is already set. This covers a window destroyed without
    // having been closed.
    if (m_created && !m_shutDown) {
        m_shutDown = true;
        RunShutdown(*this);
    }
    // The view paints the session's terminal and the session calls back into
    // this window: both are let go before the members they use.
    delete m_selection;
    m_selection = nullptr;
    delete m_view;
    m_view = nullptr;
    if (m_session) m_session->SetUi(nullptr);
}

// ---- Parts, in the order of window creation ----

bool MainWindow::NewConfigRecord() {
    m_session = std::make_unique<Session>();
    // The session gets its user interface before the start options and the configuration, so that
    // later steps can already report through this window.
    m_session->SetUi(this);
    SessionStartOptions start;
    start.configPath = m_options.configPath;
    start.limitedSetup = m_options.limitedSetup;
    start.scriptPath = m_options.scriptPath;
    start.replayPath = m_options.replayPath;
    m_session->SetStartOptions(start);
    m_session->data().echoWhileWaiting = m_options.echoWhileWaiting;
    return true;
}

void MainWindow::ReadConfiguration() { ReadConfigurationFile(m_session->configPath()); }

// Serves both start-up and the Load command. The wait cursor is pushed and popped once each,
// because Qt keeps override cursors on a stack.
void MainWindow::ReadConfigurationFile(const std::string& path) {
    // Looked up before loading and just during start-up, so loading a missing file later does not
    // count as a first start.
    if (m_startupPending) m_firstStart = !QFileInfo::exists(ShownPath(path));
    QApplication::setOverrideCursor(Qt::WaitCursor);
    m_session->LoadConfiguration(path);
    QApplication::restoreOverrideCursor();
}

bool MainWindow::CreateFontTable() {
    m_fonts = std::make_unique<TerminalFonts>();
    return true;
}

void MainWindow::SetScreenGeometry() {}  // the terminal takes its geometry from the record when it starts

// Needs the configuration record and the font table: the terminal takes its size from the one, and
// the view keeps using the other. False reports that the terminal could not start, and no view is
// made then.
bool MainWindow::AllocScreen() {
    // The session's terminal takes its geometry from the record just read.
    if (!m_session->StartTerminal()) return false;
    m_view = new TerminalView(terminal(), *m_fonts, *static_cast<MessageSink*>(this), this);
    setCentralWidget(m_view);
    m_session->SetTickStep(TickStep::ScreenSize, [this] { m_view->CheckScreenSize(); });
    // Item 6 is the time of day, refreshed on the session's clock step.
    m_session->SetTickStep(TickStep::Clock, [this] { RefreshStatusItem(6); });
    return true;
}

bool MainWindow::CreateKeyboardMap() {
    m_keys = std::make_unique<KeyboardWiring>(*m_session, *m_view, *static_cast<MessageSink*>(this));
    m_keys->LoadAtStartup();
    return true;
}

void MainWindow::FreeKeyboardMap() { m_keys.reset(); }

// Waits can nest, so a depth is counted and passed on to the keyboard, which drops keys while its
// own count is above zero.
void MainWindow::WaitBegins() {
    ++m_waitDepth;
    if (m_keys) m_keys->WaitBegins();
    // The window is closing: a wait that begins now ends at once.
    if (m_closeAfterWait) m_session->EscapePressed();
}
void MainWindow::WaitEnds() {
    // Stops at zero, so an unmatched end cannot make the next wait look finished.
    m_waitDepth = m_waitDepth > 0 ? m_waitDepth - 1 : 0;
    if (m_keys) m_keys->WaitEnds();
}

// True during a counted wait, while a script is running, or while the session is displaying data.
// Command and closeEvent both refuse to do their normal work then.
bool MainWindow::InsideWait() const {
    return m_waitDepth > 0 || (m_script && m_script->interpreter().running()) || m_session->data().displaying();
}

// Asks the script and any wait to stop, but does not wait for them here: they can unwind only
// after this call has returned. CloseAfterWait looks again 20 ms later and repeats the request if
// something is still running.
void MainWindow::EndWaitsForClose() {
    m_closeAfterWait = true;
    if (m_script) m_script->Stop();
    if (m_waitDepth > 0) m_session->EscapePressed();
    // Looks again once the waits have unwound (a few passes of the loop).
    QTimer::singleShot(kCloseRetryMs, this, &MainWindow::CloseAfterWait);
}

void MainWindow::CloseAfterWait() {
    // Does nothing if the close was already carried out by another route.
    if (!m_closeAfterWait || m_shutDown) return;
    if (InsideWait()) {
        EndWaitsForClose();
        return;
    }
    // Cleared before close(), because the user may still cancel there. Left set, it would make
    // WaitBegins end every later wait at once.
    m_closeAfterWait = false;
    close();
}

bool MainWindow::StartPrinting() {
    m_session->printer().askRetry = [this](const std::string& title, const std::string& text) {
        // Any answer but Retry, closing the box included, counts as giving up.
        return Ask(QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Warning,
                   QMessageBox::Retry | QMessageBox::Cancel) == QMessageBox::Retry;
    };
    m_session->printing().Start();
    return true;
}
void MainWindow::StopPrinting() {
    if (m_session) m_session->printing().Stop();
}
void MainWindow::ClosePrintPort() {
    if (m_session) m_session->printing().ClosePrintPort();
}

void MainWindow::FreeConfigRecord() {
    // Just stops the timer. The session and its record live on, as the destructor still uses the
    // session.
    if (m_session) m_session->StopTimer();
}
void MainWindow::FreeFontTable() {}  // fonts go with the view they serve
void MainWindow::FreeScreen() {
    if (m_session) terminal().FreeSavedScreens();
}

// The session registry and this window's local socket.
bool MainWindow::OpenSharedBlocks() {
    m_sessionLink = new SessionRegistryLink(*m_session, *this);
    return m_sessionLink->Open();
}
void MainWindow::CloseSharedBlocks() {
    if (m_sessionLink) m_sessionLink->Close();
}

// ---- The first size notification ----

void MainWindow::RegisterSession() {
    if (m_sessionLink) m_sessionLink->Register();
}
void MainWindow::ClearSavedScreens() { terminal().ClearSavedScreens(); }

void MainWindow::RebuildHostHistory() {
    // There is no File menu to fill until BuildMenus has run.
    if (!m_fileMenu) return;
    QList<QAction*> items = m_fileMenu->actions();
    // The first kFixedFileMenuItems entries belong to the menu's definition; what follows is
    // history. The loop walks a copy of the list, so removing an action does not shift the
    // indexes.
    for (int i = kFixedFileMenuItems; i < items.size(); ++i) {
        m_fileMenu->removeAction(items[i]);
        delete items[i];
    }
    // The map still points to the actions just deleted, so their entries must go before new ones
    // are added.
    for (auto it = m_actions.begin(); it != m_actions.end();)
        it = it->first >= cmd::HostHistoryFirst && it->first <= cmd::HostHistoryLast ? m_actions.erase(it) : ++it;
    std::vector<std::string> hosts = HostHistoryEntries(m_session->config());
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        // Commands are numbered by position: the third host gets HostHistoryFirst + 2, and
        // OwnCommand subtracts the base again to find it.
        int command = cmd::HostHistoryFirst + static_cast<int>(i);
        QAction* a = m_fileMenu->addAction(QString::fromStdString(hosts[i]));
        connect(a, &QAction::triggered, this, [this, command] { Command(command); });
        m_actions[command] = a;
    }
}

void MainWindow::RememberAppliedSettings() { m_view->RememberAppliedSettings(); }

// Used at start-up and after Load and Default. It passes the record to the session, then brings
// the printer item, the capture menu and the menu states up to date.
void MainWindow::ApplyConfiguration() {
    // A first start goes on line only once the user has said where to.
    const bool askFirst = m_firstStart && !m_session->limitedSetup();
    // Cleared at once, so that a later Load or Default does not ask for the first connection
    // again.
    m_firstStart = false;
    if (askFirst) m_session->config().online = 0;
    // No port is opened before the user picks one.
    m_session->ApplyConfiguration(askFirst ? Session::ChannelStart::Later : Session::ChannelStart::Now);
    RefreshStatusItem(3);
    RefreshCaptureMenu();
    RefreshMenuStates();
    // Opens the dialog from the event loop, not from inside the resize event that runs the
    // start-up steps.
    if (askFirst) QTimer::singleShot(0, this, &MainWindow::AskForFirstConnection);
}

// May run more than once: while the splash is up it hooks itself to the splash's destruction and
// returns. It also checks for a shut-down, since the window may have closed in between.
void MainWindow::AskForFirstConnection() {
    if (m_shutDown) return;
    if (m_about && m_about->splash()) {
        // After the splash, which would stand above the dialog.
        connect(m_about, &QObject::destroyed, this, &MainWindow::AskForFirstConnection, Qt::QueuedConnection);
        return;
    }
    if (!RunConfigDialog(cmd::Communication)) {
        m_session->ApplyCommSettings();  // cancelled: the configured channel, off line
        RefreshMenuStates();
        return;
    }
    ConfigRecord& c = m_session->config();
    // Must be set before ApplyCommSettings, which works from the record; ApplyConfiguration had
    // put it to 0.
    c.online = 1;
    m_session->ApplyCommSettings();
    if (IsNetworkMedium(c.medium)) m_session->AddHostToHistory(FieldText(c.tcpHost));
    Changed();
    RefreshMenuStates();
    RefreshStatusItem(2);
}

bool MainWindow::ReplayWanted() { return m_session->medium() == kSerial && m_session->replayPending(); }

void MainWindow::ReplayAndForget() {
    m_session->ShowReplayOnce();
    m_view->ShowChanges();
}

bool MainWindow::AutoConnectWanted() {
    const ConfigRecord& c = m_session->config();
    bool portOpen = m_session->channel().port().IsOpen();
    // Besides an open port, online and autoConnect must both be set. A serial medium then
    // qualifies by itself, while any other medium also needs the connect device kAutoScan.
    return portOpen && c.online && c.autoConnect && (c.medium == kSerial || c.connectDevice == kAutoScan);
}

bool MainWindow::RunAutoConnect() { return m_session->AutoConnectThenRunScript(); }

// The step runs before this returns if the window is visible, and later from the event loop if
// not, so a caller cannot count on it being done.
void MainWindow::WhenShown(std::function<void()> step) {
    // The first size notification comes from show() before the window is
    // mapped; the step runs from the event loop, after the map request.
    if (isVisible()) return step();
    QMetaObject::invokeMethod(this, std::move(step), Qt::QueuedConnection);
}

void MainWindow::EndProgramAtOnce() {
    // Skips the question about saving. The close is queued so that the caller can return first,
    // and closeEvent still waits for a running wait.
    m_closingWithoutQuestion = true;
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
}

void MainWindow::FocusMainWindow() { m_view->setFocus(); }

// ---- Shut-down ----

void MainWindow::CloseCapture() {
    if (m_session->capture().IsOpen()) m_session->CloseCaptureFile();
}
void MainWindow::CloseChannel() { m_session->CloseChannel(m_session->medium()); }
void MainWindow::UnregisterSession() {
    if (m_sessionLink) m_sessionLink->Unregister();
}
void MainWindow::StopTimer() { m_session->StopTimer(); }
// Posted rather than carried out directly, so the shut-down steps under way finish before the
// event loop ends.
void MainWindow::Quit() { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); }

// ---- Messages ----

QMessageBox::StandardButton MainWindow::Ask(const QString& title, const QString& text, QMessageBox::Icon icon,
                                            QMessageBox::StandardButtons buttons) {
    // A hook, when set, answers in place of the box, so no modal loop is entered.
    if (askHook) return askHook(title, text, icon, buttons);
    QMessageBox box(icon, title, text, buttons, this);
    WidenForTitle(box);  // "Transfer Infomation" in full, not cut by the frame
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void MainWindow::ShowStringMessage(MessageId id) {
    const char* text = StringTableText(id);
    // An id without a text is shown as its number, so the message is never blank.
    Ask("Message", text ? text : QString::number(static_cast<int>(id)), QMessageBox::Critical, QMessageBox::Ok);
}

void MainWindow::ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    Ask(QString::fromStdString(title), QString::fromStdString(text), ToBoxIcon(icon), QMessageBox::Ok);
}

bool MainWindow::AskYesNo(const std::string& title, const std::string& text) {
    return Ask(QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Question,
               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

// Does not go through Ask, because that offers no way to set the default button. Anything but an
// explicit Yes is a refusal.
bool MainWindow::TrustHostKey(const std::string& host, const std::string& fingerprint) {
    const QString text = HostKeyQuestion(host, fingerprint);
    if (askHook)
        return askHook("Confirmation", text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No) ==
               QMessageBox::Yes;
    // A stray Enter must not trust a key.
    QMessageBox box(QMessageBox::Question, QStringLiteral("Confirmation"), text, QMessageBox::Yes | QMessageBox::No,
                    this);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

bool MainWindow::AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) {
    if (secretHook) return secretHook(title, prompt, echo, answer);
    return AskLoginSecret(this, title, prompt, echo, answer);
}

bool MainWindow::HasKeyboardFocus() const {
    // A dialog of this window counts as this window; right after a dialog
    // closes no window is active yet, and the program still has the focus.
    QWidget* active = QApplication::activeWindow();
    if (!active) return QGuiApplication::applicationState() == Qt::ApplicationActive;
    // Walks up the parents, so a dialog opened from another dialog of this window counts too.
    for (QWidget* w = active; w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

void MainWindow::ShowConnectingWindow(const std::string& text) {
    // Made on first use and then kept: closing just hides it, and the next text reuses it.
    if (!m_connecting) m_connecting = new ConnectingWindow(this);
    m_connecting->ShowText(QString::fromStdString(text));
}

void MainWindow::CloseConnectingWindow() {
    if (m_connecting) m_connecting->hide();
}

ConnectingWindow* MainWindow::connectingWindow() const {
    // A hidden window is reported as none, so the pointer tells whether a connection notice is on
    // screen.
    return m_connecting && m_connecting->isVisible() ? m_connecting : nullptr;
}

void MainWindow::BatchDisplayed() {
    m_view->ShowChanges();
    // Items 0 and 1 are insert mode and cursor position, which received data can change.
    RefreshStatusItem(0);
    RefreshStatusItem(1);
}

void MainWindow::OnlineStateChanged() {
    RefreshMenuStates();
    // The bar is tested because the state may change during creation, before BuildBars has run.
    if (m_indicatorBar) m_indicatorBar->SetIndicator(IndicatorBar::kConnected, m_session->config().online ? 1 : 0);
}

void MainWindow::KeepAlive() {
    // Called every few bytes of a long batch: pump the window once a frame,
    // so a long replay is seen moving without paying for a pump per call.
    if (m_sincePump.isValid() && m_sincePump.elapsed() < 16) return;
    // Restarted before the events are processed, so a call made from within them less than 16 ms
    // later returns at once.
    m_sincePump.restart();
    m_view->ShowChanges();
    // User input stays queued, so no key or click is handled in the middle of a batch. Timers and
    // sockets still run, so code called from here must stand being re-entered.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void MainWindow::EndProgram() { EndProgramAtOnce(); }

// ---- From the terminal ----

void MainWindow::ScreenGeometryChanged() { m_view->ApplyDisplaySettings(); }

void MainWindow::ApplyDisplaySettings() {
    if (m_view) m_view->ApplyDisplaySettings();
}

// Writes the file but leaves the saved mark untouched; CommandSave is the one that sets it.
void MainWindow::SaveConfiguration() { WriteConfigFile(m_session->config(), m_session->configPath(), *this); }

void MainWindow::ServerSessionShown(int n) {
    if (m_sessionLink) m_sessionLink->ShowServerSession(n);
}

void MainWindow::ServerSessionsEnded() {
    if (m_sessionLink) m_sessionLink->EndServerSessions();
}
void MainWindow::RingBell(BellReason) { QApplication::beep(); }

// ---- Bars and dialogs ----

void MainWindow::BuildBars() {
    // The view must exist by now, as the bars are its children and SetBars hands them over for
    // placing.
    m_toolBar = new ToolBar(m_view);
    m_indicatorBar = new IndicatorBar(m_view);
    m_statusBar = new StatusBar(m_view, m_view->painter().largeScreen());
    m_view->screenSizeChanged = [this](bool large) { m_statusBar->SetStatusFont(large); };
    m_view->SetBars(m_toolBar, m_indicatorBar, m_statusBar);
    connect(m_toolBar, &ToolBar::commandTriggered, this, &MainWindow::Command);
    // Status texts reach the bar through this signal, so RefreshStatusItem needs no pointer to it.
    connect(this, &MainWindow::statusTextChanged, m_statusBar, &StatusBar::SetStatusText);
}

void MainWindow::BuildSelection() {
    m_selection = new SelectionController(terminal(), QApplication::clipboard(), *this, this);
    m_selection->AttachView(m_view);
    // Pasted text is typed: Thai code, input check, echo, macro recording, key click.
    m_selection->SetTypeChar([this](uint8_t c, uint32_t keyData) {
        // The keyboard can already be gone during shut-down, after FreeKeyboardMap.
        if (!m_keys) return;
        // A paste ends the selection before it types: the screen it held shows again.
        if (!m_selection->SelectionModeOn()) m_keys->HoldForSelection(false);
        m_keys->keyboard().TypeChar(c, keyData);
    });
    // The painter asks by stored line, not by screen row, and gets the range of columns to
    // highlight as a pair.
    m_view->painter().highlight = [this](int ringLine) {
        ColumnRange r = m_selection->HighlightColumns(ringLine);
        return std::make_pair(r.first, r.end);
    };
    m_view->geometryChanged = [this] {
        // Tested because the destructor deletes the selection before the view, and this handler
        // belongs to the view.
        if (m_selection) m_selection->WindowResized();
        // Lets the session pass on the new size after the selection has dealt with it.
        m_session->ReportWindowSize();
    };
    // Takes every number from Copy to BlockSelect, so a command inserted between them would go to
    // the selection as well.
    for (int command = cmd::Copy; command <= cmd::BlockSelect; ++command)
        AddCommand(command, [this](int c) {
            m_selection->RunCommand(c);
            return false;
        });
    connect(m_selection, &SelectionController::selLampChanged, this,
            [this](bool on) { m_indicatorBar->SetIndicator(IndicatorBar::kSelecting, on ? 1 : 0); });
    connect(m_selection, &SelectionController::uiStateChanged, this, &MainWindow::RefreshMenuStates);
    connect(m_selection, &SelectionController::cursorMoved, this, [this] { RefreshStatusItem(1); });
    // The screen waits while a selection is being made; the line goes on.
    connect(m_selection, &SelectionController::selectionModeChanged, this,
            [this](bool on) { m_session->SetDisplayHold(on); });
}

void MainWindow::BuildConfigDialogs() {
    // One context serves all configuration dialogs; RunConfigDialog fills in what can change
    // between them.
    m_dialogContext = std::make_unique<ConfigCommandContext>();
    m_dialogContext->messages = this;
    m_dialogContext->display.messages = this;
}

bool MainWindow::RunConfigDialog(int command) {
    if (configDialogHook) return configDialogHook(command);
    // Set afresh for each dialog, because Load and Save As change the path.
    m_dialogContext->limitedSetup = m_session->limitedSetup();
    m_dialogContext->display.configPath = m_session->configPath();
    // True just for a changed record; callers treat everything else as cancelled and apply
    // nothing.
    return RunConfigDialogCommand(command, this, m_session->config(), *m_dialogContext) == ConfigCommandResult::Changed;
}

// ---- Menus ----

void MainWindow::BuildMenus() {
    QMenuBar* bar = menuBar();
    // Builds the menus from the definition table. target is the menu or its open submenu, and
    // SubMenuEnd returns to the menu itself, so submenus go one level deep.
    for (const MenuDefinition& menuDef : MenuBar()) {
        QMenu* menu = new QMenu(menuDef.title, bar);
        QMenu* target = menu;
        for (const MenuEntry& e : menuDef.entries) {
            switch (e.kind) {
            case MenuEntryKind::Separator: target->addSeparator(); break;
            case MenuEntryKind::SubMenuBegin: target = menu->addMenu(e.text); break;
            case MenuEntryKind::SubMenuEnd: target = menu; break;
            case MenuEntryKind::Item: {
                QAction* a = target->addAction(e.text);
                // Copied so that the lambda holds the number itself and not a reference into the
                // loop.
                int command = e.command;
                connect(a, &QAction::triggered, this, [this, command] { Command(command); });
                m_actions[command] = a;
                break;
            }
            }
        }
        connect(menu, &QMenu::aboutToShow, this, &MainWindow::RefreshMenuStates);
        if (menuDef.atRightEnd) {
            // The help menu sits at the right end of the bar.
            auto* right = new QMenuBar(bar);
            right->addMenu(menu);
            bar->setCornerWidget(right, Qt::TopRightCorner);
        } else {
            bar->addMenu(menu);
        }
        // The menus are recognised by their exact titles. Changing a title in the table means
        // changing it here too: the history needs the File menu, the context menu the Edit menu,
        // and the session link the Window menu.
        if (QString(menuDef.title) == "&File") m_fileMenu = menu;
        if (QString(menuDef.title) == "&Edit") m_editMenu = menu;
        if (QString(menuDef.title) == "&Window") m_windowMenu = menu;
    }
    // Each of these commands must have an item in the table. For a missing one the map would
    // create a null pointer, which is then used.
    for (int c : {cmd::Capture, cmd::Select, cmd::BlockSelect, cmd::AutoConnect, cmd::AutoDisconnect, cmd::Local})
        m_actions[c]->setCheckable(true);
    m_view->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_view, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { m_editMenu->popup(m_view->mapToGlobal(at)); });
    RefreshMenuStates();
}

void MainWindow::BuildAccelerators() {
    for (const Accelerator& a : Accelerators()) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(a.keys)), this);
        // Window context lets a shortcut fire wherever the focus is in this window, but not in a
        // separate one.
        shortcut->setContext(Qt::WindowShortcut);
        int command = a.command;
        connect(shortcut, &QShortcut::activated, this, [this, command] { Command(command); });
    }
    // Text size by hand, kept for this user (not in the configuration file).
    m_view->SetZoom(UserSettings().value("display/zoom", 0).toInt());
    // Both "=" and "+" enlarge, as they share a key on many layouts. A step of 0 stands for the
    // reset, not for no change.
    const std::pair<const char*, int> zooms[] = {{"Ctrl+=", 1}, {"Ctrl++", 1}, {"Ctrl+-", -1}, {"Ctrl+0", 0}};
    for (auto [keys, step] : zooms) {
        auto* shortcut = new QShortcut(QKeySequence(QString::fromLatin1(keys)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, step = step] {
            m_view->SetZoom(step == 0 ? 0 : m_view->zoom() + step);
            // Saves what the view reports after the change rather than the value that was
            // requested.
            UserSettings().setValue("display/zoom", m_view->zoom());
        });
    }
}

QAction* MainWindow::ActionOf(int command) const {
    auto it = m_actions.find(command);
    // Null for a command without a menu item, so callers test the result.
    return it == m_actions.end() ? nullptr : it->second;
}

void MainWindow::RefreshMenuStates() {
    const ConfigRecord& c = m_session->config();
    MenuStateInputs in;
    // A transfer counts as running if either the session or the FTP side says so.
    in.transferRunning = m_session->data().transferState == kTransferRunning || TransferWiring::FtpTransferRunning();
    in.clipboardHasText = QApplication::clipboard() && !QApplication::clipboard()->text().isEmpty();
    in.online = c.online;
    in.autoConnect = c.autoConnect;
    in.autoDisconnect = c.autoDisconnect;
    in.localMode = c.localMode;
    in.captureOn = c.captureOn;
    // The selection's own answers replace the plain clipboard test above. Before it exists, the
    // selection inputs keep their defaults.
    if (m_selection) {
        SelectionUiState ui = m_selection->UiState();
        in.selectionMode = m_selection->SelectionModeOn();
        in.blockSelection = ui.blockSelectChecked;
        in.hasSelection = ui.copyEnabled;
        in.clipboardHasText = m_selection->ClipboardHasText();
    }
    for (auto& [command, action] : m_actions) {
        // Host entries are left enabled as they are; their numbers start at HostHistoryFirst and
        // lie outside the fixed table.
        if (command >= cmd::HostHistoryFirst) continue;
        MenuItemState s = StateOfMenuItem(command, in);
        action->setEnabled(s.enabled);
        // setChecked does not emit triggered, so refreshing a check mark cannot run the command.
        if (action->isCheckable()) action->setChecked(s.checked);
    }
}

void MainWindow::RefreshCaptureMenu() {
    const ConfigRecord& c = m_session->config();
    // Sets the mark from the record: clicking the item has already flipped it, also when the
    // capture file then failed to open.
    if (QAction* a = ActionOf(cmd::Capture)) a->setChecked(c.captureOn);
    if (QAction* a = ActionOf(cmd::ChangeLogFile))
        a->setText(QString::fromStdString(ChangeLogFileText(FieldText(c.captureFile))));
    RefreshStatusItem(4);
}

// ---- Status texts ----

QString MainWindow::StatusText(int item) const {
    const ConfigRecord& c = m_session->config();
    const ScreenBuffer& s = m_session->terminal().screen();
    QDateTime now = QDateTime::currentDateTime();
    // Date and time come from one reading of the clock, so they agree even at midnight.
    LocalTime t{now.date().year(), now.date().month(),  now.date().day(),
                now.time().hour(), now.time().minute(), now.time().second()};
    std::string text;
    switch (item) {
    case 0: text = StatusInsertText(s.insertMode); break;
    case 1: text = StatusCursorText(s.caretCol, s.hScroll, s.cursorRow, s.statusLineActive, s.statusCaretCol); break;
    case 2: text = StatusLineText(c); break;
    case 3: text = StatusPrinterText(c.printMode); break;
    case 4: text = StatusLogText(c.captureOn); break;
    case 5: text = StatusDateText(t); break;
    case 6: text = StatusTimeText(t); break;
    // An unknown item gives an empty text.
    default: break;
    }
    return QString::fromStdString(text);
}

void MainWindow::RefreshStatusItem(int item) {
    // Requests can arrive before the session or the view exists; they are dropped.
    if (!m_session || !m_view) return;
    // A negative number stands for every item and calls this method once for each.
    if (item < 0) {
        for (int i = 0; i < kStatusItemCount; ++i) RefreshStatusItem(i);
        return;
    }
    emit statusTextChanged(item, StatusText(item));
}

// ---- Commands ----

void MainWindow::Command(int command) {
    // No command runs inside a wait; closing ends the wait first.
    if (InsideWait()) {
        // Other commands are dropped without a message. The close leads to closeEvent, which ends
        // the wait and tries again.
        if (command == cmd::Exit) close();
        // Close All reaches this window too, as a close.
        if (command == cmd::CloseAll && !RunControllerCommand(command)) close();
        return;
    }
    if (const char* refusal = m_session->limitedSetup() ? LimitedSetupRefusal(command) : nullptr) {
        // Refused before any handler is looked up, so registered commands are covered as well as
        // the window's own.
        Ask("Error Message", refusal, QMessageBox::Warning, QMessageBox::Ok);
        return;
    }
    // Registered handlers come first; OwnCommand sees just the numbers nobody has registered.
    if (!RunControllerCommand(command)) OwnCommand(command);
    // The line's status may have changed with any command of the Session menu.
    if (GroupOfCommand(command) == CommandGroup::Session) RefreshStatusItem(2);
    // Run after each finished command, so handlers need not refresh the menus themselves.
    RefreshMenuStates();
}

bool MainWindow::RunControllerCommand(int command) {
    auto it = m_commands.find(command);
    if (it == m_commands.end()) return false;
    // The record is marked as changed if the handler reports success and the command is of a kind
    // that alters the configuration. The method's own result merely says that a handler exists.
    if (it->second(command) && CommandChangesConfig(command)) Changed();
    return true;
}

// Registering a number again replaces its earlier handler.
void MainWindow::AddCommand(int command, Handler handler) { m_commands[command] = std::move(handler); }

void MainWindow::RunCommand(int command) { Command(command); }

void MainWindow::OwnCommand(int command) {
    switch (GroupOfCommand(command)) {
    case CommandGroup::File: FileCommand(command); break;
    case CommandGroup::Configure: ConfigureCommand(command); break;
    case CommandGroup::Session: SessionCommand(command); break;
    case CommandGroup::ScrollView: ScrollCommand(command); break;
    case CommandGroup::Help:
        if (command == cmd::About)
            ShowAbout(false);
        else if (command == cmd::Hotkey)
            OpenUserGuide(this, "keys.md");
        else
            ShowHelp();
        break;
    case CommandGroup::HostHistory:
        // The number becomes an index into the history again: HostHistoryFirst + 2 chooses the
        // third host.
        m_session->ChooseHistoryHost(command - cmd::HostHistoryFirst);
        Changed();
        break;
    default: break;  // a controller's command, or none
    }
}

void MainWindow::FileCommand(int command) {
    switch (command) {
    case cmd::Load: CommandLoad(); break;
    case cmd::Save: CommandSave(); break;
    case cmd::SaveAs: CommandSaveAs(); break;
    case cmd::Default: CommandDefault(); break;
    case cmd::Capture: CommandCapture(); break;
    case cmd::ChangeLogFile: CommandChangeLogFile(); break;
    case cmd::DisplayLogFile: CommandDisplayLogFile(); break;
    case cmd::Exit: close(); break;
    case cmd::RunScript: {
        // No script is started while a file transfer is running.
        if (m_session->data().transferState == kTransferRunning) break;
        QString name = ChooseFile(FileKind::Script, FileDialogMode::OpenExisting, "Run Script",
                                  ShownPath(m_session->scriptPath()));
        if (name.isEmpty()) break;
        m_session->RunScript(PathBytes(name));
        break;
    }
    default: break;
    }
}

// Returns an empty string when nothing was chosen. Save accepts a new name, OpenExisting demands a
// file that exists, and Open takes either but asks before accepting a new one.
QString MainWindow::ChooseFile(FileKind kind, FileDialogMode mode, const QString& title, const QString& start) {
    if (fileDialogHook) return fileDialogHook(kind, mode, title, start);
    FileDescription d = DescriptionOf(kind);
    // The current directory is put back after the dialog, because relative names elsewhere, such
    // as the key map's, depend on it.
    QString saved = QDir::currentPath();
    QFileDialog dialog(this, title, start, QString::fromLatin1(d.filter));
    dialog.setDefaultSuffix(d.extension);
    dialog.setAcceptMode(mode == FileDialogMode::Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(mode == FileDialogMode::OpenExisting ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    dialog.selectFile(start);
    QString chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                         ? dialog.selectedFiles().first()
                         : QString();
    QDir::setCurrent(saved);
    // A new name may be chosen where a file is opened; the dialog asks first.
    if (!chosen.isEmpty() && mode == FileDialogMode::Open && !QFileInfo::exists(chosen) &&
        Ask(title, chosen + "\nThis file does not exist.\nDo you want to create it?", QMessageBox::Question,
            QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return {};
    return chosen;
}

// False comes from Cancel alone and means that the caller must stop; No goes on without writing.
bool MainWindow::AskSaveBeforeLeaving() {
    if (m_session->configSaved()) return true;
    QString text = ShownPath(m_session->configPath()) + " is not saved, Save it ?...";
    QMessageBox::StandardButton answer =
        Ask("Confirmation", text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    if (answer == QMessageBox::Cancel) return false;
    if (answer == QMessageBox::Yes) CommandSave();
    return true;
}

void MainWindow::CommandLoad() {
    QString name =
        ChooseFile(FileKind::Configuration, FileDialogMode::Open, "Load", ShownPath(m_session->configPath()));
    // The name is chosen before the question about saving, so cancelling either one leaves the
    // present configuration in place.
    if (name.isEmpty()) return;
    if (!AskSaveBeforeLeaving()) return;  // the old name stays
    ReadConfigurationFile(PathBytes(name));
    RegisterSession();
    RebuildHostHistory();
    ApplyConfiguration();
    // Done last, so that nothing in the steps above leaves the freshly loaded file marked as
    // unsaved.
    m_session->MarkConfigurationSaved();
}

void MainWindow::CommandSave() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool written = WriteConfigFile(m_session->config(), m_session->configPath(), *this);
    QApplication::restoreOverrideCursor();
    // After a failed write the configuration stays marked as unsaved, so closing will ask again.
    if (written) m_session->MarkConfigurationSaved();
}

void MainWindow::CommandSaveAs() {
    QString name =
        ChooseFile(FileKind::Configuration, FileDialogMode::Save, "Save As", ShownPath(m_session->configPath()));
    if (name.isEmpty()) return;
    // Renamed first, because CommandSave writes to the session's current path.
    m_session->RenameConfiguration(PathBytes(name));
    CommandSave();
    RegisterSession();
}

void MainWindow::CommandDefault() {
    // Replaces the contents of the record but not its path, so a later Save writes the defaults to
    // the same file.
    SetConfigDefaults(m_session->config());
    RebuildHostHistory();
    ApplyConfiguration();
    Ask("Message", "Set Default configuration Complete...", QMessageBox::Information, QMessageBox::Ok);
    Changed();
}

void MainWindow::CommandCapture() {
    ConfigRecord& c = m_session->config();
    // The flag is switched first and taken back if the file cannot be opened, so it ends up
    // matching the real state.
    c.captureOn = !c.captureOn;
    if (!c.captureOn)
        m_session->CloseCaptureFile();
    else if (!m_session->OpenCaptureFile())
        c.captureOn = 0;
    RefreshCaptureMenu();
    Changed();
}

void MainWindow::CommandChangeLogFile() {
    ConfigRecord& c = m_session->config();
    std::string current = FieldText(c.captureFile);
    QString name = ChooseFile(FileKind::Capture, FileDialogMode::Open, "Capture File", ShownPath(current));
    // Choosing the current file again leaves a running capture undisturbed.
    if (!name.isEmpty() && !SameNameIgnoringCase(PathBytes(name), current)) {
        SetFieldText(c.captureFile, PathBytes(name));
        // A running capture moves to the new file: the old one is closed and the new one opened,
        // and capture goes off if that fails.
        if (c.captureOn) {
            m_session->CloseCaptureFile();
            if (!m_session->OpenCaptureFile()) c.captureOn = 0;
        }
        RefreshCaptureMenu();
    }
    Changed();  // also when cancelled
}

void MainWindow::CommandDisplayLogFile() {
    const ConfigRecord& c = m_session->config();
    std::string current = FieldText(c.captureFile);
    QString name = ChooseFile(FileKind::Capture, FileDialogMode::OpenExisting, "Show File", ShownPath(current));
    if (name.isEmpty()) return;
    // The log being written at this moment goes through the session's own routine for it; any
    // other file is replayed by name.
    if (c.captureOn && m_session->capture().IsOpen() && SameNameIgnoringCase(PathBytes(name), current))
        m_session->ShowCaptureFile();
    else
        m_session->ReplayFile(PathBytes(name));
    m_view->ShowChanges();
}

void MainWindow::ConfigureCommand(int command) {
    // These two dialogs stay shut during a transfer, which depends on the settings they change.
    if ((command == cmd::Communication || command == cmd::FileTransfer) &&
        m_session->data().transferState == kTransferRunning)
        return;
    // The dialog has already changed the record on return, so what follows just puts the new
    // values into effect.
    if (!RunConfigDialog(command)) return;  // cancelled
    ConfigRecord& c = m_session->config();
    switch (command) {
    case cmd::Communication:
        if (c.autoDisconnect) m_session->RestartDisconnectCount();
        // A host just chosen is meant to be connected to, also after a failed try.
        if (IsNetworkMedium(c.medium)) c.online = 1;
        // Comes after online is set, so that a network medium connects with the new settings.
        m_session->ApplyCommSettings();
        if (IsNetworkMedium(c.medium)) m_session->AddHostToHistory(FieldText(c.tcpHost));
        break;
    case cmd::Terminal:
    case cmd::Display: m_view->ApplyDisplaySettings(); break;
    case cmd::Printer: m_session->printing().ApplySettings(); break;
    case cmd::AutoDisconnectSetup: m_session->RestartDisconnectCount(); break;
    default: break;
    }
    Changed();
}

void MainWindow::SessionCommand(int command) {
    ConfigRecord& c = m_session->config();
    switch (command) {
    case cmd::Connection:
        m_session->CommandConnect();
        Changed();
        break;
    case cmd::Disconnection:
        // The record is marked as changed only if the session reports that it did disconnect.
        if (m_session->CommandDisconnect()) Changed();
        break;
    case cmd::AutoConnect:
        c.autoConnect = !c.autoConnect;
        m_session->UpdateOnlineState();
        Changed();
        break;
    case cmd::AutoDisconnect:
        c.autoDisconnect = !c.autoDisconnect;
        // Switching on starts a fresh count, so idle time from before does not count towards the
        // disconnection.
        if (c.autoDisconnect) m_session->RestartDisconnectCount();
        m_session->UpdateOnlineState();
        Changed();
        break;
    case cmd::Local:
        m_session->CommandToggleLocal();
        Changed();
        break;
    case cmd::ClearDisplay:
        m_session->CommandClearDisplay();
        m_view->ShowChanges();
        break;
    case cmd::ClearCommunication: m_session->CommandClearCommunication(); break;
    case cmd::ResetTerminal:
        terminal().ResetTerminal();
        // Terminal and printer each keep state of their own, so both are reset before the repaint.
        m_session->printer().ResetTerminal();
        m_view->ShowChanges();
        break;
    case cmd::Phone:
        // Dials through the runner that automatic connection uses too, made in
        // BuildTransfersAndScripts.
        RunDialDirectory(this, *m_session, *m_autoConnect);
        Changed();
        break;
    default: break;
    }
}

void MainWindow::ScrollCommand(int command) {
    switch (command) {
    case cmd::PageUp: m_view->OnVerticalScroll(ScrollCode::PageUp); break;
    case cmd::PageDown: m_view->OnVerticalScroll(ScrollCode::PageDown); break;
    case cmd::LineUp: m_view->OnVerticalScroll(ScrollCode::LineUp); break;
    case cmd::LineDown: m_view->OnVerticalScroll(ScrollCode::LineDown); break;
    // Horizontal scrolling uses the same codes as vertical: LineUp is one column to the left,
    // LineDown one to the right.
    case cmd::ColumnLeft: m_view->OnHorizontalScroll(ScrollCode::LineUp); break;
    case cmd::ColumnRight: m_view->OnHorizontalScroll(ScrollCode::LineDown); break;
    default: break;
    }
}

AboutDialog* MainWindow::aboutDialog() const { return m_about; }

void MainWindow::ShowAbout(bool splash) {
    // An About box or splash still open is closed first, so one is shown at a time.
    if (m_about) m_about->close();
    m_about = new AboutDialog(splash, this);
    m_about->setAttribute(Qt::WA_DeleteOnClose);
    if (splash) {
        // The splash stays above the main window, which is shown after it.
        m_about->setWindowFlag(Qt::WindowStaysOnTopHint);
        m_about->show();
        m_about->raise();
        // Raised again from the event loop, once the main window has been shown. The dialog is the
        // timer's context, so nothing runs if it is gone by then.
        QTimer::singleShot(0, m_about, [about = m_about] { about->raise(); });
    } else {
        // open() returns at once, so the session goes on while the box is up.
        m_about->open();
    }
}

void MainWindow::ShowHelp() { OpenUserGuide(this); }

// ---- Window events ----

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    // Resizes can arrive while the window is still being created, or after creation has failed.
    if (!m_created) return;
    if (m_startupPending) {
        // Cleared before the steps run, so a resize they cause takes the other branch and does not
        // start them again.
        m_startupPending = false;
        RunFirstSizeSteps(*this);
        RefreshStatusItem(-1);
    } else {
        m_view->ApplyDisplaySettings();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // The next host print connection belongs to the window the user works in.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && m_session) m_session->printLink().Claim();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // With nothing created there is nothing to shut down, and after a shut-down a further close is
    // simply accepted.
    if (!m_created || m_shutDown) {
        event->accept();
        return;
    }
    if (InsideWait()) {
        // The shut-down must not run inside the wait that is under way.
        event->ignore();
        // The close is refused for now and repeated by CloseAfterWait, which comes back through
        // this handler.
        EndWaitsForClose();
        return;
    }
    // The question is skipped when the program ends itself and in limited setup.
    if (!m_closingWithoutQuestion && !m_session->limitedSetup() && !AskSaveBeforeLeaving()) {
        event->ignore();
        return;
    }
    event->accept();
    // Set before the steps run, so a close arriving meanwhile is accepted at once and the
    // destructor does not repeat them.
    m_shutDown = true;
    RunShutdown(*this);
}

}  // namespace lv
