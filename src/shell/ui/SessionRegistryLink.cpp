#include "shell/ui/SessionRegistryLink.h"

#include "autoconnect/SessionServerSession.h"
#include "config/ConfigRecord.h"
#include "session/Session.h"
#include "shell/MenuCommands.h"
#include "shell/SessionTitles.h"
#include "shell/ui/WindowCommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QProcess>
#include <QTimer>

#include <cstdio>

namespace lv {

namespace {
constexpr int kFrameSize = 12;
// A post is one frame per connection; a connection that keeps sending is cut off.
constexpr int kMaxFramesPerConnection = 4;
constexpr int kFixedWindowItems = 2;  // "&Close All" and the separator
constexpr int kCloseRetryMs = 20;

uint32_t Word(const QByteArray& b, int at) {
    auto u = [&](int i) { return uint32_t(static_cast<uint8_t>(b[at + i])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
}

// Menu texts show "&" as itself rather than as a mnemonic.
QString MenuText(const std::string& text) { return QString::fromLocal8Bit(text).replace('&', "&&"); }

// The program ends at once without its registry; say why to whoever started it.
void ReportNoRegistry() {
    try {
        const std::string folder = RuntimeDir();
        std::fprintf(stderr, "kovax: can't open the session registry in %s\n", folder.c_str());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kovax: %s\n", e.what());
    }
}
}  // namespace

SessionRegistryLink::SessionRegistryLink(Session& session, QWidget& window)
    : QObject(&window), m_session(session), m_window(window) {
    startProcess = [](const QString& program, const QStringList& arguments, const QString& directory) {
        return QProcess::startDetached(program, arguments, directory);
    };
}

SessionRegistryLink::~SessionRegistryLink() { Close(); }

uint32_t SessionRegistryLink::SessionId() const { return m_session.sessionId(); }

bool SessionRegistryLink::Open() {
    if (!m_registry.OpenSessionRegistry()) {
        ReportNoRegistry();
        return false;
    }
    std::string path;
    try {
        path = SessionSocketPath(SessionId());
    } catch (const std::exception&) {
        m_registry.CloseSessionRegistry();
        return false;
    }
    // A file left by an ended process that had our id is stale: we are that id now.
    QLocalServer::removeServer(QString::fromLocal8Bit(path));
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(QString::fromLocal8Bit(path))) {
        delete m_server;
        m_server = nullptr;
        m_registry.CloseSessionRegistry();
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SessionRegistryLink::OnConnection);
    return true;
}

void SessionRegistryLink::Close() {
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    m_registry.CloseSessionRegistry();
}

void SessionRegistryLink::Attach(WindowCommands& commands, QMenu* windowMenu) {
    m_commands = &commands;
    commands.AddCommand(cmd::NewSession, [this](int) {
        NewSession();
        return false;
    });
    commands.AddCommand(cmd::CloseAll, [this](int) {
        CloseAll();
        return false;
    });
    for (int position = 0; position < kMaxSessions; ++position)
        commands.AddCommand(cmd::SessionListFirst + position, [this, position](int) {
            BringToFront(position);
            return false;
        });
    for (int command = cmd::SwitchSession1; command <= cmd::SwitchSession8; ++command)
        commands.AddCommand(command, [this](int c) {
            SwitchCommand(c);
            return false;
        });
    m_windowMenu = windowMenu;
    // A killed session announces nothing: read the list afresh when the user looks.
    if (m_windowMenu) connect(m_windowMenu, &QMenu::aboutToShow, this, &SessionRegistryLink::RebuildWindowMenu);
}

// ---- the registry ----

void SessionRegistryLink::Register() {
    const Session& s = m_session;
    if (m_registered)
        m_registered = m_registry.RenameSession(s.sessionId(), s.sessionId(), kSessionsChangedMessage, s.configPath());
    else
        m_registered =
            m_registry.RegisterSession(s.sessionId(), s.sessionId(), kSessionsChangedMessage, s.configPath());
}

void SessionRegistryLink::Unregister() {
    if (!m_registered) return;
    m_registered = false;
    m_registry.UnregisterSession(SessionId());
}

void SessionRegistryLink::RebuildWindowMenu() {
    const WindowMenuState state = BuildWindowMenu(m_registry.Sessions(), SessionId());
    if (m_windowMenu) {
        for (QAction* a : m_items) {
            m_windowMenu->removeAction(a);
            delete a;
        }
        m_items.clear();
        QList<QAction*> left = m_windowMenu->actions();
        for (int i = kFixedWindowItems; i < left.size(); ++i) {
            m_windowMenu->removeAction(left[i]);
            delete left[i];
        }
        for (const WindowMenuItem& item : state.items) {
            QAction* a = m_windowMenu->addAction(MenuText(item.text));
            // Only this session's own item carries the check mark.
            a->setCheckable(item.command == state.checkedCommand);
            a->setChecked(item.command == state.checkedCommand);
            const int command = item.command;
            connect(a, &QAction::triggered, &m_window, [this, a, command] {
                if (a->isCheckable()) a->setChecked(true);  // choosing itself keeps the mark
                if (m_commands) m_commands->RunCommand(command);
            });
            m_items.push_back(a);
        }
    }
    if (!state.title.empty()) {
        m_baseTitle = state.title;
        ApplyTitle();
    }
    emit windowMenuRebuilt();
}

void SessionRegistryLink::ApplyTitle() {
    // The suffix stays while the server session is shown, across rebuilds.
    const std::string title = m_serverSession ? SetServerSessionTitle(m_baseTitle, m_serverSession) : m_baseTitle;
    m_window.setWindowTitle(QString::fromLocal8Bit(title));
}

// ---- commands ----

void SessionRegistryLink::NewSession() {
    const QString directory = QDir::currentPath();
    if (directory.isEmpty()) {
        m_session.ui().ShowMessage("Error Message", "Can't get current working directory...", MessageIcon::Exclamation);
        return;
    }
    const QString program = QCoreApplication::applicationDirPath() + "/kovax";
    const QStringList arguments{QString::fromLocal8Bit(m_session.configPath())};
    if (!startProcess(program, arguments, directory))
        m_session.ui().ShowMessage("Error Message", "Can't open new session...", MessageIcon::Exclamation);
}

void SessionRegistryLink::CloseAll() {
    m_registry.CloseAllSessions();
    // Not in the list (the 21st): it still closes with the others.
    if (!m_registered) QMetaObject::invokeMethod(&m_window, &QWidget::close, Qt::QueuedConnection);
}

bool SessionRegistryLink::BringToFront(int position) {
    return m_registry.PostToSessionAt(position, kBringToFrontMessage);
}

void SessionRegistryLink::SwitchCommand(int command) {
    if (m_session.medium() != kSerial) {
        BringToFront(command - cmd::SwitchSession1);
        return;
    }
    const int n = command - cmd::SwitchSession1 + 1;
    if (SwitchServerSessionOn(m_session, n)) ShowServerSession(n);
}

void SessionRegistryLink::ShowServerSession(int n) {
    m_serverSession = n;
    ApplyTitle();
}

void SessionRegistryLink::EndServerSessions() {
    m_serverSession = 0;
    m_window.setWindowTitle(
        QString::fromLocal8Bit(StripServerSessionTitle(m_window.windowTitle().toLocal8Bit().toStdString())));
}

// ---- messages from the other sessions ----

void SessionRegistryLink::OnConnection() {
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { OnReadable(socket); });
        OnReadable(socket);
    }
}

void SessionRegistryLink::OnReadable(QLocalSocket* socket) {
    int frames = socket->property("frames").toInt();
    while (socket->bytesAvailable() >= kFrameSize) {
        if (++frames > kMaxFramesPerConnection) {
            socket->abort();
            return;
        }
        const QByteArray frame = socket->read(kFrameSize);
        const uint32_t message = Word(frame, 0);
        // Posted: handled after this read returns, like a queued window message.
        QMetaObject::invokeMethod(
            this, [this, message] { Dispatch(message); }, Qt::QueuedConnection);
    }
    socket->setProperty("frames", frames);
}

void SessionRegistryLink::Dispatch(uint32_t message) {
    switch (message) {
    case kSessionsChangedMessage: RebuildWindowMenu(); break;
    case kCloseMessage: CloseWhenNotWaiting(); break;
    case kBringToFrontMessage: RaiseOwnWindow(); break;
    default: break;  // unknown numbers are ignored
    }
}

void SessionRegistryLink::CloseWhenNotWaiting() {
    // The window's close ends a running wait first (without its message) and
    // closes once the wait has unwound.
    if (m_closing) return;
    // A box or dialog is up: closing inside its loop would free what the code
    // under it still uses. Close once the user is done with it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(kCloseRetryMs, this, &SessionRegistryLink::CloseWhenNotWaiting);
        return;
    }
    m_closing = true;
    m_window.close();
    m_closing = false;
}

void SessionRegistryLink::RaiseOwnWindow() {
    if (m_window.isMinimized()) m_window.showNormal();
    m_window.raise();
    m_window.activateWindow();
    emit broughtToFront();
}

}  // namespace lv
