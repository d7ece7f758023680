// Serial and parallel ports on termios. Modem-control and counter ioctls are
// optional: pseudo-terminals and printer devices answer them with ENOTTY.
#include "comm/SerialPort.h"

#include "comm/LineSettings.h"

#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace lv {
namespace {

constexpr int kMaxInputQueue = 2048;
constexpr int kMaxOutputQueue = 1024;
constexpr int kBreakMs = 275;
constexpr int kWriteStallMs = 2000;

struct SpeedRow {
    uint32_t baud;
    speed_t speed;
};
constexpr SpeedRow kSpeeds[] = {
    {300, B300},     {1200, B1200},   {2400, B2400},   {4800, B4800},     {9600, B9600},
    {19200, B19200}, {38400, B38400}, {57600, B57600}, {115200, B115200},
};

bool SpeedFor(uint32_t baud, speed_t& speed) {
    for (const SpeedRow& row : kSpeeds) {
        if (row.baud == baud) {
            speed = row.speed;
            return true;
        }
    }
    return false;
}

// The driver keeps no counters (pty, printer): nothing to report, not a failure.
bool NoSuchIoctl(int error) { return error == ENOTTY || error == EINVAL; }

}  // namespace

SerialPort::SerialPort() = default;

SerialPort::~SerialPort() { ClosePort(); }

int SerialPort::OpenPort(int portId, int inputQueue, int outputQueue, bool overlapped) {
    if (!IsPortId(portId)) return -1;
    if (inputQueue > kMaxInputQueue || outputQueue > kMaxOutputQueue) return -1;
    return OpenDevice(PortDevicePath(portId, [](const char* name) -> const char* { return std::getenv(name); }));
}

int SerialPort::OpenDevice(const std::string& path) {
    ClosePort();
    if (path.empty()) return -1;
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // TIOCEXCL keeps other openers out but not root; the lock holds for root too.
    if (::ioctl(fd, TIOCEXCL) != 0 && !NoSuchIoctl(errno)) {
        ::close(fd);
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    m_fd = fd;
    m_path = path;
    // Start the error counters from what the driver has counted so far.
    uint32_t ignored = 0;
    m_countersKnown = false;
    m_noCounters = false;
    TakeErrorFlags(ignored);
    return m_fd;
}

void SerialPort::ClosePort() {
    if (m_breakTimer) {
        m_breakTimer->stop();
        delete m_breakTimer;
        m_breakTimer = nullptr;
        if (m_fd >= 0) ::ioctl(m_fd, TIOCCBRK);
    }
    if (m_fd >= 0) {
        ::ioctl(m_fd, TIOCNXCL);
        ::flock(m_fd, LOCK_UN);
        ::close(m_fd);
    }
    m_fd = -1;
    m_path.clear();
    m_countersKnown = false;
}

int SerialPort::ReleaseHandle() {
    const int fd = m_fd;
    m_fd = -1;
    ClosePort();
    return fd;
}

bool SerialPort::ConfigurePort(int baudIndex, int parityIndex, int dataBitsIndex, int stopBitsIndex) {
    if (m_fd < 0) return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return NoSuchIoctl(errno);  // a printer device has no line
    LineSettings current;
    const auto settings =
        ParseLineSettingsText(LineSettingsText(baudIndex, parityIndex, dataBitsIndex, stopBitsIndex), current);
    if (!settings) return false;
    speed_t speed;
    if (!SpeedFor(settings->baud, speed)) return false;

    // Raw bytes both ways; the modem lines are not ours to watch.
    tio.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY | INPCK);
    tio.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    tio.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    tio.c_cflag |= static_cast<tcflag_t>(CREAD | CLOCAL | (settings->dataBits == 7 ? CS7 : CS8));
    if (settings->parity != 'N') {
        tio.c_cflag |= PARENB;
        tio.c_iflag |= INPCK;
        if (settings->parity == 'O') tio.c_cflag |= PARODD;
    }
    if (settings->stopBits == 2) tio.c_cflag |= CSTOPB;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool SerialPort::SetXonXoff(uint8_t xon, uint8_t xoff, int queueSize) {
    if (m_fd < 0) return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return NoSuchIoctl(errno);
    tio.c_cc[VSTART] = xon;
    tio.c_cc[VSTOP] = xoff;
    tio.c_iflag |= IXON | IXOFF;
    const XonXoffLimits limits = FlowLimits(queueSize);
    m_xonLimit = limits.xonLimit;
    m_xoffLimit = limits.xoffLimit;
    return ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
}

bool SerialPort::SetSoftwareFlow(bool on) {
    if (m_fd < 0) return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return NoSuchIoctl(errno);
    if (on) {
        tio.c_iflag |= IXON | IXOFF;
    } else {
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    }
    const bool ok = ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    if (!on) ::tcflow(m_fd, TCOON);
    return ok;
}

bool SerialPort::SetOutputFlow(bool on) {
    if (m_fd < 0) return false;
    termios tio{};
    if (::tcgetattr(m_fd, &tio) != 0) return NoSuchIoctl(errno);
    if (on) {
        tio.c_iflag |= IXON;
    } else {
        tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXANY);
    }
    const bool ok = ::tcsetattr(m_fd, TCSANOW, &tio) == 0;
    if (!on) ::tcflow(m_fd, TCOON);
    return ok;
}

bool SerialPort::SendBreakSignal(std::function<void()> done) {
    if (m_fd < 0 || m_breakTimer) return false;
    // A pty has no break to send; the timing stays the same.
    if (::ioctl(m_fd, TIOCSBRK) != 0 && !NoSuchIoctl(errno)) return false;
    m_breakTimer = new QTimer;
    m_breakTimer->setSingleShot(true);
    m_breakTimer->setTimerType(Qt::PreciseTimer);
    QObject::connect(m_breakTimer, &QTimer::timeout, [this, done = std::move(done)]() {
        if (m_fd >= 0) ::ioctl(m_fd, TIOCCBRK);
        m_breakTimer->deleteLater();
        m_breakTimer = nullptr;
        if (done) done();
    });
    m_breakTimer->start(kBreakMs);
    return true;
}

namespace {
bool SetModemBit(int fd, int bit, bool on) {
    if (fd < 0) return false;
    if (::ioctl(fd, on ? TIOCMBIS : TIOCMBIC, &bit) == 0) return true;
    return NoSuchIoctl(errno);
}
}  // namespace

bool SerialPort::SetDtr(bool on) { return SetModemBit(m_fd, TIOCM_DTR, on); }

bool SerialPort::SetRts(bool on) { return SetModemBit(m_fd, TIOCM_RTS, on); }

bool SerialPort::GetModemStatus(ModemStatus& status) const {
    status = ModemStatus{};
    if (m_fd < 0) return false;
    int bits = 0;
    if (::ioctl(m_fd, TIOCMGET, &bits) != 0) return NoSuchIoctl(errno);
    status.carrier = bits & TIOCM_CAR;
    status.clearToSend = bits & TIOCM_CTS;
    return true;
}

int SerialPort::WritePort(const uint8_t* bytes, int count) {
    if (m_fd < 0 || count <= 0) return 0;
    // Writes are synchronous: a full output queue (the host sent XOFF, or a
    // slow line) is waited out, but not for ever.
    int written = 0;
    int waitedMs = 0;
    while (written < count) {
        const ssize_t n = ::write(m_fd, bytes + written, static_cast<size_t>(count - written));
        if (n > 0) {
            written += static_cast<int>(n);
            waitedMs = 0;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN && waitedMs < kWriteStallMs) {
            pollfd p{m_fd, POLLOUT, 0};
            ::poll(&p, 1, 10);
            waitedMs += 10;
            continue;
        }
        break;
    }
    return written;
}

int SerialPort::QueuedInput() const {
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, FIONREAD, &queued) != 0) return 0;
    return queued;
}

int SerialPort::QueuedOutput() const {
    int queued = 0;
    if (m_fd < 0 || ::ioctl(m_fd, TIOCOUTQ, &queued) != 0) return 0;
    return queued;
}

int SerialPort::ReadPort(uint8_t* buffer, int capacity) {
    if (m_fd < 0 || capacity <= 1) return 0;
    uint32_t flags = 0;
    if (TakeErrorFlags(flags) && flags != 0) return 0;  // the error is dropped; the bytes wait
    // A non-blocking read of capacity - 1 takes what is queued, up to that:
    // the same as asking the queue first, without trusting a count that
    // lags behind the line discipline.
    const ssize_t n = ::read(m_fd, buffer, static_cast<size_t>(capacity - 1));
    if (n > 0) return static_cast<int>(n);
    // With VMIN 0 an empty line reads 0; EIO is the other end gone.
    if (n < 0 && errno != EAGAIN && errno != EINTR) return -1;
    return 0;
}

bool SerialPort::TakeErrorFlags(uint32_t& flags) {
    flags = 0;
    if (m_fd < 0) return false;
    if (m_noCounters) return true;
    serial_icounter_struct icount{};
    if (::ioctl(m_fd, TIOCGICOUNT, &icount) != 0) {
        m_noCounters = NoSuchIoctl(errno);
        return m_noCounters;
    }
    const Counters now{icount.brk, icount.frame, icount.parity, icount.overrun, icount.buf_overrun};
    if (m_countersKnown) {
        if (now.brk != m_counters.brk) flags |= kPortBreak;
        if (now.frame != m_counters.frame) flags |= kPortFraming;
        if (now.parity != m_counters.parity) flags |= kPortParity;
        if (now.overrun != m_counters.overrun) flags |= kPortOverrun;
        if (now.bufOverrun != m_counters.bufOverrun) flags |= kPortQueueOverflow;
    }
    m_counters = now;
    m_countersKnown = true;
    return true;
}

PortErrorResult SerialPort::GetPortErrorText(std::string& text) {
    uint32_t flags = 0;
    if (!TakeErrorFlags(flags)) {
        text = kPortErrorsUnreadable;
        return PortErrorResult::Hard;
    }
    return DescribePortErrors(flags, text);
}

int SerialPort::WritePrintChar(uint8_t byte, std::string& text) {
    if (m_fd < 0) {
        text = kPortErrorsUnreadable;
        return 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ahead of queued output: a write on a non-blocking device either goes
    // out now or tells us it cannot.
    const ssize_t n = ::write(m_fd, &byte, 1);
    if (n == 1) return 1;
    const int writeError = n < 0 ? errno : EAGAIN;
    switch (GetPortErrorText(text)) {
    case PortErrorResult::Passing: return -1;
    case PortErrorResult::Hard: return 0;
    case PortErrorResult::None: break;
    }
    // No flag to blame: a full queue passes, anything else is the device failing.
    if (writeError == EAGAIN || writeError == EINTR) {
        text = "The Transmit buffer is full...";
        return -1;
    }
    text = "I/O error occured during communication...";
    return 0;
}

}  // namespace lv
