// Port and file printers. Writes never block: a port queues what the device
// cannot take yet and drains on the write notifier.
#include "print/PrintPort.h"

#include "comm/LineSettings.h"
#include "comm/PortErrors.h"
#include "comm/SerialPort.h"
#include "config/Messages.h"

#include <QElapsedTimer>
#include <QSocketNotifier>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace lv {
namespace {

// Opens ports and the print file and carries single bytes to them. SystemPrinterDevices gets a
// descriptor from an opener and wraps it in a PortPrinterSink, which queues bytes and writes them
// in chunks or when the notifier finds the device ready. A write error is kept in m_error and
// handed to the caller at the next PutByte. FilePrinterSink has no queue and reports a failure at
// once. The port sink relies on Qt's event loop to empty a partly filled queue.
constexpr std::size_t kDrainChunk = 512;
constexpr int kCloseDrainMs = 2000;

int BaudIndexOf(uint32_t baud) {
    for (int i = 0; i < kBaudRateCount; ++i)
        if (kBaudRateTable[i] == baud) return i;
    // A baud rate that is not in the table gets index 4.
    return 4;
}

// The port's error text for a failed write.
std::string WriteErrorText(int error) {
    // Errors without a case below are reported as a general I/O error.
    uint32_t flag = kPortIoError;
    switch (error) {
    case ENOSPC: flag = kPortOutOfPaper; break;  // the parallel driver's "out of paper"
    case ETIMEDOUT: flag = kPortTimeout; break;
    case ENXIO:
    case ENODEV: flag = kPortNotSelected; break;
    case EBADF: flag = kPortBadMode; break;
    default: break;
    }
    std::string text;
    DescribePortErrors(flag, text);
    return text;
}

}  // namespace

// ---- ports -----------------------------------------------------------------------

DirectPortOpener::DirectPortOpener() = default;
DirectPortOpener::~DirectPortOpener() = default;

int DirectPortOpener::OpenSharedPort(int portId, uint32_t baud, MessageSink& messages) {
    if (!IsPortId(portId)) return -1;
    auto port = std::make_unique<SerialPort>();
    if (port->OpenPort(portId, 1024, 1024, false) < 0) {
        messages.ShowMessage("Error", "Can't Open Print Port " + PortName(portId) + " ...", MessageIcon::Exclamation);
        return -1;
    }
    // Ids below 10 are COM ports; LPT1 and LPT2 are 10 and 11 and have no line settings.
    if (portId < 10 && !port->ConfigurePort(BaudIndexOf(baud), 0, 1, 0)) {
        char text[64];
        std::snprintf(text, sizeof text, "Can't Set Configure Print Port COM%d ...", portId + 1);
        messages.ShowMessage("Error", text, MessageIcon::Exclamation);
        return -1;
    }
    const int fd = port->handle();
    // The map owns the port, keyed by its descriptor, and keeps it open until ReleaseSharedPort
    // erases the entry.
    m_ports[fd] = std::move(port);
    return fd;
}

void DirectPortOpener::ReleaseSharedPort(int, int fd) { m_ports.erase(fd); }

PortPrinterSink::PortPrinterSink(int portId, int fd, PrintPortOpener& opener)
    : m_portId(portId), m_fd(fd), m_opener(opener) {
    m_notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
    // Enabled only while bytes wait: a device that can take data would otherwise activate it again
    // and again.
    m_notifier->setEnabled(false);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, [this] { Drain(); });
}

PortPrinterSink::~PortPrinterSink() {
    // The notifier goes before the descriptor is released, so it does not watch a closed one.
    m_notifier.reset();
    // What is still queued gets a bounded chance to reach the printer before the port closes.
    QElapsedTimer waited;
    waited.start();
    // A write error ends the wait, as do a hang-up and a poll that times out; what is left in the
    // queue is then lost.
    while (pending() > 0 && m_error.empty() && waited.elapsed() < kCloseDrainMs) {
        pollfd p{m_fd, POLLOUT, 0};
        if (::poll(&p, 1, static_cast<int>(kCloseDrainMs - waited.elapsed())) <= 0) break;
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) break;
        DrainNow();
    }
    m_opener.ReleaseSharedPort(m_portId, m_fd);
}

PrinterSink::Result PortPrinterSink::PutByte(uint8_t byte, std::string& text) {
    // The error belongs to bytes accepted earlier. The present byte is not queued, so the caller
    // has to offer it again, as WritePrinterByte does on Retry.
    if (!m_error.empty()) {
        // Reported once; a Retry starts the queue moving again.
        text = m_error;
        m_error.clear();
        m_notifier->setEnabled(pending() > 0);
        return Result::Failed;
    }
    if (pending() >= kQueueLimit) {
        Drain();
        if (pending() >= kQueueLimit) {
            DescribePortErrors(kPortOutputFull, text);
            return Result::Busy;
        }
    }
    m_queue.push_back(byte);
    // Below 512 waiting bytes nothing is written here; the notifier sends them once the event loop
    // runs. An error in this drain still returns Written and shows up at the next call.
    if (pending() >= kDrainChunk) Drain();
    m_notifier->setEnabled(pending() > 0 && m_error.empty());
    return Result::Written;
}

void PortPrinterSink::Drain() {
    DrainNow();
    m_notifier->setEnabled(pending() > 0 && m_error.empty());
}

void PortPrinterSink::DrainNow() {
    while (pending() > 0) {
        const ssize_t n = ::write(m_fd, m_queue.data() + m_head, pending());
        if (n > 0) {
            m_head += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN only means that the device is full for now, so the rest stays queued and no error
        // is kept.
        if (n < 0 && errno != EAGAIN) m_error = WriteErrorText(errno);
        break;
    }
    if (m_head == m_queue.size()) {
        m_queue.clear();
        m_head = 0;
    } else if (m_head > m_queue.size() / 2) {
        m_queue.erase(m_queue.begin(), m_queue.begin() + static_cast<std::ptrdiff_t>(m_head));
        m_head = 0;
    }
}

void PortPrinterSink::DiscardPending() {
    m_queue.clear();
    m_head = 0;
    m_error.clear();
    ::tcflush(m_fd, TCOFLUSH);  // not a tty (a printer device): nothing queued there to drop
    m_notifier->setEnabled(false);
}

bool PortPrinterSink::Gone() const {
    pollfd p{m_fd, POLLOUT, 0};
    // A timeout of 0 makes this a look without waiting. If poll itself fails, the device counts as
    // still there.
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// ---- the print file ------------------------------------------------------------

std::unique_ptr<FilePrinterSink> FilePrinterSink::Open(const std::string& path) {
    // Non-blocking, so that a FIFO without a reader fails instead of hanging.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, 0666);
    if (fd < 0) return nullptr;
    return std::unique_ptr<FilePrinterSink>(new FilePrinterSink(fd));
}

FilePrinterSink::~FilePrinterSink() { ::close(m_fd); }

PrinterSink::Result FilePrinterSink::PutByte(uint8_t byte, std::string& text) {
    for (;;) {
        const ssize_t n = ::write(m_fd, &byte, 1);
        if (n == 1) return Result::Written;
        // Only an interrupted write is repeated; EAGAIN counts as a failure here, since there is
        // no queue to hold the byte.
        if (n < 0 && errno == EINTR) continue;
        text = StringTableText(MessageId::PrintFileWriteFailed);
        return Result::Failed;
    }
}

// ---- devices -------------------------------------------------------------------

SystemPrinterDevices::SystemPrinterDevices(PrintPortOpener* opener)
    : m_ownOpener(opener ? nullptr : std::make_unique<DirectPortOpener>()),
      m_opener(opener ? opener : m_ownOpener.get()) {}

SystemPrinterDevices::~SystemPrinterDevices() = default;

std::unique_ptr<PrinterSink> SystemPrinterDevices::OpenPort(int portId, uint32_t baud, MessageSink& messages) {
    const int fd = m_opener->OpenSharedPort(portId, baud, messages);
    if (fd < 0) return nullptr;
    // The sink gives the descriptor back through the opener in its destructor, so the opener must
    // outlive it.
    return std::make_unique<PortPrinterSink>(portId, fd, *m_opener);
}

std::unique_ptr<PrinterSink> SystemPrinterDevices::OpenFile(const std::string& path) {
    return FilePrinterSink::Open(path);
}

}  // namespace lv
