// Selection commands, mouse and clipboard for the main window.
#include "display/ui/SelectionController.h"

#include "config/Commands.h"
#include "config/Messages.h"
#include "display/ui/TerminalView.h"
#include "terminal/Terminal.h"

#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>

#include <new>
#include <utility>

namespace lv {

// Joins the selection logic to the view, the mouse and the clipboard. Commands and filtered mouse
// events are passed to m_selection, and nearly every one of them then runs Apply, which repaints
// the affected rows, updates the caret and emits signals for what differs from the state last
// shown. That last shown state is taken from the terminal here, so the first Apply reports only
// real changes. A view is optional: without one, the repaint is skipped but the signals still go
// out.
SelectionController::SelectionController(Terminal& terminal, QClipboard* clipboard, MessageSink& messages,
                                         QObject* parent)
    : QObject(parent), m_terminal(terminal), m_clipboard(clipboard), m_messages(messages), m_selection(terminal) {
    m_shown = m_selection.UiState();
    m_shownCursorCol = std::as_const(terminal).screen().cursorCol;
    m_shownCursorRow = std::as_const(terminal).screen().cursorRow;
}

SelectionController::~SelectionController() {
    if (m_view) m_view->removeEventFilter(this);
}

void SelectionController::AttachView(TerminalView* view) {
    // The old view gives up its filter first, so events from just one view arrive. Passing null
    // simply detaches.
    if (m_view) m_view->removeEventFilter(this);
    m_view = view;
    if (m_view) m_view->installEventFilter(this);
}

bool SelectionController::RunCommand(int command) {
    switch (command) {
    case cmd::Copy: Copy(); return true;
    case cmd::Paste: Paste(); return true;
    case cmd::Select: Select(kNormalSelection); return true;
    case cmd::BlockSelect: Select(kBlockSelection); return true;
    // False tells the caller that the command is not a selection command and is still to be
    // handled.
    default: return false;
    }
}

void SelectionController::Copy() {
    std::string bytes;
    // When there is nothing to copy, the clipboard keeps what it holds.
    if (!m_selection.CopySelection(bytes)) return;
    if (m_clipboard) {
        const std::u32string text = ClipboardTextOf(bytes);
        m_clipboard->setText(QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())));
    }
    Apply();
}

void SelectionController::Paste() {
    // Also covers a null clipboard, which is used without a further check below.
    if (!ClipboardHasText()) return;
    std::u32string text;
    try {
        // Converted to whole code points, so a character held as a surrogate pair in the QString
        // arrives as one char32_t.
        const QList<uint> ucs4 = m_clipboard->text().toUcs4();
        text.reserve(static_cast<std::size_t>(ucs4.size()));
        for (uint ch : ucs4) text += static_cast<char32_t>(ch);
    } catch (const std::bad_alloc&) {
        // When memory runs out nothing is pasted; the selection is ended all the same and the user
        // is told.
        m_selection.SelectionStep(m_selection.selectionKind(), kSelEnd);
        m_messages.ShowStringMessage(MessageId::PasteFailed);
        Apply();
        return;
    }
    m_selection.PasteClipboard(text, m_typeChar, m_messages);
    Apply();
}

void SelectionController::Select(int kind) {
    m_selection.SelectCommand(kind);
    Apply();
}

void SelectionController::SelectionStep(int step) {
    // The step is applied to whichever kind of selection is current, so callers need not know if
    // it is normal or block.
    m_selection.SelectionStep(m_selection.selectionKind(), step);
    Apply();
}

void SelectionController::EndSelection() {
    m_selection.SelectionStep(m_selection.selectionKind(), kSelEnd);
    Apply();
}

void SelectionController::MouseDown(QPoint position) {
    m_selection.MouseSelect(MouseAction::ButtonDown, position.x(), position.y(), TextTop());
    Apply();
}

void SelectionController::MouseMove(QPoint position) {
    m_selection.MouseSelect(MouseAction::Move, position.x(), position.y(), TextTop());
    Apply();
}

void SelectionController::MouseUp(QPoint position) {
    m_selection.MouseSelect(MouseAction::ButtonUp, position.x(), position.y(), TextTop());
    Apply();
}

void SelectionController::WindowResized() { m_selection.WindowResized(); }

bool SelectionController::ClipboardHasText() const {
    if (!m_clipboard) return false;
    const QMimeData* mime = m_clipboard->mimeData();
    // Pictures or files on the clipboard do not count, and neither does a missing mimeData.
    return mime && mime->hasText();
}

int SelectionController::TextTop() const { return m_view ? m_view->area().textTop : 0; }

bool SelectionController::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse events are looked at: a view being destroyed still sends
    // others, when it is no longer a TerminalView that m_view may name.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick && type != QEvent::MouseMove &&
        type != QEvent::MouseButtonRelease)
        return false;
    if (watched != m_view) return false;
    switch (type) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so it must count as a press or a quick
    // second drag would not start.
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        MouseDown(e->position().toPoint());
        // True keeps the event from the view itself; other buttons return false and reach it as
        // usual.
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Movement matters only during a drag with the left button held; otherwise the view gets
        // the event.
        if (!(e->buttons() & Qt::LeftButton) || !m_selection.dragging()) return false;
        MouseMove(e->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        MouseUp(e->position().toPoint());
        return true;
    }
    default: return false;
    }
}

// Repaints what changed and tells the window about lamp, menus and caret.
void SelectionController::Apply() {
    const SelectionRepaint repaint = m_selection.TakeRepaint();
    const SelectionUiState ui = m_selection.UiState();
    const ScreenBuffer& s = std::as_const(m_terminal).screen();
    if (m_view) {
        const PaintArea& a = m_view->area();
        if (repaint.all) {
            m_view->update();
        } else if (repaint.rows) {
            const int viewPosition = s.LinePosition(s.viewTop);
            for (int row = 0; row < s.rows; ++row) {
                // One bit per screen row: a mask of 5 repaints rows 0 and 2.
                if (!(repaint.rows & (1u << row))) continue;
                // From screen row to window row: with viewTop at position 100, a line at 103 is
                // window row 3. Rows scrolled out of the window need no repaint.
                const int w = s.LinePosition(s.LineIndex(row)) - viewPosition;
                if (w < 0 || w >= s.winRows) continue;
                m_view->update(QRect(0, a.textTop + w * a.cellHeight, m_view->width(), a.cellHeight));
            }
        }
        if (ui.caretShape != m_shown.caretShape || ui.caretShown != m_shown.caretShown) {
            // Hidden wins over any shape; shape 3 is the block and all others are drawn as an
            // underline.
            const CaretShape shape = !ui.caretShown       ? CaretShape::Hidden
                                     : ui.caretShape == 3 ? CaretShape::Block
                                                          : CaretShape::Underline;
            m_view->SetCaretShape(shape);
        }
        m_view->ShowChanges();  // the caret and view moves the terminal marked
    }
    // The new state is stored before any signal goes out, so a slot that calls back into this
    // class compares with it and does not report the same change again. The old state is kept for
    // the comparisons below.
    const SelectionUiState before = m_shown;
    m_shown = ui;
    // Compared with the last Apply, so cursor moves made by the terminal in between are noticed
    // here too.
    const bool cursorMovedNow = s.cursorCol != m_shownCursorCol || s.cursorRow != m_shownCursorRow;
    m_shownCursorCol = s.cursorCol;
    m_shownCursorRow = s.cursorRow;
    if (repaint.Any() || cursorMovedNow || !(ui == before)) emit changed();
    if (ui.selLamp != before.selLamp) {
        emit selLampChanged(ui.selLamp);
        emit selectionModeChanged(ui.selLamp);
    }
    if (!(ui == before)) emit uiStateChanged();
    if (cursorMovedNow) emit cursorMoved();
}

}  // namespace lv
