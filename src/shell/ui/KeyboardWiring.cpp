// The keyboard engine over the session and the window.
#include "shell/ui/KeyboardWiring.h"

#include "display/ui/SelectionController.h"
#include "display/ui/TerminalView.h"
#include "display/ui/IndicatorBar.h"
#include "keyboard/ui/KeyboardDialogs.h"
#include "keyboard/ui/MacroDialogs.h"
#include "print/SessionPrinter.h"
#include "session/Session.h"
#include "shell/MenuCommands.h"
#include "shell/ui/WindowCommands.h"
#include "terminal/ThaiText.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QTimer>

#include <utility>

namespace lv {

// Connects the keyboard engine to the view, the session and the window, and shows timed notices
// that leave the keyboard alone. LoadAtStartup builds the map, the engine and the input translator
// and hooks the view; Attach later adds commands, lamp and selection. Key events go from the view
// through KeyPress to the engine, which answers through the KeyboardHost methods, and these act on
// the session. The wait depth blocks keys while a synchronous wait runs, and the cached keypad and
// cursor-key modes are compared with the terminal before keys are handled.
void ShowDelayMessage(QWidget* parent, const QString& text, int seconds) {
    auto* box = new QMessageBox(QMessageBox::NoIcon, QStringLiteral("Message"), text, QMessageBox::NoButton, parent);
    box->setObjectName(QStringLiteral("DELAYMESSDIALOG"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    // The keyboard stays with the terminal meanwhile.
    box->setAttribute(Qt::WA_ShowWithoutActivating);
    box->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    box->show();
    // The box is the timer's context, so a box closed and deleted earlier cancels the call.
    QTimer::singleShot(seconds * 1000, box, &QWidget::close);
}

namespace {

// Commands arrive without a key event, so Shift and Ctrl are read from the application's present
// state.
KeyModifiers ModifiersNow() {
    const Qt::KeyboardModifiers m = QGuiApplication::keyboardModifiers();
    return KeyModifiers{m.testFlag(Qt::ShiftModifier), m.testFlag(Qt::ControlModifier), true};
}

}  // namespace

KeyboardWiring::KeyboardWiring(Session& session, TerminalView& view, MessageSink& messages, QObject* parent)
    : QObject(parent), m_session(session), m_view(&view), m_messages(messages) {}

// The view's handlers capture this object and must be cleared if the view outlives it. The guarded
// pointer is null when the view went first.
KeyboardWiring::~KeyboardWiring() {
    if (m_view) {
        m_view->removeEventFilter(this);
        m_view->keyHandler = nullptr;
        m_view->keyReleaseHandler = nullptr;
        m_view->inputMethodHandler = nullptr;
    }
    if (m_macros.Recording()) m_macros.StopRecording(m_messages);
}

// The order matters: the engine holds on to the map and the macros, and the input translator to
// the engine. Until this has run, key events are not taken.
void KeyboardWiring::LoadAtStartup() {
    m_map = std::make_unique<KeyMap>();
    DefaultKeyMapAll(*m_map);
    LoadKeyMap(*m_map, kKeyMapFileName, m_messages);  // a missing file keeps the built-in map
    // Read now, so macro keys work before the directory dialog is opened.
    m_macros.ReadMacroTableAtStartup(m_messages);
    m_keyboard =
        std::make_unique<Keyboard>(m_session.config(), *m_map, m_macros, static_cast<KeyboardHost&>(*this), m_messages);
    m_input = std::make_unique<KeyboardInput>(*m_keyboard);
    // The terminal and the keyboard start from the same stored modes.
    m_applicationKeypad = !m_session.terminal().applicationKeypad();
    m_applicationCursorKeys = !m_session.terminal().applicationCursorKeys();
    // Both cached modes were just set to the opposite of the terminal's, so both comparisons
    // differ and the engine receives both values.
    SyncKeyModes();
    if (!m_view) return;
    m_view->keyHandler = [this](QKeyEvent* e) { return KeyPress(e); };
    m_view->keyReleaseHandler = [this](QKeyEvent* e) { return KeyRelease(e); };
    m_view->inputMethodHandler = [this](const QString& text) { InputMethodCommit(text); };
    m_view->installEventFilter(this);
}

void KeyboardWiring::Attach(WindowCommands& commands, QWidget* dialogParent, IndicatorBar* indicators,
                            SelectionController* selection) {
    m_commands = &commands;
    m_dialogParent = dialogParent;
    m_indicators = indicators;
    m_selection = selection;
    // Brings the lamp into line with a recording that may already be running.
    if (m_indicators) m_indicators->SetIndicator(IndicatorBar::kRecording, m_macros.Recording() ? 1 : 0);
    // A handler's result tells the window whether the configuration changed; the macro and key
    // commands below therefore return false.
    commands.AddCommand(cmd::Keyboard, [this](int) { return KeyboardCommand(); });
    for (int command : {cmd::RunMacro, cmd::EditMacro})
        commands.AddCommand(command, [this](int c) {
            MacroCommand(c);
            return false;
        });
    commands.AddCommand(cmd::EndMacroRecording, [this](int) {
        EndMacroRecording();
        return false;
    });
    // F10 and Alt+F1..F12 when the window's accelerators catch them.
    const auto toKeyboard = [this](int c) {
        KeyCommand(c, ModifiersNow());
        return false;
    };
    commands.AddCommand(cmd::PassF10, toKeyboard);
    // Covers the whole range, both ends included, so the twelve command numbers must stay
    // consecutive.
    for (int command = cmd::AltF1; command <= cmd::AltF12; ++command) commands.AddCommand(command, toKeyboard);
}

// ---- key events ----

bool KeyboardWiring::KeyPress(QKeyEvent* event) {
    if (!m_input) return false;
    // During a wait a key press is reported as taken, which keeps the view from acting on it.
    if (m_waitDepth > 0) {
        if (event->key() == Qt::Key_Escape) m_session.EscapePressed();
        return true;
    }
    // The host may have switched modes since the last key, so they are compared before this one is
    // translated.
    SyncKeyModes();
    return m_input->KeyPress(*event);
}

bool KeyboardWiring::KeyRelease(QKeyEvent* event) {
    // Unlike a press, a release during a wait is reported as not taken.
    if (!m_input || m_waitDepth > 0) return false;
    SyncKeyModes();
    return m_input->KeyRelease(*event);
}

void KeyboardWiring::InputMethodCommit(const QString& text) {
    if (m_input && m_waitDepth == 0) m_input->InputMethodCommit(text);
}

bool KeyboardWiring::eventFilter(QObject* watched, QEvent* event) {
    // The accelerators the keyboard knows (F10, Alt+Fn, Alt+M...) come to the
    // view as keys, so that they arrive with their exact modifiers.
    if (watched == m_view && event->type() == QEvent::ShortcutOverride && m_input) {
        if (m_waitDepth > 0) {  // no accelerator runs during a wait either
            event->accept();
            return true;
        }
        auto* key = static_cast<QKeyEvent*>(event);
        const KeyDownInput in = KeyDownFromQt(key->key(), key->modifiers(), false, m_input->NumLock());
        // Accepting a ShortcutOverride makes Qt deliver the combination as an ordinary key press
        // instead of firing the shortcut. Other combinations go to the base class.
        if (FindAccelerator(in.virtualKey, in.alt, in.modifiers) != 0) {
            event->accept();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Passes on just the modes that differ from the cached ones, so calling it before every key costs
// two comparisons.
void KeyboardWiring::SyncKeyModes() {
    if (!m_keyboard) return;
    const Terminal& t = std::as_const(m_session).terminal();
    if (t.applicationKeypad() != m_applicationKeypad) {
        m_applicationKeypad = t.applicationKeypad();
        m_keyboard->SetKeypad(m_applicationKeypad);
    }
    if (t.applicationCursorKeys() != m_applicationCursorKeys) {
        m_applicationCursorKeys = t.applicationCursorKeys();
        m_keyboard->SetCursorKeys(m_applicationCursorKeys);
    }
}

// ---- commands ----

void KeyboardWiring::KeyCommand(int command, KeyModifiers modifiers) {
    if (!m_keyboard) return;
    if (command == cmd::EndMacroRecording) {
        EndMacroRecording();
        return;
    }
    SyncKeyModes();
    m_keyboard->RunAccelerator(command, modifiers);
}

bool KeyboardWiring::KeyboardCommand() {
    if (!m_map) return false;
    return KeyboardDialog::Run(DialogParent(), m_session.config(), *m_map, m_messages);
}

void KeyboardWiring::MacroCommand(int command) {
    if (!m_keyboard) return;
    const Macros::Sender send = [this](std::string_view piece) { m_keyboard->SendPlayed(piece); };
    if (command == cmd::RunMacro) {
        MacroDirDialog::Run(DialogParent(), MacroDirDialog::kRun, m_macros, m_messages, send);
        return;
    }
    const int slot = MacroDirDialog::Run(DialogParent(), MacroDirDialog::kEdit, m_macros, m_messages, send);
    // A negative slot means that nothing was picked for recording.
    if (slot < 0) return;
    // The lamp is lit after the engine reports that recording has started, so a refused start
    // leaves it dark.
    if (m_keyboard->StartMacroRecording(slot) && m_indicators) m_indicators->SetIndicator(IndicatorBar::kRecording, 1);
}

void KeyboardWiring::EndMacroRecording() {
    if (m_keyboard && m_keyboard->MacroRecording()) m_keyboard->StopMacroRecording();
}

// A selection holds only the screen; "Pause" holds the line too.
void KeyboardWiring::HoldForSelection(bool on) { m_session.SetDisplayHold(on); }

// m_pauseHold is the state wanted by the keyboard; the session is called just when its own state
// differs.
void KeyboardWiring::ApplyHold() {
    if (m_pauseHold != m_session.holdScreen()) m_session.SetHoldScreen(m_pauseHold);
}

QWidget* KeyboardWiring::DialogParent() const {
    if (m_dialogParent) return m_dialogParent;
    return m_view ? m_view->window() : nullptr;
}

// ---- KeyboardHost ----

void KeyboardWiring::SendToHost(std::string_view bytes) { m_session.SendText(bytes); }

void KeyboardWiring::ShowAsReceived(std::string_view bytes) { m_session.ShowLocally(bytes); }

void KeyboardWiring::Beep() {
    if (beep)
        beep();
    else
        QApplication::beep();
}

void KeyboardWiring::PrintScreen() {
    if (printScreen)
        printScreen();
    else
        m_session.printer().PrintScreen();
}

void KeyboardWiring::HoldScreenChanged(bool hold) {
    m_pauseHold = hold;
    ApplyHold();
}

void KeyboardWiring::SendBreak() { m_session.SendBreak(m_session.medium()); }

// Gives -1 when no byte precedes the cursor: at column 0, or with the row outside the screen. With
// the cursor in column 5 the byte at index 4 is returned. LineIndex turns the screen row into the
// stored line. An active status line has its own column and characters.
int KeyboardWiring::ByteBeforeCursor() const {
    const ScreenBuffer& s = std::as_const(m_session).terminal().screen();
    if (s.statusLineActive) return s.statusCol > 0 ? s.statusChars[static_cast<std::size_t>(s.statusCol - 1)] : -1;
    if (s.cursorCol <= 0 || s.cursorRow < 0 || s.cursorRow >= s.rows) return -1;
    return s.Chars(s.LineIndex(s.cursorRow))[s.cursorCol - 1];
}

// The table covers the upper half: 0xA1 reads entry 0x21, while bytes below 0x80 come back
// unchanged.
uint8_t KeyboardWiring::TisToKu(uint8_t tis) const { return tis >= 0x80 ? kTisToKu[tis - 0x80] : tis; }

bool KeyboardWiring::SelectionModeOn() const { return m_selection && m_selection->SelectionModeOn(); }

void KeyboardWiring::SelectionStep(int step) {
    if (m_selection) m_selection->SelectionStep(step);
}

void KeyboardWiring::EndSelection() {
    if (m_selection) m_selection->EndSelection();
}

void KeyboardWiring::RunCommand(int command) {
    if (m_commands) m_commands->RunCommand(command);
}

void KeyboardWiring::MacroRecordingEnded() {
    ShowDelayMessage(DialogParent(), QStringLiteral("End Recording Macro..."), 1);
    if (m_indicators) m_indicators->SetIndicator(IndicatorBar::kRecording, 0);
}

}  // namespace lv
