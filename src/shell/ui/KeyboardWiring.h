// The keyboard in the running window: the key map and macro table read at
// start-up, the view's key events into the engine, the engine's requests
// carried out over the session, and the keyboard and macro commands.
#pragma once

#include "keyboard/ui/KeyEventMap.h"
#include "keyboard/Keyboard.h"
#include "keyboard/Macros.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QKeyEvent;
class QWidget;

namespace lv {

class IndicatorBar;
class MessageSink;
class SelectionController;
class Session;
class TerminalView;
class WindowCommands;

// "DELAYMESSDIALOG": the text for some seconds. The window goes on working
// meanwhile, so data that arrives is not held up by the notice.
void ShowDelayMessage(QWidget* parent, const QString& text, int seconds);

class KeyboardWiring final : public QObject, private KeyboardHost {
    Q_OBJECT
public:
    KeyboardWiring(Session& session, TerminalView& view, MessageSink& messages, QObject* parent = nullptr);
    ~KeyboardWiring() override;

    // Start-up: the built-in map, then "Lanvista.kbd" and the macro table of
    // the current directory; the view's keys come here from then on.
    void LoadAtStartup();
    // Adds the keyboard's commands (45, 60, 61, 101, 102, 120-131) to the
    // window's; its dialogs open over dialogParent. The MAC lamp, and the
    // selection that takes the keys while its mode is on.
    void Attach(WindowCommands& commands, QWidget* dialogParent, IndicatorBar* indicators,
                SelectionController* selection);

    // From the view; true when taken.
    bool KeyPress(QKeyEvent* event);
    bool KeyRelease(QKeyEvent* event);
    void InputMethodCommit(const QString& text);

    // 101 (F10), 102 (end recording) and 120-131 (Alt+F1..F12 to the map).
    void KeyCommand(int command, KeyModifiers modifiers);
    // 45 "&Keyboard...": true when the dialog ended with OK.
    bool KeyboardCommand();
    // 60 "&Run Macro ...", 61 "&Edit Macro ...".
    void MacroCommand(int command);
    // Alt+M: a recording ends with the notice and the MAC lamp put out.
    void EndMacroRecording();

    // The screen waits while a selection is being made (besides "Pause").
    void HoldForSelection(bool on);

    // A synchronous wait for the host (scripts, dialling) runs: keys are
    // dropped, and Esc ends the wait.
    void WaitBegins() { ++m_waitDepth; }
    void WaitEnds() { m_waitDepth = m_waitDepth > 0 ? m_waitDepth - 1 : 0; }
    bool Waiting() const { return m_waitDepth > 0; }

    Keyboard& keyboard() { return *m_keyboard; }
    KeyMap& keyMap() { return *m_map; }
    Macros& macros() { return m_macros; }
    KeyboardInput& input() { return *m_input; }

    // "Printscr" in place of the session's printer (tests count it).
    std::function<void()> printScreen;
    // The desktop's beep; tests count it.
    std::function<void()> beep;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // KeyboardHost
    void SendToHost(std::string_view bytes) override;
    void ShowAsReceived(std::string_view bytes) override;
    void Beep() override;
    void PrintScreen() override;
    void HoldScreenChanged(bool hold) override;
    void SendBreak() override;
    int ByteBeforeCursor() const override;
    uint8_t TisToKu(uint8_t tis) const override;
    bool SelectionModeOn() const override;
    void SelectionStep(int step) override;
    void EndSelection() override;
    void RunCommand(int command) override;
    void MacroRecordingEnded() override;

    // The host's keypad and cursor-key modes reach the key table.
    void SyncKeyModes();
    void ApplyHold();
    QWidget* DialogParent() const;

    Session& m_session;
    QPointer<TerminalView> m_view;
    MessageSink& m_messages;
    std::unique_ptr<KeyMap> m_map;
    Macros m_macros;
    std::unique_ptr<Keyboard> m_keyboard;
    std::unique_ptr<KeyboardInput> m_input;
    WindowCommands* m_commands = nullptr;
    QPointer<QWidget> m_dialogParent;
    QPointer<IndicatorBar> m_indicators;
    QPointer<SelectionController> m_selection;
    bool m_applicationKeypad = false;
    bool m_applicationCursorKeys = false;
    bool m_pauseHold = false;
    int m_waitDepth = 0;
};

}  // namespace lv
