// The main window's place among the other sessions: its entry in the
// session registry, its local socket where the others' messages arrive
// (sessions changed, close, bring to front), the Window menu and the title,
// New Session, Close All, and the Alt+1...Alt+8 switches.
#pragma once

#include "shared/SessionRegistry.h"

#include <QObject>
#include <QString>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QLocalServer;
class QLocalSocket;
class QMenu;
class QWidget;

namespace lv {

class Session;
class WindowCommands;

class SessionRegistryLink final : public QObject {
    Q_OBJECT
public:
    // window: the session's main window, whose title, front place and close
    // this link looks after.
    SessionRegistryLink(Session& session, QWidget& window);
    ~SessionRegistryLink() override;

    // Window creation: the registry and the local socket; false fails it.
    bool Open();
    void Close();
    // After the menus: adds the link's commands (50, 70, 111-118, the
    // sessions' items) to the window's, and fills windowMenu from now on.
    void Attach(WindowCommands& commands, QMenu* windowMenu);

    // Start-up, "&Load", "Save &As": (re-)enter under the current configPath.
    void Register();
    void Unregister();
    bool registered() const { return m_registered; }

    // SessionsChangedMessage: the Window menu items and the title.
    void RebuildWindowMenu();
    void NewSession();                // 50
    void CloseAll();                  // 70
    bool BringToFront(int position);  // 700-1498, Alt+n on a network line, SESSION
    void SwitchCommand(int command);  // 111-118
    // The title's server-session suffix: screen n is shown; none is.
    void ShowServerSession(int n);
    void EndServerSessions();
    // A close from another session or SIGTERM: a running wait ends first,
    // then the window closes, once however often it is asked.
    void CloseWhenNotWaiting();

    // The title shown now, without and with the server-session suffix.
    const std::string& baseTitle() const { return m_baseTitle; }
    int serverSession() const { return m_serverSession; }
    QMenu* windowMenu() const { return m_windowMenu; }
    SessionRegistry& registry() { return m_registry; }

    // Starts a program detached; tests may watch it. Default: QProcess.
    std::function<bool(const QString& program, const QStringList& arguments, const QString& directory)> startProcess;

signals:
    // After every rebuild of the Window menu (tests and the benchmark wait for it).
    void windowMenuRebuilt();
    void broughtToFront();

private:
    void OnConnection();
    void OnReadable(QLocalSocket* socket);
    void Dispatch(uint32_t message);
    void RaiseOwnWindow();
    void ApplyTitle();
    uint32_t SessionId() const;

    Session& m_session;
    QWidget& m_window;
    WindowCommands* m_commands = nullptr;
    SessionRegistry m_registry;
    QLocalServer* m_server = nullptr;
    QMenu* m_windowMenu = nullptr;
    std::vector<QAction*> m_items;
    bool m_registered = false;
    std::string m_baseTitle = "Lanvista";
    int m_serverSession = 0;
    bool m_closing = false;  // inside close(): its question is being asked
};

}  // namespace lv
