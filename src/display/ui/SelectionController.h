// The Qt side of the selection: owns the engine, takes the view's left-button
// events, moves text to and from the clipboard, and tells the window what to
// show (SEL lamp, Edit menu states, caret shape, repaints).
//
// Wiring in the main window:
//   m_selection = new SelectionController(terminal, QGuiApplication::clipboard(), messages, this);
//   m_selection->AttachView(m_view);   // mouse selection, repaints, caret shape
//   m_selection->SetTypeChar([this](uint8_t c, uint32_t data) { m_keyboard->TypeChar(c, data); });
//   in Command(n):   if (m_selection->RunCommand(n)) return;   // 30 Copy, 31 Paste, 32 Select, 33 Block Select
//   in the KeyboardHost:
//       SelectionModeOn() -> m_selection->SelectionModeOn()
//       SelectionStep(s)  -> m_selection->SelectionStep(s)
//       EndSelection()    -> m_selection->EndSelection()
//   after a resize of the text area (TerminalView::geometryChanged): m_selection->WindowResized()
//   connect(m_selection, &SelectionController::selLampChanged, ...indicator bar lamp 1...);
//   connect(m_selection, &SelectionController::uiStateChanged, ...RefreshMenuStates...);
//       MenuStateInputs: selectionMode = SelectionModeOn(), blockSelection = UiState().blockSelectChecked,
//       hasSelection = UiState().copyEnabled, clipboardHasText = ClipboardHasText()
//   connect(m_selection, &SelectionController::selectionModeChanged, ...hold received data while on...);
//   connect(m_selection, &SelectionController::cursorMoved, ...refresh the status bar's cursor field...);
//   "&Paste" greying when the Edit menu opens: ClipboardHasText().
//   painter: the selection is not stored in the buffer. When painting a ring line, show
//       every cell whose display column lies in HighlightColumns(ringLine) with the reverse
//       flag flipped (rendition ^ kReverse), blanks and marks with their cell; e.g. give
//       TerminalPainter a std::function<ColumnRange(int ringLine)> that calls it.
#pragma once

#include "display/Selection.h"

#include <QObject>
#include <QPoint>
#include <QPointer>

class QClipboard;

namespace lv {

class MessageSink;
class Terminal;
class TerminalView;

class SelectionController : public QObject {
    Q_OBJECT
public:
    // The terminal and messages outlive the controller; the clipboard may be null (no copy, no paste).
    SelectionController(Terminal& terminal, QClipboard* clipboard, MessageSink& messages, QObject* parent = nullptr);
    ~SelectionController() override;

    // Takes the view's left button (press, drag, release, double click),
    // repaints its changed rows and sets its caret shape.
    void AttachView(TerminalView* view);
    // Where pasted bytes go: Keyboard::TypeChar.
    void SetTypeChar(TypeCharFunction typeChar) { m_typeChar = std::move(typeChar); }

    // Commands 30-33; false for any other command.
    bool RunCommand(int command);
    void Copy();
    void Paste();
    void Select(int kind);  // kNormalSelection or kBlockSelection

    // The keyboard in selection mode: steps 3-10 with the current kind, and Esc.
    bool SelectionModeOn() const { return m_selection.selectionMode(); }
    void SelectionStep(int step);
    void EndSelection();

    // Mouse positions in the view's coordinates (AttachView calls these).
    void MouseDown(QPoint position);
    void MouseMove(QPoint position);
    void MouseUp(QPoint position);

    void WindowResized();

    // "&Paste" is enabled exactly when this is true.
    bool ClipboardHasText() const;
    SelectionUiState UiState() const { return m_selection.UiState(); }
    // For the painter.
    ColumnRange HighlightColumns(int ringLine) const { return m_selection.HighlightColumns(ringLine); }

    Selection& engine() { return m_selection; }
    const Selection& engine() const { return m_selection; }

signals:
    // Something the view shows changed (already repainted when a view is attached).
    void changed();
    void selLampChanged(bool on);
    // Menu checks and greying, caret shape: read UiState().
    void uiStateChanged();
    // The mode began or ended; received data waits while it is on.
    void selectionModeChanged(bool on);
    // The caret moved: the status bar's cursor field follows.
    void cursorMoved();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Apply();
    int TextTop() const;

    Terminal& m_terminal;
    QPointer<QClipboard> m_clipboard;
    MessageSink& m_messages;
    Selection m_selection;
    TypeCharFunction m_typeChar;
    QPointer<TerminalView> m_view;
    SelectionUiState m_shown;
    int m_shownCursorCol = 0;
    int m_shownCursorRow = 0;
};

}  // namespace lv
