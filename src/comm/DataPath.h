// The session's data path: the receive buffer, the protocol ring, delivery of
// received bytes to the screen, the capture file and the transfer protocols,
// the synchronous text waits and the send operations. No Qt: the channel,
// the display and the clock are reached through the interfaces below.
#pragma once

#include "comm/ProtocolRing.h"
#include "comm/Utf8Host.h"
#include "config/TransferState.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <deque>

namespace lv {

struct ConfigRecord;

// The open channel as the data path sees it; the runtime channel implements it.
class DataLink {
public:
    virtual ~DataLink() = default;
    // A read that never blocks: ReadPort for Serial, ReceiveTcp for Telnet.
    // Returns a count, 0 when nothing waits, -1 on error.
    virtual int ReadInput(int medium, uint8_t* buffer, int capacity) = 0;
    // WritePort for Serial (0 when no port is open), SendTcp for Telnet.
    virtual int WriteOutput(int medium, const uint8_t* bytes, int count) = 0;
    // Suspends (false) or resumes (true) the asynchronous delivery.
    virtual void SetAsyncReception(int medium, bool on) = 0;
    // Sleeps until input may be waiting or at most maxMs have passed, taking
    // (not dispatching) keyboard input meanwhile. True when Esc was pressed.
    virtual bool WaitForInput(int medium, uint32_t maxMs) = 0;
    // The millisecond tick.
    virtual uint64_t NowMs() = 0;
};

// Where received bytes go; the session implements it over the terminal, the
// capture file, the print buffer and the transfer protocols.
class DataPathClient {
public:
    virtual ~DataPathClient() = default;
    // One byte for the interpreter (`currentByte`, then `InterpretByte`).
    virtual void InterpretByte(uint8_t byte) = 0;
    // Bytes for the interpreter from the front (never none), as InterpretByte
    // on each. It may stop after any byte whose handling reached outside (a
    // hold may have begun there); returns how many it took, at least one. By
    // default one.
    virtual std::size_t InterpretBytes(std::span<const uint8_t> bytes) {
        InterpretByte(bytes.front());
        return 1;
    }
    // One byte written at the cursor as a character, controls included.
    virtual void WriteLiteral(uint8_t byte) { InterpretByte(byte); }
    // The view returns to the caret's line before a batch is shown.
    virtual void ShowCursorLine() {}
    // Called every 512 bytes of a long batch (between runs) so the window
    // stays alive; it may set `holdScreen`.
    virtual void KeepAlive() {}
    // After a batch: paint the cursor line, refresh status item 1.
    virtual void BatchDisplayed() {}
    // Auto-print: a terminal-output byte for the print buffer; false when the
    // print buffer refuses it (auto-print is then left).
    virtual bool AutoPrintByte(uint8_t byte) { return true; }
    virtual bool AutoPrintOn() const { return false; }
    // The capture file: false when none is open.
    virtual bool CaptureOpen() const { return false; }
    // Appends bytes; returns the count written.
    virtual long WriteCapture(const uint8_t* bytes, long count) { return count; }
    // A failed capture write; shows CaptureWriteFailed.
    virtual void CaptureWriteFailed() {}
    // While a transfer runs: is a file being sent (`sendWindow` open), and is
    // the configured protocol ASCII; one step of the ASCII receiver.
    virtual bool SendWindowOpen() const { return false; }
    virtual void AsciiReceiveStep() {}
    // Esc ended a wait: `userAbort` and the dialling abort flag are set.
    virtual void WaitAborted() {}
    // Terminal output in which the host starts a transfer by itself: where
    // in the batch it begins (-1: it does not); then starting it.
    virtual int HostTransferAt(const uint8_t* bytes, int count) { return -1; }
    virtual void StartHostTransfer() {}
};

// One text of WaitForAnyText and the code it answers with.
struct WaitChoice {
    int code;
    std::string_view text;
};

class DataPath {
public:
    static constexpr int kReceiveBufferSize = 2048;
    static constexpr int kMaxWaitTexts = 10;

    DataPath(ConfigRecord& config, DataLink& link, DataPathClient& client);

    // Received but not yet consumed bytes sit at the start of receiveBuffer.
    uint8_t receiveBuffer[kReceiveBufferSize] = {};
    int pendingCount = 0;
    ProtocolRing protocolRing;
    // 0 while a file transfer runs, otherwise terminal mode.
    int transferState = kTransferIdle;
    // While set nothing is received or sent.
    bool holdScreen = false;
    // "-b": bytes taken by the waits are also interpreted.
    bool echoWhileWaiting = false;

    // A selection is on: only the screen waits. Bytes bound for it are kept
    // in order and shown when the hold ends; transfer bytes still reach the
    // ring and every send goes out.
    void SetDisplayHold(bool on);
    bool displayHeld() const { return m_displayHold; }
    // Terminal-mode reception stops (the line keeps the bytes) while either
    // hold is on.
    bool ReceptionHeld() const { return holdScreen || (m_displayHold && transferState != kTransferRunning); }
    // Written at the cursor without interpretation (a script's ECHO); held
    // with the rest while the display is.
    void ShowLiteral(std::string_view bytes);
    // Shows what a hold kept, unless a hold is still on; the "Pause" release
    // calls it too.
    void ShowHeld();

    // Suspends or resumes asynchronous delivery around a synchronous exchange.
    void SetAsyncReception(int medium, bool on);
    // pendingCount when above 0, else a fresh read into receiveBuffer.
    int FetchInput(int medium);
    // The read step of the ready-read notification; returns the count delivered.
    int ReadAndDeliver(int medium);
    // Consumes the first count bytes of receiveBuffer.
    void DeliverReceived(int count);
    // Interprets the first count bytes of receiveBuffer; returns how many.
    int DisplayReceived(int count);
    // Shows bytes through the display path as if received (local echo,
    // local mode, replay); no capture. Returns how many were shown.
    int DisplayBytes(const uint8_t* bytes, int count);
    // Discards what is waiting when online; nothing is delivered.
    void DrainInput(int medium);

    // True while bytes are being shown (a window pump may run inside).
    bool displaying() const { return m_displayDepth > 0; }

    bool RingHasData() const { return protocolRing.HasData(); }
    uint8_t RingGetByte() { return protocolRing.GetByte(); }

    // True when the text arrived; false when the line stayed idle for
    // timeoutMs or Esc was pressed. The text is found wherever it starts.
    bool WaitForText(int medium, uint32_t timeoutMs, std::string_view text);
    // The code of the first text that arrived, -1 on idle time-out or Esc.
    int WaitForAnyText(int count, uint32_t timeoutMs, const int* codes, const char* const* texts);
    int WaitForAnyText(std::span<const WaitChoice> choices, uint32_t timeoutMs);

    // printf-style; the whole text is sent, however long. Sent only while
    // online and not held; the result is the lower layer's count.
    int SendFormatted(int medium, const char* format, ...) __attribute__((format(printf, 3, 4)));
    int SendText(int medium, std::string_view text);
    int SendRaw(int medium, const uint8_t* bytes, int count);

private:
    // What waits for the screen during a display hold: interpreted bytes, or
    // literal ones (ECHO).
    enum class Held { Received, Local, Literal };
    struct HeldPiece {
        Held kind = Held::Received;
        std::string bytes;
    };

    bool Online() const;
    void ConsumeFront(int count);
    int Interpret(const uint8_t* bytes, int count);
    int InterpretRun(const uint8_t* bytes, int count);
    void InterpretOne(uint8_t byte);
    int InterpretUtf8Run(const uint8_t* bytes, int count, int limit);
    bool Printing() const { return m_terminalOutput && m_client.AutoPrintOn(); }
    void Hold(Held kind, const uint8_t* bytes, int count);

    std::deque<HeldPiece> m_held;
    bool m_showingHeld = false;
    std::size_t m_heldBytes = 0;
    bool m_displayHold = false;

    ConfigRecord& m_config;
    DataLink& m_link;
    DataPathClient& m_client;
    bool m_terminalOutput = false;
    Utf8HostDecoder m_utf8;  // a character split between reads waits here
    int m_displayDepth = 0;
};

}  // namespace lv
