// The terminal view: geometry, scroll bars, damage to coalesced repaints.
#include "display/ui/TerminalView.h"

#include "config/ConfigRecord.h"
#include "config/Messages.h"
#include "display/CellColours.h"
#include "display/ui/FigurePainter.h"
#include "display/FontSets.h"
#include "terminal/Terminal.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QWheelEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QScrollBar>

namespace lv {
namespace {

// The one pace for two timers: repaints are held at least 16 ms apart, about 60 a second, and a
// smooth scroll takes one step per interval.
constexpr int kFrameMs = 16;

// Compared with m_applied25Rows to notice a change in either setting, then passed to ResizeRows as
// 1 or 0. Other terminals keep the status band even with the option at 0, see TextInputs.
bool Wants25Rows(const ConfigRecord& c) { return c.terminalId == kTerminalAnsi && c.statusLine == 0; }

// Dragging has no case of its own and falls to Thumb, the code for which the slider position
// passed alongside matters.
ScrollCode CodeOfAction(int action) {
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: return ScrollCode::LineUp;
    case QAbstractSlider::SliderSingleStepAdd: return ScrollCode::LineDown;
    case QAbstractSlider::SliderPageStepSub: return ScrollCode::PageUp;
    case QAbstractSlider::SliderPageStepAdd: return ScrollCode::PageDown;
    case QAbstractSlider::SliderToMinimum: return ScrollCode::Top;
    case QAbstractSlider::SliderToMaximum: return ScrollCode::Bottom;
    default: return ScrollCode::Thumb;
    }
}

}  // namespace

TerminalView::TerminalView(Terminal& terminal, TerminalFonts& fonts, MessageSink& messages, QWidget* parent)
    : QWidget(parent), m_terminal(terminal), m_messages(messages), m_fonts(fonts), m_painter(m_fonts) {
    // Qt then leaves the background unerased, so paintEvent has to fill the whole exposed area
    // itself before it draws rows.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::IBeamCursor);
    setAttribute(Qt::WA_InputMethodEnabled, true);  // Thai typed through an input method
    m_vBar = new QScrollBar(Qt::Vertical, this);
    m_hBar = new QScrollBar(Qt::Horizontal, this);
    m_vBar->setObjectName("0");
    m_hBar->setObjectName("1");
    for (QScrollBar* bar : {m_vBar, m_hBar}) {
        bar->setFocusPolicy(Qt::NoFocus);  // the keyboard stays with the terminal
        bar->hide();
    }
    // Qt emits this after moving sliderPosition but before value follows, so the position read
    // here is the new one. m_updatingBars is set while UpdateScrollBars moves the sliders, which
    // keeps the program's own updates from scrolling the terminal again.
    connect(m_vBar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (m_updatingBars) return;
        OnVerticalScroll(CodeOfAction(action), m_vBar->sliderPosition());
    });
    connect(m_hBar, &QScrollBar::actionTriggered, this, [this](int action) {
        if (m_updatingBars) return;
        OnHorizontalScroll(CodeOfAction(action), m_hBar->sliderPosition());
    });
    // One shot per batch of damage: RequestRepaint starts it and OnFrame hands over all that was
    // gathered. The smooth timer below repeats until its offset reaches zero.
    m_frameTimer.setSingleShot(true);
    connect(&m_frameTimer, &QTimer::timeout, this, &TerminalView::OnFrame);
    m_smoothTimer.setInterval(kFrameMs);
    connect(&m_smoothTimer, &QTimer::timeout, this, &TerminalView::OnSmoothStep);
    m_painter.setLargeScreen(LargeScreenNow());
    SelectCellMetrics();
    // The terminal is taken to match the settings at this point, so the first ApplyDisplaySettings
    // acts only on what changed since.
    RememberAppliedSettings();
}

TerminalView::~TerminalView() = default;

// Any of the three may be null. setParent makes the view their owner and also hides them, so
// LayoutBars has to follow to place and show them again.
void TerminalView::SetBars(QWidget* toolBar, QWidget* indicatorBar, QWidget* statusBar) {
    m_toolBar = toolBar;
    m_indicatorBar = indicatorBar;
    m_statusBar = statusBar;
    for (QWidget* w : {toolBar, indicatorBar, statusBar})
        if (w) w->setParent(this);
    LayoutBars();
    UpdateTextArea();
}

void TerminalView::RememberAppliedSettings() {
    const ConfigRecord& c = m_terminal.config();
    m_appliedWidth = c.screenWidth;
    m_applied25Rows = Wants25Rows(c);
    m_appliedCharSet = c.charSet;
    m_appliedThaiCode = c.thaiCode;
    m_appliedCursorVisible = c.cursorVisible != 0;
}

// A negative value leaves the choice to the screen's size, 0 forces small and a positive value
// forces large.
void TerminalView::SetLargeScreenOverride(int large) {
    m_largeOverride = large;
    CheckScreenSize();
}

bool TerminalView::LargeScreenNow() const {
    if (m_largeOverride >= 0) return m_largeOverride != 0;
    QScreen* s = screen();
    if (!s) return true;
    QSize size = s->size();
    return IsLargeScreen(size.width(), size.height());
}

void TerminalView::SelectCellMetrics() {
    m_area.cellWidth = m_painter.CellWidth(m_terminal);
    m_area.cellHeight = m_painter.CellHeight(m_terminal);
}

// Compares the settings with the m_applied values and does the costly work, resizing or recoding
// the screen, only for those that differ. A failed resize shows a message and returns false before
// any layout or repaint. The terminal is resized before the text area is computed, because the
// fitting of the font depends on its rows and columns.
bool TerminalView::ApplyDisplaySettings() {
    const ConfigRecord& c = m_terminal.config();
    if (c.screenWidth != m_appliedWidth) {
        m_appliedWidth = c.screenWidth;
        if (!m_terminal.ResizeColumns(c.screenWidth)) {
            m_messages.ShowStringMessage(MessageId::NoMemoryForScreen);
            return false;
        }
        SelectCellMetrics();
    }
    if (Wants25Rows(c) != m_applied25Rows) {
        if (!m_terminal.ResizeRows(Wants25Rows(c) ? 1 : 0)) {
            m_messages.ShowStringMessage(MessageId::NoMemoryForScreen);
            return false;
        }
        m_applied25Rows = Wants25Rows(c);
    }
    if (c.charSet != m_appliedCharSet) {
        m_appliedCharSet = c.charSet;
        SelectCellMetrics();
    }
    if (c.thaiCode != m_appliedThaiCode) {
        // The screen holds TIS-620 for TIS and UTF-8 hosts alike: only a
        // change to or from KU reads it again.
        if ((c.thaiCode == 1) != (m_appliedThaiCode == 1)) m_terminal.RecodeScreen(c.thaiCode == 1);
        m_appliedThaiCode = c.thaiCode;
    }
    SelectCellMetrics();           // the columns may also have changed through the host
    m_terminal.SettingsChanged();  // packing and caret follow the dialogs at once
    LayoutBars();
    UpdateTextArea();

    // The view keeps the cursor's line in the window and no column beyond the screen.
    const ScreenBuffer& s = m_terminal.screen();
    if (s.hScroll + s.winCols > s.columns) m_terminal.SetHScroll(s.columns - s.winCols);
    KeepCursorLineInView();
    UpdateScrollBars();
    m_appliedCursorVisible = c.cursorVisible != 0;
    ClearOverlay(rect());
    RequestRepaint(rect());
    return true;
}

void TerminalView::LayoutBars() {
    const ConfigRecord& c = m_terminal.config();
    BarLayoutInputs in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.toolBarShown = c.toolBar && m_toolBar;
    if (m_toolBar) in.toolBarHeight = m_toolBar->sizeHint().height();
    if (m_indicatorBar) {
        in.indicatorWidth = m_indicatorBar->sizeHint().width();
        in.indicatorHeight = m_indicatorBar->sizeHint().height();
    }
    in.statusLineOption = c.statusLine;
    // Without a status bar widget the layout reckons with one text line.
    in.statusBarHeight = m_statusBar ? m_statusBar->sizeHint().height() : m_area.cellHeight;
    in.verticalShown = c.vScrollBar;
    in.horizontalShown = c.hScrollBar;
    // The lv:: prefix is needed: inside the class the plain name finds this method, which takes no
    // arguments.
    BarLayout out = lv::LayoutBars(in);
    auto place = [](QWidget* w, const PixelRect& r, bool shown) {
        if (!w) return;
        w->setGeometry(r.x, r.y, r.width, r.height);
        w->setVisible(shown);
    };
    place(m_toolBar, out.toolBar, in.toolBarShown);
    // The indicator bar has no setting of its own and is shown or hidden with the tool bar.
    place(m_indicatorBar, out.indicatorBar, in.toolBarShown);
    place(m_statusBar, out.statusBar, c.statusLine == 1);
    place(m_vBar, out.verticalBar, in.verticalShown);
    place(m_hBar, out.horizontalBar, in.horizontalShown);
}

// Leaves the cell size out, because FitFont uses these inputs to search for it. A band height of 0
// stands for one text line, whose height is known only once a font is chosen; UpdateTextArea then
// fills in both.
TextAreaInputs TerminalView::TextInputs() const {
    const ConfigRecord& c = m_terminal.config();
    const ScreenBuffer& s = m_terminal.screen();
    TextAreaInputs in;
    in.clientWidth = width();
    in.clientHeight = height();
    in.toolBarHeight = c.toolBar && m_toolBar ? m_toolBar->sizeHint().height() : 0;
    in.statusLineNeedsBand = c.statusLine != 0 || c.terminalId != kTerminalAnsi;
    // The band holds the status bar, or the host's status line (one text line).
    in.statusBandHeight = c.statusLine == 1 && m_statusBar ? m_statusBar->sizeHint().height() : 0;
    in.horizontalBarHeight = c.hScrollBar ? kScrollBarThickness : 0;
    in.verticalBarWidth = c.vScrollBar ? kScrollBarThickness : 0;
    in.rows = s.rows;
    in.columns = s.columns;
    return in;
}

void TerminalView::FitFont() {
    // Before the widget has a size there is nothing to fit, so the current font stays.
    if (width() <= 0 || height() <= 0) return;
    int px = FittingPixelSize(TextInputs(), kSmallestPixels, kLargestPixels,
                              [this](int size) { return m_fonts.CellAt(size); });
    // The zoom is added to the fitted size instead of replacing it, so zoomed text still follows
    // the window: a fit of 14 with a zoom of 2 gives 16, and a later fit of 18 gives 20, within
    // the limits.
    m_fonts.SetPixelSize(std::clamp(px + m_zoom, kSmallestPixels, kLargestPixels));
    SelectCellMetrics();
}

void TerminalView::SetZoom(int steps) {
    m_zoom = std::clamp(steps, -kLargestPixels, kLargestPixels);
    UpdateTextArea();
    const ScreenBuffer& s = m_terminal.screen();
    // A larger font leaves fewer columns in the window. With 132 columns, 100 in the window and
    // hScroll 40, the right edge would be at 140, so hScroll goes back to 32. The max covers a
    // window wider than the screen.
    if (s.hScroll + s.winCols > s.columns) m_terminal.SetHScroll(std::max(0, s.columns - s.winCols));
    KeepCursorLineInView();  // the user zooms to read where they type
    UpdateScrollBars();
    ClearOverlay(rect());
    RequestRepaint(rect());
}

void TerminalView::KeepCursorLineInView() {
    const ScreenBuffer& s = m_terminal.screen();
    // The cursor keeps its screen row if the window reaches that far, else it goes on the window's
    // last row. With cursorRow 23, winRows 20 and topLine 90, caretRow is 19 and the view starts 4
    // lines further, at 94. In a ring of 100 lines a topLine of 98 gives 102, which wraps to 2. A
    // view that was back in the history returns to the live screen.
    int caretRow = std::min(s.cursorRow, s.winRows - 1);
    m_terminal.SetViewTop(((s.topLine + s.cursorRow - caretRow) % s.ringLines + s.ringLines) % s.ringLines);
}

// More rows in the window would otherwise show ring lines past the screen's last row.
void TerminalView::KeepViewInRing() {
    RingView v = CurrentRingView();
    const int newest = NewestView(v);
    const ScreenBuffer& s = m_terminal.screen();
    // Compared by position, not by ring index: indexes wrap, so a newer line can have the smaller
    // one.
    if (s.LinePosition(v.viewTop) > s.LinePosition(newest)) m_terminal.SetViewTop(newest);
}

// The order matters. FitFont sets the cell size first, the inputs are then completed with it, and
// the resulting area goes to the painter's m_area and to the terminal. Callers that adjust the
// view, such as KeepViewInRing, must come after this, since they rely on the new winRows and
// winCols.
void TerminalView::UpdateTextArea() {
    FitFont();
    const ConfigRecord& c = m_terminal.config();
    TextAreaInputs in = TextInputs();
    if (in.statusBandHeight == 0) in.statusBandHeight = m_area.cellHeight;
    in.cellWidth = m_area.cellWidth;
    in.cellHeight = m_area.cellHeight;
    TextArea a = TextAreaOf(in);
    m_area.textTop = a.textTop;
    m_area.textBottom = a.textBottom;
    m_area.textRight = a.textRight;
    m_area.statusLineShown = c.terminalId != kTerminalAnsi && c.statusLine == 2;
    // At least one row and column, however small the widget is, so that the terminal never gets an
    // empty window.
    m_terminal.SetWindowGeometry(m_area.cellWidth, m_area.cellHeight, std::max(1, a.winCols), std::max(1, a.winRows));
    if (geometryChanged) geometryChanged();
}

// A working copy for the scroll functions: they change it freely, and nothing reaches the terminal
// until StoreRingView writes it back.
RingView TerminalView::CurrentRingView() const {
    const ScreenBuffer& s = m_terminal.screen();
    RingView v;
    v.ringLines = s.ringLines;
    v.rows = s.rows;
    v.columns = s.columns;
    v.topLine = s.topLine;
    v.lastLine = s.lastLine;
    v.historyFull = s.historyFull;
    v.cursorRow = s.cursorRow;
    v.viewTop = s.viewTop;
    v.hScroll = s.hScroll;
    v.winRows = s.winRows;
    v.winCols = s.winCols;
    v.caretRow = s.caretRow;
    v.caretCol = s.caretCol;
    v.statusCaretCol = s.statusCaretCol;
    return v;
}

// Takes only hScroll and viewTop back; changes to the other fields of the copy are dropped.
void TerminalView::StoreRingView(const RingView& v) {
    // Through the terminal, which keeps its caret fields and caches in step.
    if (v.hScroll != m_terminal.screen().hScroll) m_terminal.SetHScroll(v.hScroll);
    if (v.viewTop != m_terminal.screen().viewTop) m_terminal.SetViewTop(v.viewTop);
}

void TerminalView::UpdateScrollBars() {
    m_barsPending = false;
    const ScreenBuffer& s = m_terminal.screen();
    m_updatingBars = true;
    // Over the lines in use: the ring grows as lines scroll off.
    m_vBar->setRange(0, std::max(0, s.HistoryLines() + s.rows - s.winRows));
    m_vBar->setPageStep(std::max(1, s.winRows));
    m_vBar->setValue(VerticalScrollPosition(CurrentRingView()));
    m_vBar->setSliderPosition(m_vBar->value());
    m_hBar->setRange(0, std::max(0, s.columns - s.winCols));
    m_hBar->setPageStep(8);
    m_hBar->setValue(s.hScroll);
    m_hBar->setSliderPosition(s.hScroll);
    m_updatingBars = false;
}

void TerminalView::OnVerticalScroll(ScrollCode code, int position) {
    RingView v = CurrentRingView();
    if (lv::OnVerticalScroll(v, code, position) == ViewRepaint::None) {
        // Even when nothing scrolled, Qt has already moved the slider's position, and it has to be
        // set back to the view's place.
        UpdateScrollBars();
        return;
    }
    StoreRingView(v);
    ShowChanges();  // the terminal marked the whole window
    UpdateScrollBars();
}

void TerminalView::OnHorizontalScroll(ScrollCode code, int position) {
    RingView v = CurrentRingView();
    if (lv::OnHorizontalScroll(v, code, position) == ViewRepaint::None) {
        UpdateScrollBars();
        return;
    }
    StoreRingView(v);
    ShowChanges();  // the terminal marked the whole window
    UpdateScrollBars();
}

// Does nothing while the size class stays the same, so it can be called freely. On a change the
// new metrics are selected before the listener is told and the layout is redone.
void TerminalView::CheckScreenSize() {
    bool large = LargeScreenNow();
    if (large == m_painter.largeScreen()) return;
    m_painter.setLargeScreen(large);
    SelectCellMetrics();
    if (screenSizeChanged) screenSizeChanged(large);
    LayoutBars();
    UpdateTextArea();
    UpdateScrollBars();
    ClearOverlay(rect());
    RequestRepaint(rect());
}

QRect TerminalView::RowsRect(int first, int count) const {
    return QRect(0, m_area.textTop + first * m_area.cellHeight, m_area.textRight, count * m_area.cellHeight);
}

// Carries the terminal's changes to the screen: takes the damage gathered so far, turns it into
// pixel regions and passes them to RequestRepaint. Figures lying over repainted text are wiped
// with it, as the text beneath them has changed.
void TerminalView::ShowChanges() {
    ScreenDamage d = m_terminal.TakeDamage();
    const ScreenBuffer& s = m_terminal.screen();
    QRegion dirty;
    if (d.all) {
        // A full repaint ends a smooth scroll under way; its band and offset belong to the former
        // picture.
        m_smoothOffset = 0;
        m_smoothTimer.stop();
        ClearOverlay(rect());
        dirty = rect();
    } else {
        bool live = s.viewTop == s.topLine;
        const ConfigRecord& c = m_terminal.config();
        // Smooth scrolling runs only while the view is on the live screen, where screen rows and
        // window rows are the same; paintEvent relies on this when it uses the band's rows as
        // window rows.
        if (d.scrolledLines && c.scrollMode != 0 && live) {
            int bandHeight = (d.scrollBottom - d.scrollTop + 1) * m_area.cellHeight;
            m_smoothTop = d.scrollTop;
            m_smoothBottom = d.scrollBottom;
            // New lines add to the distance still to go: with 16-pixel cells, 8 pixels left and 2
            // more lines give 40. The limit is the band's own height, so a flood of output can't
            // make the animation lag further and further behind.
            m_smoothOffset = std::clamp(m_smoothOffset + d.scrolledLines * m_area.cellHeight, -bandHeight, bandHeight);
            if (!m_smoothTimer.isActive()) m_smoothTimer.start();
        }
        int viewPos = s.LinePosition(s.viewTop);
        for (int r = 0; r < s.rows && d.rows; ++r) {
            // Bit r stands for screen row r, which limits the mask to the width of an unsigned
            // int.
            if (!(d.rows & (1u << r))) continue;
            // Screen row to window row: with the view 5 lines back in the history, screen row 0
            // appears in window row 5, and rows pushed below the window are skipped.
            int w = s.LinePosition(s.LineIndex(r)) - viewPos;
            if (w < 0 || w >= s.winRows) continue;
            QRect band = RowsRect(w, 1);
            ClearOverlay(band);
            dirty += band;
        }
        if (d.statusLine && m_area.statusLineShown) {
            QRect band(0, m_area.textBottom, m_area.textRight, m_area.cellHeight);
            ClearOverlay(band);
            dirty += band;
        }
        if (d.caret) {
            // Old and new caret places; a whole-cell margin covers double lines.
            dirty += m_painter.CaretRect(m_terminal, m_area, CaretShape::Block)
                         .adjusted(-m_area.cellWidth, 0, m_area.cellWidth, 0);
            // Where paintEvent last drew the caret; without this it would stay visible there after
            // moving.
            dirty += m_lastCaret;
        }
    }
    if (d.figures) {
        // Must come after the clearing above, or figures arriving together with text changes would
        // be wiped at once.
        DrawNewFigures();
        dirty += rect();
    }
    // While data streams in the bars follow once a frame: each new range
    // repaints the text beneath them.
    if (m_frameTimer.isActive())
        m_barsPending = true;
    else
        UpdateScrollBars();
    if (!dirty.isEmpty()) RequestRepaint(dirty);
}

void TerminalView::DrawNewFigures() {
    std::vector<Figure> figures = m_terminal.TakeFigures();
    if (figures.empty()) return;
    // Created with the first figure, and anew when the view's size has changed, which drops the
    // figures drawn before.
    if (m_overlay.size() != size()) {
        m_overlay = QImage(size(), QImage::Format_ARGB32_Premultiplied);
        m_overlay.fill(Qt::transparent);
    }
    QPainter p(&m_overlay);
    const QFont& font = m_fonts.Font(m_painter.FontSetFor(m_terminal, 0));
    for (const Figure& f : figures) DrawFigure(p, m_terminal, m_area, f, font);
}

void TerminalView::ClearOverlay(const QRect& r) {
    if (m_overlay.isNull()) return;
    if (r.contains(m_overlay.rect())) {
        // Fully covered, the image is freed, and a null overlay costs painting nothing.
        m_overlay = QImage();
        return;
    }
    QPainter p(&m_overlay);
    // In the default mode a transparent fill would leave the old pixels; Source overwrites them.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(r, Qt::transparent);
}

// Gathers damage and lets a timer already running deliver it, so any number of calls ends in one
// update. After a quiet spell the wait is 0; 5 ms after the last frame it is 11. Before the first
// frame a full interval is taken as passed.
void TerminalView::RequestRepaint(const QRegion& region) {
    m_dirty += region;
    if (m_frameTimer.isActive()) return;
    qint64 since = m_sinceFrame.isValid() ? m_sinceFrame.elapsed() : kFrameMs;
    m_frameTimer.start(since >= kFrameMs ? 0 : static_cast<int>(kFrameMs - since));
}

void TerminalView::OnFrame() {
    if (m_barsPending) UpdateScrollBars();
    // Possible although the timer ran: an empty region, such as that of a caret not drawn yet,
    // also starts it.
    if (m_dirty.isEmpty()) return;
    update(m_dirty);
    m_dirty = QRegion();
    m_sinceFrame.restart();
}

// Paints before it returns, where OnFrame only schedules a paint event. Stopping the timer keeps
// the same damage from being delivered again.
void TerminalView::FlushRepaint() {
    m_frameTimer.stop();
    if (m_barsPending) UpdateScrollBars();
    if (!m_dirty.isEmpty()) repaint(m_dirty);
    m_dirty = QRegion();
    m_sinceFrame.restart();
}

// Moves the offset towards zero and stops exactly there: 10 with steps of 4 goes to 6, 2, 0. The
// repaint after the last step is still needed, since it draws the rows in their final place.
void TerminalView::OnSmoothStep() {
    int step = std::abs(ScrollSteps(m_terminal.config().scrollMode, 1, m_area.cellHeight).front());
    if (m_smoothOffset > 0)
        m_smoothOffset = std::max(0, m_smoothOffset - step);
    else
        m_smoothOffset = std::min(0, m_smoothOffset + step);
    if (m_smoothOffset == 0) m_smoothTimer.stop();
    RequestRepaint(RowsRect(m_smoothTop, m_smoothBottom - m_smoothTop + 1));
}

void TerminalView::SetCaretShape(CaretShape shape) {
    m_caretShape = shape;
    RequestRepaint(m_lastCaret);
    // The block's rectangle serves for every new shape.
    RequestRepaint(m_painter.CaretRect(m_terminal, m_area, CaretShape::Block));
}

// Paints from the back to the front: background, rows, the band being scrolled, status line,
// figures, caret. The caret comes last so that no figure hides it.
void TerminalView::paintEvent(QPaintEvent* event) {
    ++m_repaintCount;
    QPainter p(this);
    p.setClipRegion(event->region());
    const ScreenBuffer& s = m_terminal.screen();
    QColor blank = ToQColor(CellColours(kBlankRendition, m_terminal.config()).background);
    QRect bounds = event->rect();
    p.fillRect(bounds, blank);
    int ch = m_area.cellHeight;
    // Only the rows the exposed area touches. With textTop 30 and 16-pixel cells, pixels 62 to 93
    // give rows 2 to 3; an area starting above the text gives row 0.
    int first = std::max(0, (bounds.top() - m_area.textTop) / ch);
    int last = std::min(s.winRows - 1, (bounds.bottom() - m_area.textTop) / ch);
    bool smooth = m_smoothOffset != 0;
    for (int r = first; r <= last; ++r) {
        // The band is left to the pass below, which draws these rows shifted.
        if (smooth && r >= m_smoothTop && r <= m_smoothBottom) continue;
        m_painter.PaintRingLine(p, m_terminal, m_area, (s.viewTop + r) % s.ringLines, m_area.textTop + r * ch);
    }
    if (smooth) {
        // The scrolled band on its way: rows drawn off their place, clipped to the band.
        p.save();
        p.setClipRect(RowsRect(m_smoothTop, m_smoothBottom - m_smoothTop + 1), Qt::IntersectClip);
        // Rows needed beyond the band to fill the gap the shift opens, rounded up: 40 pixels at 16
        // a row need 3. They are added at both ends since the offset can have either sign, and the
        // clip cuts off the surplus.
        int extra = (std::abs(m_smoothOffset) + ch - 1) / ch;
        for (int r = m_smoothTop - extra; r <= m_smoothBottom + extra; ++r) {
            bool inside = r >= m_smoothTop && r <= m_smoothBottom;
            bool history = r < 0 && m_smoothTop == 0;  // lines that left the top are still in the ring
            // Adding ringLines before the second remainder keeps the index from going negative for
            // rows above the window. Rows from neither the band nor the history get -1 and are
            // painted blank.
            int line = inside || history ? ((s.viewTop + r) % s.ringLines + s.ringLines) % s.ringLines : -1;
            m_painter.PaintRingLine(p, m_terminal, m_area, line, m_area.textTop + r * ch + m_smoothOffset);
        }
        p.restore();
    }
    m_painter.PaintStatusLine(p, m_terminal, m_area);
    if (!m_overlay.isNull()) p.drawImage(0, 0, m_overlay);
    // The block is shown even without focus and whatever the cursor setting says; the underline
    // needs both.
    bool caretShown = m_caretShape == CaretShape::Block ||
                      (m_caretShape == CaretShape::Underline && hasFocus() && m_terminal.config().cursorVisible);
    // Kept so that later changes, a lost focus among them, can repaint the place where the caret
    // really is.
    m_lastCaret = caretShown ? m_painter.CaretRect(m_terminal, m_area, m_caretShape) : QRect();
    if (caretShown) m_painter.PaintCaret(p, m_terminal, m_area, m_caretShape);
}

void TerminalView::resizeEvent(QResizeEvent*) {
    LayoutBars();
    UpdateTextArea();
    // Only corrects a view past the newest lines. Unlike zooming, resizing doesn't jump to the
    // cursor, so a user reading the history keeps their place.
    KeepViewInRing();
    UpdateScrollBars();
    ClearOverlay(rect());
    RequestRepaint(rect());
}

void TerminalView::wheelEvent(QWheelEvent* event) {
    int steps = event->angleDelta().y() / 40;  // three lines a notch
    // Goes line by line through the scroll bar's handler, so the wheel has the same limits and
    // keeps the bar in step.
    for (int i = 0; i < std::abs(steps); ++i) OnVerticalScroll(steps > 0 ? ScrollCode::LineUp : ScrollCode::LineDown);
    event->accept();
}

void TerminalView::keyPressEvent(QKeyEvent* event) {
    // The handler is optional and comes first; returning true means it used the key, otherwise
    // Qt's default handling follows.
    if (keyHandler && keyHandler(event)) return;
    QWidget::keyPressEvent(event);
}

void TerminalView::keyReleaseEvent(QKeyEvent* event) {
    if (keyReleaseHandler && keyReleaseHandler(event)) return;
    QWidget::keyReleaseEvent(event);
}

void TerminalView::inputMethodEvent(QInputMethodEvent* event) {
    // Only finished text is passed on; text still being composed is not.
    if (inputMethodHandler && !event->commitString().isEmpty()) inputMethodHandler(event->commitString());
    event->accept();
}

QVariant TerminalView::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The input method's candidate window opens at the caret.
    if (query == Qt::ImCursorRectangle) return m_painter.CaretRect(m_terminal, m_area, CaretShape::Block);
    if (query == Qt::ImEnabled) return true;
    return QWidget::inputMethodQuery(query);
}

// The underline caret appears only with focus, so its cell has to be painted again. On losing
// focus it is the rectangle last drawn that must be cleared.
void TerminalView::focusInEvent(QFocusEvent*) {
    RequestRepaint(m_painter.CaretRect(m_terminal, m_area, CaretShape::Block));
}
void TerminalView::focusOutEvent(QFocusEvent*) { RequestRepaint(m_lastCaret); }
// Refusing the focus change makes Tab and Shift+Tab arrive in keyPressEvent like other keys.
bool TerminalView::focusNextPrevChild(bool) { return false; }

// The window's text with its figures but without the caret, every row at its final place even
// during a smooth scroll.
QImage TerminalView::RenderTextArea() {
    const ScreenBuffer& s = m_terminal.screen();
    int height = m_area.textTop + s.winRows * m_area.cellHeight;
    if (m_area.statusLineShown) height = m_area.textBottom + m_area.cellHeight;
    // At least one pixel each way, because an image of zero size is null and can't be painted on.
    QImage image(std::max(1, m_area.textRight), std::max(1, height), QImage::Format_RGB32);
    QPainter p(&image);
    m_painter.PaintWindow(p, m_terminal, m_area, image.size());
    if (!m_overlay.isNull()) p.drawImage(0, 0, m_overlay);
    return image;
}

}  // namespace lv
