// mendora's runtime around the print-server logic.
#include "printserver/ServerWindow.h"
#include "shared/FlockMutex.h"

#include "shared/SharedBlock.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QHostAddress>
#include <QLabel>
#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace lv {
namespace {

// How often a waiting connection is offered again while no session claims it.
constexpr int kAcceptRetryMs = 250;
constexpr int kDefaultPrintPort = 6000;

// An IPv4 peer seen through a dual-stack listener reads as IPv4.
std::string PlainAddress(const std::string& text) {
    // The result is compared as text with the addresses the sessions sent, so one host must not
    // appear in two spellings.
    QHostAddress a(QString::fromStdString(text));
    bool v4 = false;
    const quint32 ip = a.toIPv4Address(&v4);
    return v4 ? QHostAddress(ip).toString().toStdString() : a.toString().toStdString();
}

// The minimised window; it never stays restored, and closing it asks the
// server, which refuses while sessions are registered.
class PrinterServerWindow final : public QWidget {
public:
    // Set by Start once the window exists; closeEvent copes with it being empty.
    std::function<void()> closeRequested;
    PrinterServerWindow() {
        setObjectName("PrintServer");
        setWindowTitle("Printer Server");
        // Keeps the window from taking the focus from the user's work when it is shown.
        setAttribute(Qt::WA_ShowWithoutActivating);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        setAutoFillBackground(true);
        auto* layout = new QVBoxLayout(this);
        label = new QLabel(this);
        layout->addWidget(label);
        resize(260, 60);
    }
    QLabel* label;

protected:
    void changeEvent(QEvent* event) override {
        QWidget::changeEvent(event);
        // The change is put off to the next turn of the event loop, so the window state is not
        // changed again from inside its own change event.
        if (event->type() == QEvent::WindowStateChange && !(windowState() & Qt::WindowMinimized))
            QTimer::singleShot(0, this, [this] { showMinimized(); });
    }
    void closeEvent(QCloseEvent* event) override {
        // The event is refused in every case, so the window stays until the runtime deletes it.
        // Ending the server goes through the callback.
        event->ignore();
        if (closeRequested) closeRequested();
    }
};

}  // namespace

// The process id in the name gives each running server a path of its own. RuntimeDir may throw,
// which Start tests for before it gets here.
std::string PrintServerSocketPath(int32_t pid) { return RuntimeDir() + "/mendora-" + std::to_string(pid) + ".sock"; }

int PrintServerPort() {
    const char* text = std::getenv("KOVAX_PRINT_PORT");
    if (!text || !*text) return kDefaultPrintPort;
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    // The whole text must be a number in range: "6001x" and "70000" both give 6000.
    return end && !*end && v >= 1 && v <= 65535 ? static_cast<int>(v) : kDefaultPrintPort;
}

ServerRuntime::ServerRuntime(bool anyHost, bool withWindow)
    : m_anyHost(anyHost), m_withWindow(withWindow), m_net(this) {}

// Stop needs the block and the listener, so it runs before the members go. The window has no
// parent and is deleted by hand; the local server and the timer are children of this object and go
// with it.
ServerRuntime::~ServerRuntime() {
    Stop();
    delete m_window;
}

// Claims the shared block first, then opens the print port and the conversation socket, and shows
// the window last. The status is preset to 1, so a plain return false reports a failure; finding
// another server changes it to 0.
bool ServerRuntime::Start(int* status) {
    *status = 1;
    try {
        // Called just for its exception, so that a missing runtime directory is reported before
        // anything is opened.
        RuntimeDir();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mendora: %s\n", e.what());
        return false;
    }
    bool created = false;
    m_shm = SharedBlock::Open(kPrnServerBlockName, kPrnServerBlockSize, &created);
    m_lock = std::make_unique<BlockLock>(kPrnServerLockName);
    if (!m_shm) {
        std::fprintf(stderr, "mendora: the print-server block cannot be opened\n");
        return false;
    }
    m_mutex = std::make_unique<FlockMutex>(*m_lock);
    // The block works on the mapped memory and the mutex made above. The member order in the
    // header destroys it before either of them.
    m_block = std::make_unique<PrnServerBlock>(std::span<uint8_t>(m_shm->data(), kPrnServerBlockSize), *m_mutex,
                                               [](int32_t pid) { return ProcessAlive(pid); });
    const int32_t self = static_cast<int32_t>(::getpid());
    // One server per user: a second one leaves the running one alone.
    bool other = false;
    // Looking for a running server and claiming the block happen under one lock, so two servers
    // starting together cannot both find it free. An id left by a process that has died does not
    // count and is overwritten.
    if (!m_block->Locked([&](PrnServerWords& w) {
            const int32_t running = w.Word(prn_word::serverWindow);
            if (running > 0 && running != self && ProcessAlive(running)) {
                other = true;
                return;
            }
            w.Initialise(self);
        })) {
        std::fprintf(stderr, "mendora: the print-server lock cannot be taken\n");
        return false;
    }
    if (other) {
        *status = 0;
        return false;
    }

    // The base class is private, so the conversion has to be made here, inside the class;
    // make_unique could not do it.
    m_server = std::make_unique<PrintServer>(*m_block, static_cast<PrintServerIo&>(*this), m_anyHost);
    const int port = PrintServerPort();
    m_listener = m_net.ListenTCP(std::to_string(port), 5, this, kListenEvents);
    // Not fatal: without the port the server still takes conversations, and the window shows the
    // port's state.
    if (m_listener < 0) std::fprintf(stderr, "mendora: can't listen on print port %d\n", port);
    m_block->Locked([&](PrnServerWords& w) { w.SetWord(prn_word::listenSocket, m_listener); });

    m_local = new QLocalServer(this);
    // Limits the socket to the user who runs the server.
    m_local->setSocketOptions(QLocalServer::UserAccessOption);
    const QString path = QString::fromStdString(PrintServerSocketPath(self));
    // A socket file left by an earlier process with the same id would make listen fail.
    QLocalServer::removeServer(path);
    if (!m_local->listen(path)) {
        std::fprintf(stderr, "mendora: %s\n", m_local->errorString().toLocal8Bit().constData());
        // The block is already claimed at this point, so its words must be cleared again. The
        // status is still 1.
        Stop();
        return false;
    }
    connect(m_local, &QLocalServer::newConnection, this, [this] { OnNewConversation(); });

    m_acceptRetry = new QTimer(this);
    // The timer repeats but is not started here; TryPendingAccept starts and stops it.
    m_acceptRetry->setInterval(kAcceptRetryMs);
    connect(m_acceptRetry, &QTimer::timeout, this, [this] { TryPendingAccept(); });

    if (m_withWindow) {
        auto* window = new PrinterServerWindow();
        window->closeRequested = [this] { m_server->OnCloseRequest(); };
        m_window = window;
        UpdateWindow();
        window->showMinimized();
    }
    *status = 0;
    return true;
}

void ServerRuntime::UpdateWindow() {
    // The cast holds because Start is the one place that sets m_window. Without a display it is
    // null and there is nothing to update.
    auto* window = static_cast<PrinterServerWindow*>(m_window);
    if (!window) return;
    const int port = PrintServerPort();
    window->label->setText(m_listener >= 0 ? QString("Listening on port %1").arg(port)
                                           : QString("Port %1 is in use").arg(port));
}

// Reached from Quit, from main, from the destructor and from a failed Start, so it does its work
// once. It does nothing if Start failed before the block was made.
void ServerRuntime::Stop() {
    if (m_stopped || !m_block) return;
    m_stopped = true;
    const int32_t self = static_cast<int32_t>(::getpid());
    m_block->Locked([&](PrnServerWords& w) {
        // When another server was found running, the destructor still comes here. The words then
        // belong to that server and must stay.
        if (w.Word(prn_word::serverWindow) != self) return;
        if (m_listener >= 0) m_net.CloseTCP(m_listener, nullptr, 0);
        w.SetWord(prn_word::listenSocket, -1);
        w.SetWord(prn_word::claimant, 0);
        w.SetWord(prn_word::serverWindow, 0);
    });
    // From now on TryPendingAccept returns at once, even if the retry timer is still running.
    m_listener = -1;
    if (m_local) {
        m_local->close();
        QLocalServer::removeServer(QString::fromStdString(PrintServerSocketPath(self)));
    }
}

// ---- host connections ------------------------------------------------------

int ServerRuntime::AcceptHost(std::string* peer) {
    std::string address;
    const int host = m_net.AcceptTCP(m_listener, &address, this, kSessionEvents);
    // Brings the address into the form that HostAllowed compares.
    if (peer) *peer = PlainAddress(address);
    return host;
}

int ServerRuntime::ReadHost(int host, uint8_t* buffer, int capacity) { return m_net.RecvData(host, buffer, capacity); }

void ServerRuntime::SendHost(int host, const uint8_t* bytes, int count) { m_net.SendData(host, bytes, count); }

void ServerRuntime::CloseHost(int host) {
    // The contents of this buffer are not used. Bytes that should still be printed have to be read
    // before the close, as OnHostClosed does.
    uint8_t dropped[kPrintBlockSize];
    m_net.CloseTCP(host, dropped, sizeof dropped);
}

void ServerRuntime::OnSocketEvent(int socket, uint16_t event, uint16_t error) {
    // Events that carry an error are ignored, as are those that come before the server logic
    // exists.
    if (error != 0 || !m_server) return;
    if (socket == m_listener) {
        if (event == kFdAccept) TryPendingAccept();
        return;
    }
    switch (event) {
    case kFdRead: m_server->OnHostRead(socket); break;
    case kFdClose: m_server->OnHostClosed(socket); break;
    default: break;
    }
}

// A connection left waiting for a claimant is looked at again until taken.
void ServerRuntime::TryPendingAccept() {
    if (m_listener < 0) return;
    // True means the waiting connection was dealt with and polling can end. On false the timer
    // starts, unless it is already running, since a restart would put off its next tick.
    if (m_server->OnAccept())
        m_acceptRetry->stop();
    else if (!m_acceptRetry->isActive())
        m_acceptRetry->start();
}

// ---- conversations -----------------------------------------------------------

void ServerRuntime::OnNewConversation() {
    // One signal can stand for several waiting connections, so all are taken. Ids count upwards
    // and are not reused, so a late callback for an ended conversation finds no entry.
    while (QLocalSocket* s = m_local->nextPendingConnection()) {
        const int id = m_nextConversation++;
        m_conversations[id].socket = s;
        connect(s, &QLocalSocket::readyRead, this, [this, id] { OnConversationBytes(id); });
        connect(s, &QLocalSocket::disconnected, this, [this, id] {
            auto it = m_conversations.find(id);
            if (it == m_conversations.end()) return;
            // Messages that arrived just before the disconnect are still handled. The entry is
            // looked up again afterwards because handling them may have removed it.
            OnConversationBytes(id);
            it = m_conversations.find(id);
            if (it == m_conversations.end()) return;
            // The socket is still emitting this signal, so it cannot be deleted directly.
            it->second.socket->deleteLater();
            m_conversations.erase(it);
            // The entry is already gone, so anything sent to this conversation from here on is
            // dropped by Send.
            m_server->OnConversationEnded(id);
            // A killed session's socket closes before its process is gone
            // for good, so its slot may still look alive: look again soon.
            for (int ms : {300, 2000})
                QTimer::singleShot(ms, this, [this] {
                    // The server may have stopped in the meantime, by the other timer for example.
                    if (!m_stopped) m_server->QuitIfNoSession();
                });
        });
    }
}

void ServerRuntime::OnConversationBytes(int id) {
    auto it = m_conversations.find(id);
    if (it == m_conversations.end()) return;
    const QByteArray bytes = it->second.socket->readAll();
    // A read may end inside a message. The reader keeps the incomplete part until more bytes come,
    // and the loop below handles the messages that are complete.
    it->second.reader.Feed(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()),
                                                    static_cast<std::size_t>(bytes.size())));
    while (auto m = it->second.reader.Next()) {
        m_server->OnMessage(id, *m);
        // Handling a message may change the map, so the iterator is fetched anew before it is used
        // again.
        it = m_conversations.find(id);
        if (it == m_conversations.end()) return;
    }
    // Complete messages ahead of the bad bytes have been handled by now. The abort leaves the
    // clean-up to the disconnected handler, so the iterator must not be used after it.
    if (it->second.reader.failed()) it->second.socket->abort();
}

void ServerRuntime::Send(int conversation, const ConvMessage& message) {
    auto it = m_conversations.find(conversation);
    // The conversation may have ended while the server still had something for it; the message is
    // then dropped.
    if (it == m_conversations.end()) return;
    const std::vector<uint8_t> frame = EncodeConv(message);
    it->second.socket->write(reinterpret_cast<const char*>(frame.data()), static_cast<qint64>(frame.size()));
}

void ServerRuntime::Quit() {
    // The port and the block are released at once, while the exit waits for the event loop. Quit
    // is called from inside the server logic, so m_server must stay alive here until those calls
    // have returned.
    Stop();
    // Not quit(): with widgets it asks the window to close first, and the
    // window turns that back into this request, for ever.
    QTimer::singleShot(0, QCoreApplication::instance(), [] { QCoreApplication::exit(0); });
}

}  // namespace lv
