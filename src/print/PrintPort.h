// Printers on the runtime: a COM or LPT port from the port map, written
// without blocking, and the print file.
#pragma once

#include "print/PrintEngine.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace lv {

class MessageSink;
class SerialPort;

// Where print ports come from. Sessions that share one printer port put
// their shared-port table behind this; DirectPortOpener opens the device for
// this process alone.
class PrintPortOpener {
public:
    virtual ~PrintPortOpener() = default;
    // A descriptor for `PortId` (COM at baud, no parity, 8 data bits, 1 stop
    // bit; LPT with baud 0), or -1 after the failure message.
    virtual int OpenSharedPort(int portId, uint32_t baud, MessageSink& messages) = 0;
    virtual void ReleaseSharedPort(int portId, int fd) = 0;
};

class DirectPortOpener final : public PrintPortOpener {
public:
    DirectPortOpener();
    ~DirectPortOpener() override;
    int OpenSharedPort(int portId, uint32_t baud, MessageSink& messages) override;
    void ReleaseSharedPort(int portId, int fd) override;

private:
    std::map<int, std::unique_ptr<SerialPort>> m_ports;  // by descriptor
};

// A port printer. Bytes wait in a queue of our own and go to the device as it
// takes them (a write notifier), so a slow or stopped printer never blocks
// the session; only a queue grown past kQueueLimit reports the port busy.
// Closing waits at most two seconds (poll, not a spin) for the rest to go out.
class PortPrinterSink final : public PrinterSink {
public:
    static constexpr std::size_t kQueueLimit = 1 << 20;

    PortPrinterSink(int portId, int fd, PrintPortOpener& opener);
    ~PortPrinterSink() override;

    Result PutByte(uint8_t byte, std::string& text) override;
    void DiscardPending() override;
    bool Gone() const override;

    std::size_t pending() const { return m_queue.size() - m_head; }
    // Writes what the device takes now; the notifier calls it too.
    void Drain();

private:
    void DrainNow();

    int m_portId;
    int m_fd;
    PrintPortOpener& m_opener;
    std::vector<uint8_t> m_queue;
    std::size_t m_head = 0;
    std::string m_error;  // set when the device refused a write
    std::unique_ptr<QSocketNotifier> m_notifier;
};

// The print file, written from its start.
class FilePrinterSink final : public PrinterSink {
public:
    // Null when the file cannot be created or opened for writing.
    static std::unique_ptr<FilePrinterSink> Open(const std::string& path);
    ~FilePrinterSink() override;
    Result PutByte(uint8_t byte, std::string& text) override;

private:
    explicit FilePrinterSink(int fd) : m_fd(fd) {}
    int m_fd;
};

// Ports through an opener (DirectPortOpener unless another is given), files as they are.
class SystemPrinterDevices final : public PrinterDevices {
public:
    explicit SystemPrinterDevices(PrintPortOpener* opener = nullptr);
    ~SystemPrinterDevices() override;
    std::unique_ptr<PrinterSink> OpenPort(int portId, uint32_t baud, MessageSink& messages) override;
    std::unique_ptr<PrinterSink> OpenFile(const std::string& path) override;

private:
    std::unique_ptr<PrintPortOpener> m_ownOpener;
    PrintPortOpener* m_opener;
};

}  // namespace lv
