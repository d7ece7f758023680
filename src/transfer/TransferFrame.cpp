// Starting, stepping and ending transfers, and the transfer messages.
#include "transfer/TransferFrame.h"

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "transfer/TransferFiles.h"

#include <new>

namespace lv {
namespace {

// Runs a single transfer by stepping the engine that m_kind names. The first SendStep or
// ReceiveStep call sets up the transfer; later calls advance it until the engine returns a nonzero
// result, which EndSend or EndReceive stores as the transfer state and reports to the window. An
// ASCII receive differs: it is moved on by AsciiReceiveStep and has its own ending. The engines'
// observer calls pass through Router to the window given at the start, so that window must stay
// alive until the transfer has ended. All engines share the context with its input, settings and
// userBreak flag.
constexpr std::size_t kTransferBuffer = 2068;

// Both translation enums define only 0 to 2, so a larger stored value falls back to None: 2 stays
// 2, while 7 becomes 0.
template <typename E>
E Choice(uint8_t value) {
    return value <= 2 ? static_cast<E>(value) : static_cast<E>(0);
}

}  // namespace

TransferSettings TransferSettingsFromConfig(const ConfigRecord& record) {
    TransferSettings s;
    s.downloadDir = FieldText(record.downloadDir);
    s.asciiSendCr = Choice<CrTranslation>(record.asciiSendCr);
    s.asciiSendLf = Choice<LfTranslation>(record.asciiSendLf);
    s.asciiRecvCr = Choice<CrTranslation>(record.asciiRecvCr);
    s.asciiRecvLf = Choice<LfTranslation>(record.asciiRecvLf);
    s.kermitSendPacket = record.kermitSendPacket;
    s.kermitRecvPacket = record.kermitRecvPacket;
    s.kermitText = record.kermitFileType == 1;
    s.renameOnCollision = record.kermitCollision == 1;
    // A serial line at 8 data bits and no parity; a network session says so
    // itself once its negotiation is known (the session's transfer sets it).
    s.eightBitLine = record.medium == 0 && record.parity == 0 && record.dataBits == 1;
    // No field of the record decides this, so Kermit does not stream unless the settings are
    // changed after this call.
    s.reliableLine = false;
    return s;
}

// The numbers match the values of TransferProtocol; 0, 2 and anything above 5 take the default
// branch.
TransferProtocol FrameProtocol(uint8_t protocol) {
    switch (protocol) {
    case 1: return TransferProtocol::Ascii;
    case 3: return TransferProtocol::Zmodem;
    case 4: return TransferProtocol::Ymodem;
    case 5: return TransferProtocol::Xmodem;
    default: return TransferProtocol::Kermit;
    }
}

// Going through FrameProtocol first settles unknown values, so only ASCII is left to replace: 1
// gives Kermit, 4 stays YMODEM.
TransferProtocol ScriptProtocol(uint8_t protocol) {
    const TransferProtocol p = FrameProtocol(protocol);
    return p == TransferProtocol::Ascii ? TransferProtocol::Kermit : p;
}

// Until the first start no window is set, and the router's calls are then dropped.
void TransferFrame::Router::ShowFile(std::string_view name, uint64_t size, int number) {
    if (window) window->ShowFile(name, size, number);
}
void TransferFrame::Router::ShowTotals(int files, uint64_t bytes) {
    if (window) window->ShowTotals(files, bytes);
}
void TransferFrame::Router::ShowProgress(uint64_t fileDone, uint64_t allDone) {
    if (window) window->ShowProgress(fileDone, allDone);
}
void TransferFrame::Router::ShowStatusText(std::string_view text) {
    if (window) window->ShowStatusText(text);
}
void TransferFrame::Router::PeerError(std::string_view text) {
    if (window) window->PeerError(text);
}
void TransferFrame::Router::TextReply(std::string_view bytes) {
    if (window) window->TextReply(bytes);
}

void TransferFrame::Router::TransferMessage(const std::string& text) {
    // The window's message line tells the outcome, not the last retry.
    if (window) window->ShowStatusText(text);
    // With progress messages off, the outcome still reached the window's message line above; just
    // the separate message is left out.
    if (!m_frame.progressMessages) return;
    // A script gets a message that goes away after two seconds. The return holds even without a
    // window, so a script never ends up at the box below.
    if (m_frame.scriptStarted) {
        if (window) window->ShowDelayMessage(text, 2);
        return;
    }
    m_frame.m_ctx.messages->ShowMessage("Transfer Infomation", text, MessageIcon::Information);
}

TransferFrame::TransferFrame(TransferContext& context)
    : m_ctx(context),
      m_router(*this),
      m_kermit(context),
      m_asciiSender(context),
      m_asciiReceiver(context),
      m_zmodem(context),
      m_xmodem(context) {
    // The context now points into this object, so it must not be used for engine calls once the
    // frame is gone.
    m_ctx.observer = &m_router;
}

// The probe of 2 * 2068 = 4136 bytes is freed again on return. The nothrow form gives null instead
// of an exception, so the user gets a message and the start fails in an orderly way.
bool TransferFrame::AllocateBuffers() {
    // The engines keep their packet buffers; this only proves the memory is there.
    std::unique_ptr<uint8_t[]> probe(new (std::nothrow) uint8_t[2 * kTransferBuffer]);
    if (!probe) {
        m_ctx.messages->ShowStringMessage(MessageId::NoMemoryForPacket);
        return false;
    }
    return true;
}

// Prepares a send without sending anything. Both failing returns come before m_transferState
// changes, so the earlier state stays and the window hears neither TransferStarted nor
// TransferEnded. An empty optional means there is no list to send.
bool TransferFrame::StartSend(TransferObserver& window, std::optional<SendList> list, TransferProtocol protocol) {
    m_ctx.observer = &m_router;
    m_router.window = &window;
    m_window = &window;
    m_list = std::move(list);
    if (!m_list) return false;
    if (!AllocateBuffers()) {
        m_list.reset();
        return false;
    }
    // Bytes from before the start would be taken for the peer's answers, and a Stop pressed
    // earlier would end the new transfer at its first step.
    m_ctx.input->DrainInput();
    m_ctx.userBreak = false;
    window.ShowTotals(m_list->fileCount(), m_list->totalBytes);
    // Shows the first file before the engine opens it; "/data/a.txt" appears as "a.txt".
    if (!m_list->entries.empty()) {
        const std::string& first = m_list->entries.front().path;
        std::size_t slash = first.find_last_of('/');
        window.ShowFile(slash == std::string::npos ? first : first.substr(slash + 1), m_list->entries.front().size, 1);
    }
    window.ShowStatusText("Set up transfer synchronization...");
    switch (protocol) {
    case TransferProtocol::Ascii: m_kind = Kind::AsciiSend; break;
    case TransferProtocol::Zmodem: m_kind = Kind::ZmodemSend; break;
    case TransferProtocol::Ymodem:
    case TransferProtocol::Xmodem:
        m_kind = Kind::XmodemSend;
        m_xmodem.SetVariant(protocol == TransferProtocol::Ymodem ? XmodemVariant::Ymodem : XmodemVariant::Xmodem);
        break;
    default: m_kind = Kind::KermitSend; break;
    }
    // All four are restarted, not just the chosen one, so nothing an abandoned transfer left in
    // another engine lives on.
    m_kermit.Restart();
    m_zmodem.Restart();
    m_xmodem.Restart();
    m_asciiSender.Restart();
    m_transferState = kTransferRunning;
    window.TransferStarted();
    return true;
}

// While a transfer runs, the arguments are ignored: the list and engine chosen at the start go on.
// The starting call also performs the first step. A return of 1 says only that a step was made,
// even if that step ended the transfer in failure; the outcome is in transferState().
int TransferFrame::SendStep(TransferObserver& window, const std::string& fileText, TransferProtocol protocol) {
    if (m_transferState != kTransferRunning &&
        !StartSend(window, BuildSendList(fileText, *m_ctx.files, *m_ctx.messages), protocol))
        return 0;
    int result;
    switch (m_kind) {
    case Kind::AsciiSend: result = m_asciiSender.AsciiSendStep(*m_list); break;
    case Kind::ZmodemSend: result = m_zmodem.SendStep(*m_list); break;
    case Kind::XmodemSend: result = m_xmodem.SendStep(*m_list); break;
    default: result = m_kermit.KermitSendStep(*m_list); break;
    }
    if (result != 0) EndSend(result);
    return 1;
}

// A running transfer is refused, because SendStep would just continue it and drop this list. The
// empty file text is not parsed: StartSend has set the running state, so SendStep skips building a
// list.
int TransferFrame::StartSendList(TransferObserver& window, SendList list, TransferProtocol protocol) {
    if (m_transferState == kTransferRunning) return 0;
    if (!StartSend(window, std::move(list), protocol)) return 0;
    return SendStep(window, "", protocol);
}

// EndInput needs m_kind, so the kind is cleared only after it. The window is told last, when the
// list is gone and transferState() already gives the result, so it finds the frame settled.
void TransferFrame::EndSend(int result) {
    m_transferState = result;
    m_ctx.userBreak = false;
    m_list.reset();
    m_asciiSender.CloseFile();
    m_kermit.Restart();
    m_zmodem.Restart();
    m_xmodem.Restart();
    EndInput(result);
    m_kind = Kind::None;
    if (m_window) m_window->TransferEnded(result);
}

// Works like SendStep: the first call checks the folder and stores what later steps need, and
// later arguments are ignored. The returns of 0 come before the running state is set.
int TransferFrame::ReceiveStep(TransferObserver& window, const std::string& directory, const std::string& name,
                               TransferProtocol protocol, KermitStartMode mode) {
    if (m_transferState != kTransferRunning) {
        m_ctx.observer = &m_router;
        m_router.window = &window;
        m_window = &window;
        if (!AllocateBuffers()) return 0;
        if (!m_ctx.files->IsDirectory(directory)) {
            // A script is not asked a question; it sees a timed message and the receive fails.
            if (scriptStarted) {
                window.ShowDelayMessage("Invalid Download directory...", 2);
                return 0;
            }
            if (!window.AskYesNo("Transfer Information", "Invalid Download dir, Do you want to create it ?")) return 0;
            if (!m_ctx.files->CreateDirectory(directory)) {
                m_ctx.messages->ShowMessage("Transfer Information", "Error, Can't create this dir..",
                                            MessageIcon::Exclamation);
                return 0;
            }
        }
        m_ctx.input->DrainInput();
        m_ctx.userBreak = false;
        // Kept because the engine is handed these at every step, whatever later calls pass. The
        // argument is the file name for XMODEM and the start mode's argument for Kermit.
        m_mode = mode;
        m_argument = name;
        m_transferState = kTransferRunning;
        window.TransferStarted();
        if (protocol == TransferProtocol::Ascii) {
            m_kind = Kind::AsciiReceive;
            if (!m_asciiReceiver.Start(directory, name)) {
                // EndAsciiReceive would report a running state as completed, so a failed start is
                // set to idle first. The call still returns 1.
                m_transferState = kTransferIdle;
                EndAsciiReceive();
            }
            return 1;
        }
        // The engines read the folder from the shared settings, so this value stays there after
        // the transfer. ASCII was given the folder directly and has already returned.
        m_ctx.settings.downloadDir = directory;
        switch (protocol) {
        case TransferProtocol::Zmodem:
            m_kind = Kind::ZmodemReceive;
            m_zmodem.Restart();
            break;
        case TransferProtocol::Ymodem:
        case TransferProtocol::Xmodem:
            m_kind = Kind::XmodemReceive;
            m_xmodem.SetVariant(protocol == TransferProtocol::Ymodem ? XmodemVariant::Ymodem : XmodemVariant::Xmodem);
            m_xmodem.Restart();
            break;
        default:
            m_kind = Kind::KermitReceive;
            m_kermit.Restart();
            break;
        }
    }
    if (m_kind == Kind::AsciiReceive) {
        AsciiReceiveStep();
        return 1;
    }
    int result;
    switch (m_kind) {
    case Kind::ZmodemReceive: result = m_zmodem.ReceiveStep(); break;
    case Kind::XmodemReceive: result = m_xmodem.ReceiveStep(m_argument); break;
    default: result = m_kermit.KermitReceiveStep(m_mode, m_argument); break;
    }
    if (result != 0) EndReceive(result);
    return 1;
}

void TransferFrame::EndReceive(int result) {
    m_transferState = result;
    m_ctx.userBreak = false;
    m_kermit.Restart();
    m_zmodem.Restart();
    m_xmodem.Restart();
    EndInput(result);
    m_kind = Kind::None;
    if (m_window) m_window->TransferEnded(result);
}

// ZMODEM, YMODEM and XMODEM stop reading at their own last byte: a host's
// prompt right behind it is shown. Kermit and a failed transfer drop what waits.
void TransferFrame::EndInput(int result) {
    // Depends on m_kind, so callers must reset it only after this call.
    const bool ownEnd = m_kind == Kind::ZmodemSend || m_kind == Kind::ZmodemReceive || m_kind == Kind::XmodemSend ||
                        m_kind == Kind::XmodemReceive;
    if (ownEnd && result == kTransferCompleted) {
        const bool zmodem = m_kind == Kind::ZmodemReceive || m_kind == Kind::ZmodemSend;
        // The ZMODEM engine offers bytes it read past its end. XMODEM leaves its read loop at the
        // finishing byte, so what follows is still in the ring.
        m_ctx.input->HandBackInput(zmodem ? m_zmodem.afterEnd() : std::string());
    } else {
        m_ctx.input->DrainInput();
    }
}

// The data path may call this at any time; without an ASCII receive it does nothing. A 2 from the
// engine ends the receive, with the state set to idle first so that this is what the window hears.
void TransferFrame::AsciiReceiveStep() {
    if (!asciiReceiving()) return;
    if (m_asciiReceiver.AsciiReceiveStep() == 2) {
        m_transferState = kTransferIdle;
        EndAsciiReceive();
    }
}

void TransferFrame::EndAsciiReceive() {
    m_ctx.userBreak = false;
    m_asciiReceiver.Close();
    m_ctx.input->DrainInput();
    m_kind = Kind::None;
    // The callers in this class set the state beforehand: the window hears idle when a step or
    // start ended the receive, and completed after EndAsciiReceiveCommand.
    const int ended = m_transferState == kTransferRunning ? int{kTransferCompleted} : m_transferState;
    if (m_window) m_window->TransferEnded(ended);
}

bool TransferFrame::EndAsciiReceiveCommand(bool sendWindowOpen) {
    if (!asciiReceiving() || sendWindowOpen) return false;
    // Calls the engine directly and ignores its result; going through the frame's own step could
    // end the receive twice.
    m_asciiReceiver.AsciiReceiveStep();  // what already arrived still belongs to the file
    m_transferState = kTransferCompleted;
    EndAsciiReceive();
    if (m_window) m_window->ShowDelayMessage("End Ascii Receiving...", 1);
    return true;
}

// 0 is also the answer when nothing runs and during an ASCII receive; WaitingForInput tells the
// latter apart.
uint64_t TransferFrame::WakeAfterMs() {
    if (!running()) return 0;
    if (m_kind == Kind::AsciiSend) return m_asciiSender.WakeAfterMs();
    if (m_kind == Kind::KermitSend || m_kind == Kind::KermitReceive) return m_kermit.WakeAfterMs();
    if (m_kind == Kind::ZmodemSend || m_kind == Kind::ZmodemReceive) return m_zmodem.WakeAfterMs();
    if (m_kind == Kind::XmodemSend || m_kind == Kind::XmodemReceive) return m_xmodem.WakeAfterMs();
    return 0;
}

bool TransferFrame::WaitingForInput() const {
    if (!running()) return false;
    // An ASCII receive moves only when bytes arrive. An ASCII send falls through to false, since
    // its own timer drives it.
    if (m_kind == Kind::AsciiReceive) return true;
    if (m_kind == Kind::KermitSend || m_kind == Kind::KermitReceive) return m_kermit.WaitingForInput();
    if (m_kind == Kind::ZmodemSend || m_kind == Kind::ZmodemReceive) return m_zmodem.WaitingForInput();
    if (m_kind == Kind::XmodemSend || m_kind == Kind::XmodemReceive) return m_xmodem.WaitingForInput();
    return false;
}

}  // namespace lv
