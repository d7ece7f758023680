// The main window of kovax: owns the session and shows it. Builds the parts
// in order, carries out the menu and accelerator commands, composes the
// status texts, and closes with the save question.
#pragma once

#include "shell/CommandLine.h"
#include "shell/Lifecycle.h"
#include "shell/MenuCommands.h"
#include "session/Session.h"
#include "shell/ui/WindowCommands.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

#include <functional>
#include <map>
#include <memory>

class QMenu;
class QAction;

namespace lv {

class Terminal;
class TerminalFonts;
class TerminalView;
class AboutDialog;
class ConnectingWindow;
class SessionScript;
class SessionAutoConnect;
class TransferWiring;
class IndicatorBar;
class StatusBar;
class ToolBar;
class SelectionController;
class KeyboardWiring;
class SessionRegistryLink;
struct ConfigCommandContext;

// The three file-dialog descriptions.
enum class FileKind { Configuration, Capture, Script };
enum class FileDialogMode { Open, OpenExisting, Save };

// The controllers (keyboard, transfers, the session registry, the selection)
// add their commands through WindowCommands; the window keeps its own (file,
// configuration, session, view, help) and runs every one through one gate.
class MainWindow final : public QMainWindow, private ShellParts, private SessionUi, private WindowCommands {
    Q_OBJECT
public:
    // Builds the per-session parts (window creation); see created().
    explicit MainWindow(const CommandLineOptions& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool created() const { return m_created; }

    Session& session() { return *m_session; }
    Terminal& terminal() { return m_session->terminal(); }
    TerminalView& view() { return *m_view; }
    // The send and receive windows and the session's transfer.
    TransferWiring& transfers() { return *m_transfers; }
    // "R&un Script" and "-s" run this session's script.
    SessionScript& script() { return *m_script; }

    // One command number of the menus, the accelerators or the tool bar.
    void Command(int command);

    // Status item 0-6 as it reads now; the status bar shows these.
    QString StatusText(int item) const;
    void RefreshStatusItem(int item) override;

    QAction* ActionOf(int command) const;
    QMenu* FileMenu() const { return m_fileMenu; }
    QMenu* EditMenu() const { return m_editMenu; }
    void RefreshMenuStates();

    // Message boxes and questions: answers one of the buttons. Tests replace it.
    std::function<QMessageBox::StandardButton(const QString& title, const QString& text, QMessageBox::Icon icon,
                                              QMessageBox::StandardButtons buttons)>
        askHook;
    // SSH login prompts: tests answer them here.
    std::function<bool(const std::string& title, const std::string& prompt, bool echo, std::string& answer)> secretHook;
    // File dialogs: the chosen name, or empty when cancelled. Tests replace it.
    std::function<QString(FileKind kind, FileDialogMode mode, const QString& title, const QString& start)>
        fileDialogHook;
    // The configuration dialogs (40-44, 460-464): true when one ended with OK.
    // Tests replace them.
    std::function<bool(int command)> configDialogHook;

    // The About box; as the splash it closes itself after two seconds.
    void ShowAbout(bool splash);
    AboutDialog* aboutDialog() const;
    // The "Trying to connect host %s " window while it is shown, else null.
    ConnectingWindow* connectingWindow() const;
    SelectionController* selection() const { return m_selection; }
    KeyboardWiring* keyboard() const { return m_keys.get(); }
    IndicatorBar* indicatorBar() const { return m_indicatorBar; }
    SessionRegistryLink* sessionLink() const { return m_sessionLink; }
    void ShowHelp();

signals:
    void statusTextChanged(int item, const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // ShellParts
    bool NewConfigRecord() override;
    void ReadConfiguration() override;
    bool CreateFontTable() override;
    void SetScreenGeometry() override;
    bool AllocScreen() override;
    bool CreateKeyboardMap() override;
    bool StartPrinting() override;
    bool OpenSharedBlocks() override;
    void FreeConfigRecord() override;
    void FreeFontTable() override;
    void FreeScreen() override;
    void FreeKeyboardMap() override;
    void StopPrinting() override;
    void CloseSharedBlocks() override;
    void RegisterSession() override;
    void ClearSavedScreens() override;
    void RebuildHostHistory() override;
    void RememberAppliedSettings() override;
    void ShowSplash() override { ShowAbout(true); }
    void ApplyConfiguration() override;
    bool ReplayWanted() override;
    void ReplayAndForget() override;
    bool AutoConnectWanted() override;
    void CloseConnectingWindow() override;
    void WhenShown(std::function<void()> step) override;
    bool RunAutoConnect() override;
    void RefreshLineStatus() override { RefreshStatusItem(2); }
    void FocusMainWindow() override;
    void CloseCapture() override;
    void CloseChannel() override;
    void ClosePrintPort() override;
    void FreeHostBitmap() override {}
    void UnregisterSession() override;
    void StopTimer() override;
    void Quit() override;

    // MessageSink / SessionUi
    void ShowStringMessage(MessageId id) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override;
    bool AskYesNo(const std::string& title, const std::string& text) override;
    bool TrustHostKey(const std::string& host, const std::string& fingerprint) override;
    bool AskSecret(const std::string& title, const std::string& prompt, bool echo, std::string& answer) override;
    bool HasKeyboardFocus() const override;
    void ShowConnectingWindow(const std::string& text) override;
    void OnlineStateChanged() override;
    void CaptureStateChanged() override { RefreshCaptureMenu(); }
    void HostHistoryChanged() override { RebuildHostHistory(); }
    void BatchDisplayed() override;
    void KeepAlive() override;
    void EndProgram() override;
    void WaitBegins() override;
    void WaitEnds() override;

    // From the terminal, through the session.
    void ScreenGeometryChanged() override;
    void RingBell(BellReason) override;
    void ApplyDisplaySettings() override;
    void ApplyPrinterSettings() override { RefreshStatusItem(3); }
    void SaveConfiguration() override;
    void ServerSessionShown(int n) override;
    void ServerSessionsEnded() override;

    // WindowCommands
    void AddCommand(int command, Handler handler) override;
    void RunCommand(int command) override;
    void RefreshCommandStates() override { RefreshMenuStates(); }
    // A controller's command; false when no controller carries it out.
    bool RunControllerCommand(int command);
    void OwnCommand(int command);
    bool RunConfigDialog(int command);

    void BuildBars();
    void BuildSelection();
    void BuildConfigDialogs();
    void BuildMenus();
    void BuildAccelerators();
    void BuildTransfersAndScripts();
    void RefreshCaptureMenu();
    void AskForFirstConnection();
    QMessageBox::StandardButton Ask(const QString& title, const QString& text, QMessageBox::Icon icon,
                                    QMessageBox::StandardButtons buttons);
    QString ChooseFile(FileKind kind, FileDialogMode mode, const QString& title, const QString& start);
    void Changed() { m_session->MarkConfigurationChanged(); }
    void ReadConfigurationFile(const std::string& path);
    // The program ends without the save question.
    void EndProgramAtOnce();

    void FileCommand(int command);
    void CommandLoad();
    void CommandSave();
    void CommandSaveAs();
    void CommandDefault();
    void CommandCapture();
    void CommandChangeLogFile();
    void CommandDisplayLogFile();
    void ConfigureCommand(int command);
    void SessionCommand(int command);
    void ScrollCommand(int command);
    // "... is not saved, Save it ?..." when the record differs from its
    // file; false when cancelled.
    bool AskSaveBeforeLeaving();
    // A nested wait (script, dialling, a long batch's pump) runs under this call.
    bool InsideWait() const;
    // A close that came during a wait: end the waits, then close once outside.
    void EndWaitsForClose();
    void CloseAfterWait();

    CommandLineOptions m_options;
    bool m_created = false;
    bool m_startupPending = true;
    bool m_firstStart = false;  // no configuration file at start-up
    bool m_shutDown = false;
    bool m_closingWithoutQuestion = false;
    int m_waitDepth = 0;
    bool m_closeAfterWait = false;

    std::unique_ptr<Session> m_session;
    std::unique_ptr<TerminalFonts> m_fonts;
    TerminalView* m_view = nullptr;
    QPointer<AboutDialog> m_about;  // clears itself; no callback into a window being destroyed
    ConnectingWindow* m_connecting = nullptr;
    ToolBar* m_toolBar = nullptr;
    IndicatorBar* m_indicatorBar = nullptr;
    StatusBar* m_statusBar = nullptr;
    SelectionController* m_selection = nullptr;
    std::unique_ptr<KeyboardWiring> m_keys;
    std::unique_ptr<ConfigCommandContext> m_dialogContext;
    std::unique_ptr<TransferWiring> m_transfers;
    std::unique_ptr<SessionScript> m_script;
    std::shared_ptr<SessionAutoConnect> m_autoConnect;
    SessionRegistryLink* m_sessionLink = nullptr;  // child of this window

    QMenu* m_fileMenu = nullptr;
    QMenu* m_editMenu = nullptr;
    QMenu* m_windowMenu = nullptr;
    std::map<int, QAction*> m_actions;
    std::map<int, Handler> m_commands;  // added by the controllers
    QElapsedTimer m_sincePump;
};

}  // namespace lv
