// The tool bar (press/release, the delayed tip), the indicator bar and the
// status bar.
#include "display/ui/BarFont.h"
#include "display/ui/IndicatorBar.h"
#include "display/ui/StatusBar.h"
#include "display/ui/ToolBar.h"

#include <QIcon>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTest>

using namespace lv;

namespace {

// The tip delay, fired by the test instead of the clock.
class FakeTipTimer final : public TipTimer {
public:
    // Starts no real clock. It records the requested delay and counts the call, so a test can tell
    // a restart from a timer that was left running.
    void Start(int milliseconds) override {
        m_active = true;
        lastDelay = milliseconds;
        ++starts;
    }
    void Stop() override { m_active = false; }
    bool IsActive() const override { return m_active; }
    // Stands in for the delay running out. The timer goes inactive before the callback runs, so
    // the callback sees it stopped and could start it again. Firing an idle timer is a test
    // failure, but QVERIFY returns only from this helper and the calling test goes on.
    void Fire() {
        QVERIFY(m_active);
        m_active = false;
        if (onTimeout) onTimeout();
    }
    int starts = 0;
    int lastDelay = 0;

private:
    bool m_active = false;
};

void Send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button = Qt::NoButton) {
    // Qt reports the buttons held after the event: a press includes its own button, while a
    // release or a plain move reports none.
    Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::MouseButtons(button) : Qt::NoButton;
    QMouseEvent event(type, at, widget->mapToGlobal(at), button, held, Qt::NoModifier);
    // sendEvent delivers synchronously, so the widget has already reacted when the helper returns
    // and the caller can check at once.
    QApplication::sendEvent(widget, &event);
}

void Leave(QWidget* widget) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(widget, &event);
}

}  // namespace

class BarsTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test runs a slot with the _data suffix before the slot of the same name, then calls that
    // slot once for each row.
    void releaseAnywhereSendsTheCommand_data();
    void releaseAnywhereSendsTheCommand();
    void pressOutsideTheButtonsDoesNothing();
    void tipAfterTheDelay();
    void tipMovesToAnotherButtonAndHides();
    void indicatorBarPlace_data();
    void indicatorBarPlace();
    void indicatorLampColours();
    void statusFieldsLayout();
    void statusTextsKeepTheirMargins();
    void statusFontChangeResizesTheFields();
    void statusTextsSurviveHiding();
    void everyPictureAtBothSizes();
};

// Buttons are 24 pixels wide, so the pressed one is pressX / 24: 50 gives button 2 and 72 is the
// first pixel of button 3. The expected command belongs to the pressed button, wherever the
// release lands.
void BarsTest::releaseAnywhereSendsTheCommand_data() {
    QTest::addColumn<int>("pressX");
    QTest::addColumn<QPoint>("release");
    QTest::addColumn<int>("command");
    QTest::newRow("save, released on it") << 5 << QPoint(5, 5) << 1;
    QTest::newRow("load, released far below") << 30 << QPoint(30, 400) << 0;
    QTest::newRow("normal select, released on paste") << 50 << QPoint(130, 10) << 32;
    QTest::newRow("block select, released left") << 72 << QPoint(-50, -20) << 33;
    QTest::newRow("copy") << 100 << QPoint(100, 30) << 30;
    QTest::newRow("paste") << 143 << QPoint(143, 10) << 31;
    QTest::newRow("help, released right of the bar") << 167 << QPoint(900, 10) << 80;
}

void BarsTest::releaseAnywhereSendsTheCommand() {
    QFETCH(int, pressX);
    QFETCH(QPoint, release);
    QFETCH(int, command);
    QWidget window;
    window.resize(640, 480);
    // The window owns the bar as its parent and deletes it. The fake timer is handed over to the
    // bar and never fired here, as no tip is involved.
    auto* bar = new ToolBar(&window, std::make_unique<FakeTipTimer>());
    bar->setGeometry(0, 0, 640, 22);
    QSignalSpy spy(bar, &ToolBar::commandTriggered);
    // The index is taken from the press position and used for both state checks, since the release
    // point may lie over another button or outside the bar.
    int button = ToolBar::ButtonAt(pressX);
    Send(bar, QEvent::MouseButtonPress, QPoint(pressX, 10), Qt::LeftButton);
    QCOMPARE(bar->ButtonState(button), 1);
    QCOMPARE(spy.count(), 0);  // nothing until the release
    Send(bar, QEvent::MouseButtonRelease, release, Qt::LeftButton);
    QCOMPARE(bar->ButtonState(button), 0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toInt(), command);
}

void BarsTest::pressOutsideTheButtonsDoesNothing() {
    QWidget window;
    auto* bar = new ToolBar(&window, std::make_unique<FakeTipTimer>());
    bar->setGeometry(0, 0, 640, 22);
    QSignalSpy spy(bar, &ToolBar::commandTriggered);
    // Seven buttons of 24 pixels cover x from 0 to 167. Pixel 167 still belongs to button 6, and
    // 168 is the first that belongs to none.
    QCOMPARE(ToolBar::ButtonAt(7 * 24 - 1), 6);
    QCOMPARE(ToolBar::ButtonAt(7 * 24), -1);
    Send(bar, QEvent::MouseButtonPress, QPoint(7 * 24, 10), Qt::LeftButton);
    // The release lands on button 0, but no button was pressed before it, so it must not send that
    // button's command.
    Send(bar, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::LeftButton);
    // The right button does not press either.
    Send(bar, QEvent::MouseButtonPress, QPoint(10, 10), Qt::RightButton);
    Send(bar, QEvent::MouseButtonRelease, QPoint(10, 10), Qt::RightButton);
    QCOMPARE(spy.count(), 0);
    for (int i = 0; i < ToolBar::kButtonCount; ++i) QCOMPARE(bar->ButtonState(i), 0);
}

void BarsTest::tipAfterTheDelay() {
    QWidget window;
    window.resize(640, 480);
    auto timer = std::make_unique<FakeTipTimer>();
    // The raw pointer is taken before ownership moves into the bar. It stays usable for as long as
    // the bar keeps the timer.
    FakeTipTimer* clock = timer.get();
    auto* bar = new ToolBar(&window, std::move(timer));
    bar->setGeometry(0, 0, 640, 22);
    window.show();
    ToolTipWindow* tip = bar->TipWindow();
    QCOMPARE(tip->size(), QSize(0, 0));

    // x 30 lies in button 1, which covers 24 to 47. The move to 35 below stays on the same button.
    Send(bar, QEvent::MouseMove, QPoint(30, 10));  // over "load"
    QCOMPARE(clock->starts, 1);
    QCOMPARE(clock->lastDelay, 1500);
    Send(bar, QEvent::MouseMove, QPoint(35, 12));  // the running timer is not restarted
    QCOMPARE(clock->starts, 1);
    QCOMPARE(bar->ShownTip(), -1);
    QCOMPARE(tip->size(), QSize(0, 0));

    // Only now may the tip appear. Until the delay runs out ShownTip is -1 and the window has no
    // size.
    clock->Fire();
    QCOMPARE(bar->ShownTip(), 1);
    QCOMPARE(tip->Text(), QString("load"));
    QCOMPARE(tip->parentWidget(), &window);
    int c = QFontMetrics(tip->font()).averageCharWidth();
    // The tip starts at the left edge of its button, 1 * 24, and 5 pixels below the 22-pixel bar.
    // Its width is one average character more than the four letters of "load".
    QCOMPARE(tip->geometry(), QRect(24, 27, 5 * c, QFontMetrics(tip->font()).height()));
    QImage shot = tip->grab().toImage();
    // A pixel next to the corner shows the background colour rather than the text.
    QCOMPARE(QColor(shot.pixel(1, 1)), QColor(255, 255, 0));
}

void BarsTest::tipMovesToAnotherButtonAndHides() {
    QWidget window;
    window.resize(640, 480);
    auto timer = std::make_unique<FakeTipTimer>();
    FakeTipTimer* clock = timer.get();
    auto* bar = new ToolBar(&window, std::move(timer));
    bar->setGeometry(0, 0, 640, 22);
    window.show();
    Send(bar, QEvent::MouseMove, QPoint(5, 10));
    clock->Fire();
    QCOMPARE(bar->TipWindow()->Text(), QString("save"));

    Send(bar, QEvent::MouseMove, QPoint(80, 10));  // onto "block select"
    // Moving to another button does not change the tip at once; the old text stays until the delay
    // has run out again.
    QCOMPARE(bar->TipWindow()->Text(), QString("save"));
    clock->Fire();
    QCOMPARE(bar->TipWindow()->Text(), QString("block select"));
    // Button 3 starts at 3 * 24 = 72, so the tip has moved along with its button.
    QCOMPARE(bar->TipWindow()->x(), 72);

    // Beyond the last button the shown tip stays.
    Send(bar, QEvent::MouseMove, QPoint(400, 10));
    // Fire insists on an active timer, so the move past the last button must have started it even
    // though no button is there. The tip for button 3 then remains.
    clock->Fire();
    QCOMPARE(bar->ShownTip(), 3);

    Leave(bar);  // out of the tool bar
    QCOMPARE(bar->ShownTip(), -1);
    // Hiding also collapses the tip to an empty rectangle at the origin, the zero size it has
    // before its first use.
    QCOMPARE(bar->TipWindow()->geometry(), QRect(0, 0, 0, 0));

    // A timer that fires after the pointer left shows nothing.
    Send(bar, QEvent::MouseMove, QPoint(100, 10));
    Leave(bar);
    // The timer has to be still running after the leave, or Fire itself fails. The timeout must
    // therefore find out that the pointer is gone.
    clock->Fire();
    QCOMPARE(bar->ShownTip(), -1);

    // Moving onto the tip itself hides it.
    Send(bar, QEvent::MouseMove, QPoint(150, 10));
    clock->Fire();
    QCOMPARE(bar->ShownTip(), 6);
    QMouseEvent move(QEvent::MouseMove, QPointF(2, 2), QPointF(2, 2), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // Sent to the tip window directly, since the bar gets no move events while the pointer is over
    // the tip.
    QApplication::sendEvent(bar->TipWindow(), &move);
    QCOMPARE(bar->ShownTip(), -1);
}

// The left edge is clientWidth - barWidth, but never below 192. 800 - 120 gives 680 and 312 - 120
// gives exactly 192, while 250 - 120 would be 130 and 50 - 120 negative, so both are raised to
// 192.
void BarsTest::indicatorBarPlace_data() {
    QTest::addColumn<int>("clientWidth");
    QTest::addColumn<int>("barWidth");
    QTest::addColumn<int>("left");
    QTest::newRow("wide window") << 800 << 120 << 680;
    QTest::newRow("just fits") << 312 << 120 << 192;
    QTest::newRow("narrow window") << 250 << 120 << 192;
    QTest::newRow("tiny window") << 50 << 120 << 192;
}

void BarsTest::indicatorBarPlace() {
    QFETCH(int, clientWidth);
    QFETCH(int, barWidth);
    QFETCH(int, left);
    QCOMPARE(IndicatorBar::LeftEdge(clientWidth, barWidth), left);
    QWidget window;
    IndicatorBar bar(&window);
    // The real bar takes its width from its font, so only the lower limit and the top position can
    // be checked here. The barWidth column applies to the LeftEdge call alone.
    bar.PlaceAtTopRight(clientWidth);
    QVERIFY(bar.x() >= 192);
    QCOMPARE(bar.y(), 0);
}

void BarsTest::indicatorLampColours() {
    IndicatorBar bar(nullptr);
    int c = QFontMetrics(bar.font()).averageCharWidth();
    // Three lamps of five average characters each make up the 15 * c; lamp 1 therefore begins at 5
    // * c.
    QCOMPARE(bar.size(), QSize(15 * c, 22));
    QCOMPARE(bar.LampRect(1), QRect(5 * c, 0, 5 * c, 22));
    // kSelecting is lamp 1, as the LampRect and Indicator checks below rely on.
    bar.SetIndicator(IndicatorBar::kSelecting, 1);
    QImage shot = bar.grab().toImage();
    // The samples are taken one pixel in from a lamp's corner, where the lamp colour shows and not
    // the label.
    QCOMPARE(QColor(shot.pixel(1, 1)), QColor(255, 0, 0));          // CON off
    QCOMPARE(QColor(shot.pixel(5 * c + 1, 1)), QColor(0, 255, 0));  // SEL on
    QCOMPARE(QColor(shot.pixel(10 * c + 1, 20)), QColor(255, 0, 0));
    // The label is drawn in white on the off lamp, black on the on lamp.
    auto hasColour = [&](QRect cell, QColor colour) {
        // QRect::bottom() and right() name the last pixel inside the rectangle, hence the
        // inclusive bounds. The colour must match exactly, so blended edge pixels of the label do
        // not count.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (QColor(shot.pixel(x, y)) == colour) return true;
        return false;
    };
    QVERIFY(hasColour(bar.LampRect(0), Qt::white));
    QVERIFY(hasColour(bar.LampRect(1), Qt::black));
    bar.SetIndicator(IndicatorBar::kSelecting, 0);
    QCOMPARE(bar.Indicator(1), 0);
}

void BarsTest::statusFieldsLayout() {
    QWidget window;
    window.resize(800, 600);
    StatusBar bar(&window);
    QFontMetrics metrics(bar.font());
    int c = metrics.averageCharWidth();
    QCOMPARE(bar.BarHeight(), metrics.height() + 2);
    // The bar spans the window's full width and sits on its bottom edge.
    QCOMPARE(bar.geometry(), QRect(0, 600 - bar.BarHeight(), 800, bar.BarHeight()));
    // Integer division: an average width of 7 puts the first field at x = 1.
    QCOMPARE(bar.FieldRect(0).left(), c / 4);
    for (int i = 0; i < 7; ++i) {
        // Room for the field's characters in digits, with a margin each side.
        QVERIFY(bar.FieldRect(i).width() >= StatusBar::kFields[i].width * metrics.horizontalAdvance('0') + 2 * c);
        // QRect::right() is left + width - 1, so adding one means the fields touch with neither
        // gap nor overlap.
        if (i > 0) QCOMPARE(bar.FieldRect(i).left(), bar.FieldRect(i - 1).right() + 1);
    }
    // These texts are there from construction, before any SetStatusText call.
    QCOMPARE(bar.StatusText(2), QString("COM1:9600 N 8 1"));
    QCOMPARE(bar.StatusText(6), QString("13:52:00"));
    bar.SetStatusText(3, "a text well over twenty-four characters");
    // The text has 39 characters and is cut to 24 when it is stored, not just when it is drawn.
    QCOMPARE(bar.StatusText(3).size(), 24);

    // Field 2 is written in red, field 6 in blue.
    QImage shot = bar.grab().toImage();
    // Counts exact colour matches in one field. Glyph shapes differ between fonts, so the checks
    // ask only for some pixels, or for none in a field of another colour.
    auto count = [&](int field, QColor colour) {
        int n = 0;
        QRect r = bar.FieldRect(field);
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) n += QColor(shot.pixel(x, y)) == colour;
        return n;
    };
    QVERIFY(count(2, QColor(255, 0, 0)) > 0);
    QVERIFY(count(6, QColor(0, 0, 255)) > 0);
    QCOMPARE(count(1, QColor(255, 0, 0)), 0);
}

// The longest texts of the line and printer fields keep clear of the frames:
// ink starts and ends at least a few pixels inside each box.
void BarsTest::statusTextsKeepTheirMargins() {
    // The last text has 34 characters, beyond the 24 a field keeps, so it tests the margins with a
    // cut text that fills the field.
    const QString lines[] = {"TCP/IP:127.0.0.1:2358", "COM4:115200 EVEN 8 2", "TCP/IP:a-host-name-of-thirty-chars"};
    for (const QString& line : lines) {
        QWidget window;
        window.resize(1200, 600);
        StatusBar bar(&window);
        bar.SetStatusText(2, line);
        bar.SetStatusText(3, "Normal Printer  ");
        QImage shot = bar.grab().toImage();
        const QColor gray(192, 192, 192), white(255, 255, 255);
        for (int field : {2, 3}) {
            QRect r = bar.FieldRect(field);
            int first = -1, last = -1;
            // Goes column by column and skips the outermost pixels of the box. Anything neither
            // gray nor white counts as ink, so first ends up as the leftmost inked column and last
            // as the rightmost.
            for (int x = r.left() + 1; x < r.right(); ++x)
                for (int y = r.top() + 1; y < r.bottom(); ++y) {
                    QColor px(shot.pixel(x, y));
                    if (px == gray || px == white) continue;
                    if (first < 0) first = x;
                    last = x;
                }
            // A field without any ink also fails here, because first is then still -1.
            QVERIFY2(first >= r.left() + 3, qPrintable(line));
            QVERIFY2(last >= 0 && last <= r.right() - 3, qPrintable(line));
        }
        QCOMPARE(bar.StatusText(2), line.left(StatusBar::kMaxText));
        QCOMPARE(bar.FieldRect(3).left(), bar.FieldRect(2).right() + 1);
    }
}

void BarsTest::statusFontChangeResizesTheFields() {
    QWidget window;
    window.resize(1024, 768);
    StatusBar bar(&window);
    int widths[7];
    // The widths are remembered before the font change, since what matters is that each field
    // grows, not by how much.
    for (int i = 0; i < 7; ++i) widths[i] = bar.FieldRect(i).width();
    QFont big = bar.font();
    big.setPixelSize(30);
    bar.SetStatusFont(big);
    QFontMetrics metrics(bar.font());
    QCOMPARE(bar.BarHeight(), metrics.height() + 2);
    // A taller bar has to move up so that its lower edge stays on the window's bottom.
    QCOMPARE(bar.y(), 768 - bar.BarHeight());
    for (int i = 0; i < 7; ++i) {
        QVERIFY(bar.FieldRect(i).width() > widths[i]);
        QCOMPARE(bar.FieldRect(i).height(), bar.BarHeight());
        if (i > 0) QCOMPARE(bar.FieldRect(i).left(), bar.FieldRect(i - 1).right() + 1);
    }
    // The bool overload selects the large status font instead of taking a font from the caller.
    bar.SetStatusFont(true);
    QVERIFY(bar.LargeFont());
}

void BarsTest::statusTextsSurviveHiding() {
    QWidget window;
    StatusBar bar(&window);
    bar.hide();
    // Set while the bar is hidden and read after it is shown. The trailing space is part of the
    // text and must survive too.
    bar.SetStatusText(4, "LOG:ON ");
    bar.show();
    QCOMPARE(bar.StatusText(4), QString("LOG:ON "));
}

void BarsTest::everyPictureAtBothSizes() {
    for (int id = 1; id <= 21; ++id) {
        QPixmap normal = BarPicture(id, 1.0);
        QCOMPARE(normal.size(), QSize(24, 22));
        QPixmap sharp = BarPicture(id, 2.0);
        // QPixmap::size() counts device pixels: 24 x 22 at ratio 2.0 is 48 x 44. The ratio is
        // checked separately, because without it the picture would be drawn at twice its intended
        // size.
        QCOMPARE(sharp.size(), QSize(48, 44));
        QCOMPARE(sharp.devicePixelRatio(), 2.0);
    }
    QVERIFY(!ProgramIcon("kovax").pixmap(QSize(32, 32)).isNull());
    QVERIFY(!ProgramIcon("mendora").pixmap(QSize(32, 32)).isNull());
}

QTEST_MAIN(BarsTest)
#include "BarsTest.moc"
