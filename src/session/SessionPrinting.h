// The session's printer: the print engine on the session's terminal, record
// and window, shared by kovax and kovax-cli. The session hands it the
// printer controller's bytes, print cursor line and auto print; it takes the
// printer step of the one-second timer.
#pragma once

#include "config/Messages.h"
#include "print/PrintPort.h"
#include "print/SharedPrintPort.h"
#include "print/SessionPrinter.h"

namespace lv {

class Session;

class SessionPrinting final : private MessageSink {
public:
    explicit SessionPrinting(Session& session);
    ~SessionPrinting() override;
    SessionPrinting(const SessionPrinting&) = delete;
    SessionPrinting& operator=(const SessionPrinting&) = delete;

    SessionPrinter& printer() { return m_printer; }

    // Start-up: the print buffers, the tables and "Initprn.cmd".
    void Start() { m_printer.Start(); }
    // Shut-down: what is buffered goes out, the buffers go.
    void Stop() { m_printer.Stop(); }
    void ClosePrintPort() { m_printer.engine().ClosePrinter(); }
    // printMode, printerPort and its speed in force; status item 3 redrawn.
    void ApplySettings();

private:
    // Messages go to whatever window the session has now.
    void ShowStringMessage(MessageId id) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override;

    Session& m_session;
    // Ports are shared with the other sessions that print on them.
    SharedPortOpener m_ports;
    SystemPrinterDevices m_devices{&m_ports};
    SessionPrinter m_printer;
};

}  // namespace lv
