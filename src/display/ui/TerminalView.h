// The terminal's window area: paints the screen buffer, keeps the bars and
// the two scroll bars around the text area, applies the display settings,
// follows the screen size, and repaints what the interpreter marked, at most
// once per display frame.
#pragma once

#include "display/ui/TerminalPainter.h"
#include "display/ViewGeometry.h"
#include "terminal/Figure.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRegion>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

class QScrollBar;

namespace lv {

class MessageSink;
class Terminal;

class TerminalView : public QWidget {
    Q_OBJECT
public:
    TerminalView(Terminal& terminal, TerminalFonts& fonts, MessageSink& messages, QWidget* parent = nullptr);
    ~TerminalView() override;

    Terminal& terminal() { return m_terminal; }
    TerminalFonts& fonts() { return m_fonts; }
    TerminalPainter& painter() { return m_painter; }
    const PaintArea& area() const { return m_area; }

    // The bars of the tool bar, indicator bar and status bar; any may be null
    // (then no room is kept for it beyond the status band).
    void SetBars(QWidget* toolBar, QWidget* indicatorBar, QWidget* statusBar);
    QScrollBar* verticalBar() const { return m_vBar; }
    QScrollBar* horizontalBar() const { return m_hBar; }

    // Remembers the applied settings; the first values come from the loaded record.
    void RememberAppliedSettings();
    // Follows the record: widths, rows, fonts, Thai code, bars, text area, caret, scroll bars.
    bool ApplyDisplaySettings();
    void LayoutBars();
    // Once a second: a change between a small and a large screen switches fonts.
    void CheckScreenSize();
    void SetLargeScreenOverride(int large);  // -1 follows the screen; tests pin it

    void OnVerticalScroll(ScrollCode code, int position = 0);
    void OnHorizontalScroll(ScrollCode code, int position = 0);

    // After interpretation: repaint what changed (coalesced), draw new figures.
    void ShowChanges();
    // Paints now what is pending (tests, the offscreen renderer).
    void FlushRepaint();

    // The font is sized so that the whole grid fills the text area; the zoom
    // adds pixel sizes to (or takes them from) that fitted size.
    void SetZoom(int steps);
    int zoom() const { return m_zoom; }
    static constexpr int kSmallestPixels = 6, kLargestPixels = 96;

    void SetCaretShape(CaretShape shape);
    CaretShape caretShape() const { return m_caretShape; }

    // Key events go here first; true when taken. Releases too (Print Screen
    // is reported on release), and text an input method commits.
    std::function<bool(QKeyEvent*)> keyHandler;
    std::function<bool(QKeyEvent*)> keyReleaseHandler;
    std::function<void(const QString&)> inputMethodHandler;
    // Called after the text area was laid out again (the selection follows).
    std::function<void()> geometryChanged;
    // The screen changed between small and large: the status bar's font follows.
    std::function<void(bool large)> screenSizeChanged;

    // The text area as an image, the way it is on screen.
    QImage RenderTextArea();

    int repaintCount() const { return m_repaintCount; }
    int smoothOffset() const { return m_smoothOffset; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void wheelEvent(QWheelEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void UpdateTextArea();
    void KeepCursorLineInView();
    void KeepViewInRing();
    TextAreaInputs TextInputs() const;  // the cells left out
    void FitFont();
    void UpdateScrollBars();
    void RequestRepaint(const QRegion& region);
    void OnFrame();
    void OnSmoothStep();
    void DrawNewFigures();
    void ClearOverlay(const QRect& rect);
    QRect RowsRect(int first, int count) const;
    RingView CurrentRingView() const;
    void StoreRingView(const RingView& view);
    bool LargeScreenNow() const;
    void SelectCellMetrics();

    Terminal& m_terminal;
    MessageSink& m_messages;
    TerminalFonts& m_fonts;
    TerminalPainter m_painter;
    PaintArea m_area;

    QWidget* m_toolBar = nullptr;
    QWidget* m_indicatorBar = nullptr;
    QWidget* m_statusBar = nullptr;
    QScrollBar* m_vBar = nullptr;
    QScrollBar* m_hBar = nullptr;
    bool m_updatingBars = false;
    bool m_barsPending = false;  // data moved the scroll-back; the bars follow at the frame

    // Settings last applied.
    int m_appliedWidth = 0;
    bool m_applied25Rows = false;
    int m_appliedCharSet = 0;
    int m_appliedThaiCode = 0;
    bool m_appliedCursorVisible = true;
    int m_largeOverride = -1;
    int m_zoom = 0;

    CaretShape m_caretShape = CaretShape::Underline;

    // Coalesced repaints.
    QRegion m_dirty;
    QTimer m_frameTimer;
    QElapsedTimer m_sinceFrame;
    int m_repaintCount = 0;

    // Smooth scrolling: the scrolled band is drawn this many pixels below its place.
    QTimer m_smoothTimer;
    int m_smoothOffset = 0;
    int m_smoothTop = 0, m_smoothBottom = 0;  // window rows

    // Figures live here until a repaint of their rows removes them.
    QImage m_overlay;
    QRect m_lastCaret;
};

}  // namespace lv
