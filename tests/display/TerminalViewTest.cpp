// The terminal view in a window: scroll bars and their codes, the return to
// the cursor, coalesced repaints, smooth scrolling, display settings.
#include "config/ConfigRecord.h"
#include "display/CellColours.h"
#include "display/ui/FigurePainter.h"
#include "display/ui/TerminalView.h"
#include "support/RecordingMessageSink.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTest>

using namespace lv;

namespace {

// A view on a fresh terminal, shown in a window of the given size.
struct ViewFixture {
    std::unique_ptr<ConfigRecord> config = NewConfigRecord();
    NullTerminalHost host;
    lv::test::RecordingMessageSink messages;
    TerminalFonts fonts;
    std::unique_ptr<Terminal> terminal;
    std::unique_ptr<TerminalView> view;

    explicit ViewFixture(QSize size = QSize(1100, 800), void (*adjust)(ConfigRecord&) = nullptr) {
        SetConfigDefaults(*config);
        if (adjust) adjust(*config);
        terminal = std::make_unique<Terminal>(*config, host);
        terminal->Start();
        view = std::make_unique<TerminalView>(*terminal, fonts, messages);
        view->SetLargeScreenOverride(1);
        view->resize(size);
        view->show();
        (void)QTest::qWaitForWindowExposed(view.get());
        view->ApplyDisplaySettings();
    }
    void Feed(const std::string& bytes) {
        terminal->InterpretBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
        view->ShowChanges();
    }
    const ScreenBuffer& screen() const { return terminal->screen(); }
};

std::string Lines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line " + std::to_string(i) + "\r\n";
    return s;
}

}  // namespace

class TerminalViewTest : public QObject {
    Q_OBJECT
private slots:
    void gridFillsTheWindowAtEverySize();
    void zoomMovesTheFittedSize();
    void zoomAndResizeKeepTheViewOnTheScreen();
    void textAreaFitsTheWindow();
    void verticalBarFollowsTheScrollBack();
    void verticalBarSpansTheLinesInUse();
    void viewReturnsToTheCursor();
    void horizontalBarOnA132ColumnScreen();
    void repaintsAreCoalesced();
    void smoothScrollMovesInSteps();
    void screenWidthFollowsTheRecord();
    void screenshotHasTheCellColours();
    void figuresStayUntilTheirRowsAreRepainted();
    void screenSizeSwitchesTheFontFamily();
    void figureDrawnWhileScrolledBackSitsLower();
};

// The font is chosen so that the grid fills the window: the largest size
// whose cells hold every column and row, for each width and window size.
void TerminalViewTest::gridFillsTheWindowAtEverySize() {
    struct Case {
        QSize window;
        int screenWidth;  // 0 80, 1 132, 2 160 columns
    };
    const Case cases[] = {{{1600, 1000}, 0}, {{800, 600}, 0}, {{1600, 1000}, 1}, {{1000, 700}, 2}, {{500, 900}, 0}};
    for (const Case& c : cases) {
        static int width;
        width = c.screenWidth;
        ViewFixture f(c.window, [](ConfigRecord& r) { r.screenWidth = static_cast<uint8_t>(width); });
        const ScreenBuffer& s = f.screen();
        const PaintArea& a = f.view->area();
        const QString where = QString("%1x%2 width %3").arg(c.window.width()).arg(c.window.height()).arg(c.screenWidth);
        QVERIFY2(s.winCols == s.columns && s.winRows == s.rows, qPrintable(where));
        const int usedWidth = s.columns * a.cellWidth, usedHeight = s.rows * a.cellHeight;
        QVERIFY2(usedWidth <= a.textRight && usedHeight <= a.textBottom - a.textTop, qPrintable(where));
        // One pixel size more would not fit: the text is as large as the window allows.
        auto [cw, ch] = f.fonts.CellAt(f.fonts.pixelSize() + 1);
        QVERIFY2(s.columns * cw > a.textRight || s.rows * ch > a.textBottom - a.textTop - (ch - a.cellHeight),
                 qPrintable(where));
        // And the window grown: the text grows with it.
        const int before = a.cellHeight;
        f.view->resize(c.window * 1.5);
        QTRY_VERIFY2(f.view->area().cellHeight > before, qPrintable(where));
    }
}

// Zoom steps move the fitted size by hand; 0 is the fitted size again.
void TerminalViewTest::zoomMovesTheFittedSize() {
    ViewFixture f(QSize(1200, 800));
    const int fitted = f.fonts.pixelSize();
    const int cell = f.view->area().cellHeight;
    f.view->SetZoom(-4);
    QCOMPARE(f.fonts.pixelSize(), fitted - 4);
    QVERIFY(f.view->area().cellHeight < cell);
    QCOMPARE(f.screen().winCols, 80);
    f.view->SetZoom(4);
    QCOMPARE(f.fonts.pixelSize(), fitted + 4);
    QVERIFY(f.screen().winCols < 80 || f.screen().winRows < 24);
    f.view->SetZoom(0);
    QCOMPARE(f.fonts.pixelSize(), fitted);
    QCOMPARE(f.view->area().cellHeight, cell);
    f.view->SetZoom(-1000);
    QCOMPARE(f.fonts.pixelSize(), int(TerminalView::kSmallestPixels));
}

// Zooming in keeps the cursor's line in the window; zooming out or a
// larger window never shows the ring's stale lines below the last row.
void TerminalViewTest::zoomAndResizeKeepTheViewOnTheScreen() {
    ViewFixture f(QSize(1200, 800));
    f.Feed(Lines(60));
    const ScreenBuffer& s = f.screen();
    auto viewBottom = [&] { return s.LinePosition(s.viewTop) + s.winRows; };
    const int screenBottom = s.LinePosition(s.topLine) + s.rows;
    f.view->SetZoom(6);
    QVERIFY(s.winRows < s.rows);
    QVERIFY2(s.caretRow >= 0 && s.caretRow < s.winRows, "the cursor's line left the window");
    QCOMPARE(viewBottom(), screenBottom);
    f.view->SetZoom(0);
    QCOMPARE(s.winRows, s.rows);
    QCOMPARE(s.viewTop, s.topLine);
    // Zoomed in and looking at the last rows, the window grows a little at a time.
    f.view->SetZoom(6);
    for (int h = 800; h <= 1400; h += 40) {
        f.view->resize(1200, h);
        QTRY_COMPARE(f.view->height(), h);
        QVERIFY2(viewBottom() <= screenBottom, qPrintable(QString("height %1").arg(h)));
    }
}

void TerminalViewTest::textAreaFitsTheWindow() {
    ViewFixture f(QSize(1100, 800));
    const PaintArea& a = f.view->area();
    QCOMPARE(f.screen().winCols, std::min(80, (1100 - 16) / a.cellWidth));
    QCOMPARE(f.screen().winRows, std::min(24, (800 - 16 - a.cellHeight) / a.cellHeight));
    QVERIFY(f.view->verticalBar()->isVisible());
    QVERIFY(f.view->horizontalBar()->isVisible());
    QCOMPARE(f.view->verticalBar()->x(), 1100 - 16);
}

void TerminalViewTest::verticalBarFollowsTheScrollBack() {
    ViewFixture f;
    f.terminal->screen().historyLimit = 48;
    f.Feed(Lines(100));      // wraps a ring of three screens
    f.view->FlushRepaint();  // the bars follow data once a frame
    const ScreenBuffer& s = f.screen();
    QVERIFY(s.historyFull);
    QScrollBar* bar = f.view->verticalBar();
    QCOMPARE(bar->maximum(), s.ringLines - s.winRows);
    QCOMPARE(bar->value(), s.LinePosition(s.viewTop));
    int top = s.viewTop;
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(s.viewTop, (top + s.ringLines - 1) % s.ringLines);
    QCOMPARE(bar->value(), s.LinePosition(s.viewTop));
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(s.viewTop, s.OldestLine());
    QCOMPARE(bar->value(), 0);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);  // at the oldest line already
    QCOMPARE(s.viewTop, s.OldestLine());
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(s.viewTop, s.topLine + s.rows - s.winRows);
}

// Before the ring is full the bar spans the lines in use, and grows with them.
void TerminalViewTest::verticalBarSpansTheLinesInUse() {
    ViewFixture f;
    f.Feed(Lines(3000));
    f.view->FlushRepaint();
    const ScreenBuffer& s = f.screen();
    QVERIFY(!s.historyFull);
    QScrollBar* bar = f.view->verticalBar();
    QCOMPARE(bar->maximum(), s.HistoryLines() + s.rows - s.winRows);
    QVERIFY(s.HistoryLines() >= 2900);
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    QCOMPARE(s.viewTop, 0);
    bar->setSliderPosition(bar->maximum() + 500);
    bar->triggerAction(QAbstractSlider::SliderMove);
    QCOMPARE(s.viewTop, s.lastLine + 1 - s.winRows);  // never into lines not yet used
}

void TerminalViewTest::viewReturnsToTheCursor() {
    ViewFixture f;
    f.Feed(Lines(60));
    f.view->OnVerticalScroll(ScrollCode::PageUp);
    QVERIFY(f.screen().viewTop != f.screen().topLine);
    // Data arriving brings the view back first (the data path asks for it).
    f.terminal->ShowCursorLine(true);
    f.Feed("more\r\n");
    const ScreenBuffer& s = f.screen();
    QCOMPARE(s.caretRow, s.cursorRow - ((s.LinePosition(s.viewTop) - s.LinePosition(s.topLine))));
    QVERIFY(s.caretRow >= 0 && s.caretRow < s.winRows);
    QTRY_COMPARE(f.view->verticalBar()->value(), s.LinePosition(s.viewTop));  // at the next frame
}

void TerminalViewTest::horizontalBarOnA132ColumnScreen() {
    ViewFixture f(QSize(800, 800), [](ConfigRecord& c) { c.screenWidth = 1; });
    const ScreenBuffer& s = f.screen();
    QCOMPARE(s.columns, 132);
    QCOMPARE(s.winCols, 132);  // the font fits the grid into the window
    f.view->SetZoom(6);        // zoomed in beyond it, the screen scrolls sideways
    QVERIFY(s.winCols < 132);
    QScrollBar* bar = f.view->horizontalBar();
    QCOMPARE(bar->maximum(), 132 - s.winCols);
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    QCOMPARE(s.hScroll, 8);
    QCOMPARE(bar->value(), 8);
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    QCOMPARE(s.hScroll, 132 - s.winCols);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    QCOMPARE(s.hScroll, 132 - s.winCols);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    QCOMPARE(s.hScroll, 131 - s.winCols);
}

void TerminalViewTest::repaintsAreCoalesced() {
    ViewFixture f;
    QTest::qWait(50);
    int before = f.view->repaintCount();
    QElapsedTimer clock;
    clock.start();
    // Many small batches in a short time: the window repaints per frame, not per batch.
    for (int i = 0; i < 400; ++i) {
        f.Feed("x\r\n");
        if (i % 20 == 0) QCoreApplication::processEvents();
    }
    QTest::qWait(60);
    int frames = static_cast<int>(clock.elapsed() / 16) + 2;
    int repaints = f.view->repaintCount() - before;
    QVERIFY2(repaints >= 1, "nothing was repainted");
    QVERIFY2(repaints <= frames, qPrintable(QString("%1 repaints in %2 frames").arg(repaints).arg(frames)));
    QVERIFY(repaints < 100);
}

void TerminalViewTest::smoothScrollMovesInSteps() {
    ViewFixture f(QSize(1100, 800), [](ConfigRecord& c) { c.scrollMode = 3; });  // Smooth-4
    f.Feed(Lines(f.screen().rows));                                              // fill the screen
    QTest::qWait(800);
    QCOMPARE(f.view->smoothOffset(), 0);
    f.Feed("next\r\n");
    int offset = f.view->smoothOffset();
    QCOMPARE(offset, f.view->area().cellHeight);  // the picture starts one line lower
    QTest::qWait(40);
    int later = f.view->smoothOffset();
    QVERIFY(later < offset);
    QVERIFY((offset - later) % 4 == 0 || later == 0);
    QTRY_COMPARE_WITH_TIMEOUT(f.view->smoothOffset(), 0, 2000);
}

void TerminalViewTest::screenWidthFollowsTheRecord() {
    ViewFixture f;
    f.Feed("keep me");
    f.config->screenWidth = 2;
    QVERIFY(f.view->ApplyDisplaySettings());
    QCOMPARE(f.screen().columns, 160);
    QCOMPARE(f.screen().chars[0], uint8_t('k'));
    QCOMPARE(f.view->horizontalBar()->maximum(), 160 - f.screen().winCols);
    QVERIFY(f.messages.ids.empty());
}

void TerminalViewTest::screenshotHasTheCellColours() {
    ViewFixture f;
    f.Feed("\x1b[2;3H\x1b[42m  \x1b[0m\x1b[1;31;7m ");
    f.view->FlushRepaint();
    QImage shot = f.view->grab().toImage();
    const PaintArea& a = f.view->area();
    auto centre = [&](int col, int row) {
        return shot.pixel(col * a.cellWidth + a.cellWidth / 2, a.textTop + row * a.cellHeight + a.cellHeight / 2) |
               0xFF000000u;
    };
    auto palette = [&](int i) {
        ColourRef c = PaletteColour(*f.config, i);
        return qRgb(RedOf(c), GreenOf(c), BlueOf(c));
    };
    QCOMPARE(centre(2, 1), palette(11));
    QCOMPARE(centre(3, 1), palette(11));
    QCOMPARE(centre(4, 1), palette(2));
    QCOMPARE(centre(5, 1), palette(0));
}

void TerminalViewTest::figuresStayUntilTheirRowsAreRepainted() {
    ViewFixture f;
    const PaintArea& a = f.view->area();
    int ch = a.cellHeight;
    // A filled rectangle over rows 0-2 in palette colour 12.
    f.Feed("\x1b[?97;4;0;0;80;" + std::to_string(3 * ch) + ";12h");
    f.view->FlushRepaint();
    auto pixel = [&](int x, int y) { return f.view->grab().toImage().pixel(x, a.textTop + y) | 0xFF000000u; };
    ColourRef c12 = PaletteColour(*f.config, 12);
    QRgb magenta = qRgb(RedOf(c12), GreenOf(c12), BlueOf(c12));
    QCOMPARE(pixel(40, ch / 2), magenta);
    QCOMPARE(pixel(40, ch + ch / 2), magenta);
    // Text on row 0 repaints that row only; the figure stays on the others.
    f.Feed("\x1b[1;20Hx");
    f.view->FlushRepaint();
    QVERIFY(pixel(40, ch / 2) != magenta);
    QCOMPARE(pixel(40, ch + ch / 2), magenta);
    f.Feed("\x1b[2J");  // a full repaint removes the rest
    f.view->FlushRepaint();
    QVERIFY(pixel(40, ch + ch / 2) != magenta);
}

void TerminalViewTest::screenSizeSwitchesTheFontFamily() {
    ViewFixture f;
    int largeHeight = f.view->area().cellHeight;
    bool told = true;
    f.view->screenSizeChanged = [&](bool large) { told = large; };
    f.view->SetLargeScreenOverride(0);  // a 640 x 480 display
    QVERIFY(!f.view->painter().largeScreen());
    QCOMPARE(f.view->area().cellHeight, largeHeight);  // the size follows the window, not the display
    QVERIFY(!told);
    f.view->SetLargeScreenOverride(0);  // no change: nothing happens
    QVERIFY(!told);
    f.view->SetLargeScreenOverride(1);
    QCOMPARE(f.view->area().cellHeight, largeHeight);
    QVERIFY(told);
}

void TerminalViewTest::figureDrawnWhileScrolledBackSitsLower() {
    ViewFixture f;
    f.Feed(Lines(60));
    f.view->OnVerticalScroll(ScrollCode::PageUp);
    const ScreenBuffer& s = f.screen();
    int d = s.LinePosition(s.viewTop) - s.LinePosition(s.topLine);
    QCOMPARE(d, -s.winRows);
    QCOMPARE(FigureLineOffset(s, s.topLine), -s.winRows);  // drawn winRows lines lower
}

QTEST_MAIN(TerminalViewTest)
#include "TerminalViewTest.moc"
