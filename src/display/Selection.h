// Selection and clipboard engine: the selection mode driven by keys and the
// mouse, normal and block selections over the screen (and, with the mouse,
// over the scroll-back as it is shown), the text that goes to the clipboard
// and the bytes a paste types. No Qt; the window applies
// the results (lamp, menu states, caret shape, repaints).
//
// The selection never changes the buffer's renditions: the painter asks
// HighlightColumns(ringLine) for the display columns to show inverted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace lv {

class MessageSink;
class Terminal;
struct ScreenBuffer;

inline constexpr int kNormalSelection = 0;  // "&Select"
inline constexpr int kBlockSelection = 1;   // "&Block Select"

// Codes of SelectionStep.
enum SelectionCode : int {
    kSelBegin = 0,
    kSelEnd = 1,
    kSelChangeKind = 2,
    kSelExtendLeft = 3,
    kSelExtendRight = 4,
    kSelExtendUp = 5,
    kSelExtendDown = 6,
    kSelMoveLeft = 7,
    kSelMoveRight = 8,
    kSelMoveUp = 9,
    kSelMoveDown = 10,
};

enum class MouseAction { ButtonDown, Move, ButtonUp };

// A display column counted from the line's start (hScroll included) and a screen row.
struct SelPoint {
    int column = 0;
    int row = 0;
    friend bool operator==(const SelPoint&, const SelPoint&) = default;
};

// Half-open ranges [first, end).
struct ColumnRange {
    int first = 0;
    int end = 0;
    bool Empty() const { return end <= first; }
    bool Contains(int column) const { return column >= first && column < end; }
    friend bool operator==(const ColumnRange&, const ColumnRange&) = default;
};
using ByteRange = ColumnRange;

// What the window shows for the selection state.
struct SelectionUiState {
    bool selLamp = false;             // SEL lamp of the indicator bar
    bool copyEnabled = false;         // "&Copy"
    bool configEnabled = true;        // "&Terminal..." and "&Display..."
    bool selectChecked = false;       // "&Select"
    bool blockSelectChecked = false;  // "&Block Select"
    int caretShape = 1;               // 1 the normal caret, 3 a whole cell
    bool caretShown = true;           // false while a selection is being extended
    friend bool operator==(const SelectionUiState&, const SelectionUiState&) = default;
};

// What must be repainted because of the selection (screen rows). The
// terminal's own damage (caret, view moves) is marked in the terminal.
struct SelectionRepaint {
    uint32_t rows = 0;  // bit r: screen row r
    bool all = false;
    bool Any() const { return rows || all; }
};

// Shaped like Keyboard::TypeChar: one byte with its key data.
using TypeCharFunction = std::function<void(uint8_t c, uint32_t keyData)>;

// Selected bytes as clipboard text: TIS-620 Thai as Unicode Thai, frame bytes
// 0x80-0x95 as the line-drawing characters they show, 0xA0 as no-break space,
// ASCII (line separators and DEC graphics letters too) as it is, bytes without a
// character as U+FFFD.
std::u32string ClipboardTextOf(std::string_view bytes);
// The way back for a paste; a character with no byte becomes "?".
std::string BytesOfClipboardText(std::u32string_view text);

class Selection {
public:
    // The terminal outlives the selection.
    explicit Selection(Terminal& terminal);

    // The one entry point of the mode. False when the step did nothing
    // (begin on the status line, steps without a mode).
    bool SelectionStep(int kind, int code);
    // "&Select" (kind 0) and "&Block Select" (kind 1): begin, or change the kind.
    void SelectCommand(int kind);
    // The left button in the view: pixel position, and the text area's top.
    void MouseSelect(MouseAction action, int x, int y, int textTop);
    // The main window was resized while the mode is on.
    void WindowResized();

    // "&Copy": only while the mode is on; ends it and gives the selected
    // bytes. False (and nothing) without a mode.
    bool CopySelection(std::string& bytes);
    // "&Paste" of clipboard text: ends the mode, then types every byte up to a
    // zero through typeChar with key data 1. When the private copy cannot be
    // had: string 10027 and nothing typed.
    bool PasteClipboard(std::u32string_view text, const TypeCharFunction& typeChar, MessageSink& messages);
    // The same for bytes already in the buffer's code. Returns the bytes typed.
    int PasteBytes(std::string_view bytes, const TypeCharFunction& typeChar);

    // The selected bytes, rows joined by LF, each without its trailing blanks.
    std::string SelectionText() const;
    void ToggleHighlight(int kind, bool on, bool repaint);

    // For the painter: display columns to show inverted on a ring line
    // (empty when nothing is highlighted there).
    ColumnRange HighlightColumns(int ringLine) const;
    // The selected display columns and byte positions of a screen row,
    // whether or not the highlight is shown.
    ColumnRange SelectedColumns(int row) const;
    ByteRange SelectedBytes(int row) const;
    bool Empty() const { return EmptyFor(m_selectionKind); }

    SelectionUiState UiState() const;
    SelectionRepaint TakeRepaint();

    bool selectionMode() const { return m_selectionMode; }
    int selectionKind() const { return m_selectionKind; }
    SelPoint selStart() const { return m_selStart; }
    SelPoint selEnd() const { return m_selEnd; }
    SelPoint selMoving() const { return m_selMoving; }
    bool highlightShown() const { return m_highlightShown; }
    bool caretShown() const { return m_caretShown; }
    bool selectionMoved() const { return m_selectionMoved; }
    bool resizedDuringSelection() const { return m_resizedDuringSelection; }
    bool dragging() const { return m_dragging; }
    // A mouse selection made on a scrolled-back view: its rows are counted
    // from the screen's top (negative in the scroll-back) and the view stays.
    bool viewAnchored() const { return m_viewAnchored; }

private:
    // The cursor fields the mode borrows; put back when it ends.
    struct SavedContext {
        int cursorCol = 0;
        int cursorRow = 0;
        int hScroll = 0;
        int viewTop = 0;
        int topLine = 0;
    };

    void Begin(int kind);
    void End();
    void ChangeKind(int kind);
    void Move(int code);
    void Extend(int code, int n);
    void ExtendOnce(int code);
    bool EmptyFor(int kind) const;
    ColumnRange ColumnsFor(int kind, int row) const;
    // Puts the caret at a display column of a screen row, scrolling the view
    // as needed; the cursor byte is the one shown there.
    void PlaceCaret(int column, int row);
    SelPoint CaretPoint() const;
    void MarkRows(int from, int to);
    // The first row of the window (negative while the view is scrolled back).
    int ViewRow() const;
    int FirstRow() const;  // the oldest scroll-back line as a row
    int RingLineOf(int row) const;
    void AnchoredDrag(SelPoint point);
    // Reading the screen through the const side leaves the interpreter's fast path alone.
    const ScreenBuffer& Screen() const;

    Terminal& m_terminal;
    bool m_selectionMode = false;
    int m_selectionKind = kNormalSelection;
    SelPoint m_selStart;
    SelPoint m_selEnd;
    SelPoint m_selMoving;
    bool m_highlightShown = false;
    bool m_caretShown = true;
    bool m_selectionMoved = false;
    bool m_resizedDuringSelection = false;
    bool m_dragging = false;
    bool m_viewAnchored = false;
    SelPoint m_anchor;  // where an anchored drag began
    SavedContext m_saved;
    SelectionRepaint m_repaint;
};

}  // namespace lv
