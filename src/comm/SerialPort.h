// A COM or LPT port on termios: opened non-blocking without a controlling
// terminal and exclusively, line settings, XON/XOFF, break, error flags.
// Readiness is the caller's: a QSocketNotifier on handle().
#pragma once

#include "comm/PortErrors.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QTimer;

namespace lv {

class SerialPort {
public:
    SerialPort();
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Queue sizes above 2048 (input) or 1024 (output) are refused. Returns the
    // handle or -1; a port held by anyone else fails.
    int OpenPort(int portId, int inputQueue, int outputQueue, bool overlapped);
    // Opens a device path directly (the port map's answer).
    int OpenDevice(const std::string& path);
    void ClosePort();
    // Hands the open descriptor (still locked and exclusive) to the caller,
    // who closes it; the port object is closed afterwards.
    int ReleaseHandle();
    bool IsOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }
    const std::string& devicePath() const { return m_path; }

    // Record indexes of the line settings; true on success.
    bool ConfigurePort(int baudIndex, int parityIndex, int dataBitsIndex, int stopBitsIndex);
    bool SetXonXoff(uint8_t xon, uint8_t xoff, int queueSize);
    // Off while a protocol sends XON and XOFF as data; a held output resumes.
    bool SetSoftwareFlow(bool on);
    // IXON alone: XON and XOFF from the peer resume and pause what this side
    // sends (the line discipline then looks at every byte that arrives for
    // them); a held output resumes when it goes off.
    bool SetOutputFlow(bool on);
    // Break on, off again after 275 ms by a timer; done runs then.
    bool SendBreakSignal(std::function<void()> done = {});
    bool BreakActive() const { return m_breakTimer != nullptr; }

    // Modem lines. A pty has none: setting them succeeds with no effect and
    // reading them reports carrier and clear-to-send present.
    bool SetDtr(bool on);
    bool SetRts(bool on);
    struct ModemStatus {
        bool carrier = true;
        bool clearToSend = true;
    };
    bool GetModemStatus(ModemStatus& status) const;

    // The count written (0 on failure).
    int WritePort(const uint8_t* bytes, int count);
    // At most capacity - 1 bytes of what is queued, never blocking; 0 after
    // clearing line errors or when nothing waits. -1 when the line has hung up
    // (the device went away).
    int ReadPort(uint8_t* buffer, int capacity);
    // Bytes queued for reading (FIONREAD) and not yet sent (TIOCOUTQ), 0 when unknown.
    int QueuedInput() const;
    int QueuedOutput() const;
    // Reads and clears the error flags; text filled unless None.
    PortErrorResult GetPortErrorText(std::string& text);
    // 1 sent, 0 hard error (text filled), -1 try again.
    int WritePrintChar(uint8_t byte, std::string& text);

    // Flow-control limits last set (kept for the record; the kernel has its own).
    int xonLimit() const { return m_xonLimit; }
    int xoffLimit() const { return m_xoffLimit; }

private:
    // Error flags since the last call; false when they cannot be read.
    bool TakeErrorFlags(uint32_t& flags);

    int m_fd = -1;
    std::string m_path;
    bool m_countersKnown = false;
    bool m_noCounters = false;  // the driver keeps none (pty, printer)
    struct Counters {
        int brk = 0, frame = 0, parity = 0, overrun = 0, bufOverrun = 0;
    } m_counters;
    int m_xonLimit = 0;
    int m_xoffLimit = 0;
    QTimer* m_breakTimer = nullptr;
};

}  // namespace lv
