// The selection in the running window: the Edit commands and tool bar
// buttons, the mouse, the highlight in the painter, the SEL lamp, the menu
// states, paste typed through the keyboard, and received data held while a
// selection is being made.
#pragma once

#include <QObject>
#include <QPointer>

namespace lv {

class IndicatorBar;
class KeyboardWiring;
class MainWindow;
class MessageSink;
class SelectionController;
class Terminal;
class TerminalView;

class SelectionWiring final : public QObject {
    Q_OBJECT
public:
    SelectionWiring(MainWindow& window, Terminal& terminal, TerminalView& view, MessageSink& messages,
                    IndicatorBar* indicators, KeyboardWiring* keys);
    ~SelectionWiring() override;

    SelectionController& controller() { return *m_controller; }

private:
    MainWindow& m_window;
    QPointer<TerminalView> m_view;
    QPointer<IndicatorBar> m_indicators;
    KeyboardWiring* m_keys;
    SelectionController* m_controller;
};

}  // namespace lv
