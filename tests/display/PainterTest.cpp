// The painter's pictures checked cell by cell: colours at cell centres,
// marks over their base cell, frames that join, line sizes, the status line.
#include "PainterFixture.h"

#include "display/ui/FigurePainter.h"
#include "support/TempDir.h"

#include <QGuiApplication>
#include <QPainter>
#include <QFontMetrics>
#include <QTest>

using namespace lv;
using lv::test::PainterFixture;

class PainterTest : public QObject {
    Q_OBJECT
private slots:
    void coloursAtCellCentres_data();
    void coloursAtCellCentres();
    void mapToColorUsesAttributeColours();
    void stackedMarksStayOverTheirBase();
    void framesJoinAcrossCells();
    void compensatedFrameStandsAtItsByteColumn();
    void doubleWidthAndHeight();
    void stackedToneOnADoubleWidthLineIsWhole();
    void toneStandsClearAboveTheUpperVowel();
    void underlineRules();
    void statusLineBelowTheTextArea();
    void decGraphicsDrawnAsLines();
    void figuresOverTheText();
    void figuresWithExtremeCoordinates_data();
    void figuresWithExtremeCoordinates();
    void pictureDecoding();
    void demoScreen();
    void caretShapesAndPlaces();
    void fontFamilyChoice();
    void selectionHighlightFlipsReverse();
};

void PainterTest::coloursAtCellCentres_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("background");  // palette index expected at the centre of cell 0
    QTest::newRow("default blank") << QByteArray(" ") << 0;
    QTest::newRow("blue background") << QByteArray("\x1b[44m ") << 9;
    QTest::newRow("reverse red") << QByteArray("\x1b[31;7m ") << 10;
    QTest::newRow("bold reverse red brightens first") << QByteArray("\x1b[1;31;7m ") << 2;
    QTest::newRow("bold reverse black is dark gray") << QByteArray("\x1b[1;30;7m ") << 8;
    QTest::newRow("bold reverse white is white") << QByteArray("\x1b[1;37;7m ") << 15;
    QTest::newRow("cyan on yellow") << QByteArray("\x1b[36;43m ") << 14;
}

void PainterTest::coloursAtCellCentres() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, background);
    PainterFixture f;
    f.Feed(bytes.toStdString());
    f.Render();
    QCOMPARE(f.CellCentre(0, 0), f.Palette(background));
    QCOMPARE(f.CellCentre(1, 0), f.Palette(0));  // the next cell keeps the blank background
}

void PainterTest::mapToColorUsesAttributeColours() {
    PainterFixture f;
    f.config().mapToColor = 1;
    f.Feed("\x1b[1;7;31m \x1b[0m\x1b[4mA");
    f.Render();
    QCOMPARE(f.CellCentre(0, 0), f.Palette(15));  // "Inverse Bold": 0 on 15
    // No underline rule with attribute colours: the bottom pixel row of the cell stays background.
    QCOMPARE(f.InkIn(f.cw(), f.ch() - 1, f.cw(), 1, f.Palette(0)), 0);
}

void PainterTest::stackedMarksStayOverTheirBase() {
    // KO KAI alone, then KO KAI + SARA I + MAI EK: the marks add ink only over cell 0.
    PainterFixture base, stacked;
    base.Feed(
        "\xA1"
        "B");
    stacked.Feed(
        "\xA1\xD4\xE8"
        "B");
    QImage a = base.Render(), b = stacked.Render();
    int cw = stacked.cw(), ch = stacked.ch();
    int inside = 0, outside = 0;
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < 4 * cw; ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) ++(x < cw ? inside : outside);
    QVERIFY2(inside > 10, "the marks were not drawn");
    QCOMPARE(outside, 0);
    // The mark ink sits above the consonant's top.
    int topInk = stacked.InkIn(0, 0, cw, ch / 3, stacked.Palette(0));
    QVERIFY(topInk > 0);
    // A mark after a Latin letter takes a cell of its own.
    PainterFixture own;
    own.Feed("A\xE8");
    own.Render();
    QVERIFY(own.InkIn(cw, 0, cw, ch, own.Palette(0)) > 0);
}

void PainterTest::framesJoinAcrossCells() {
    PainterFixture f;
    f.Feed("\x85\x85\x85\r\n\x84\r\n\x84");  // three horizontal rules, then two vertical ones below each other
    f.Render();
    int cw = f.cw(), ch = f.ch();
    QRgb ink = f.Palette(7);
    // The horizontal rule is unbroken from the first cell's left edge to the third cell's right edge.
    int y = ch / 2;
    bool unbroken = true;
    for (int x = 0; x < 3 * cw; ++x) unbroken &= (f.image().pixel(x, y) | 0xFF000000u) == ink;
    QVERIFY(unbroken);
    // The vertical rules meet at the row boundary.
    int x = cw / 2;
    QCOMPARE(f.image().pixel(x, 2 * ch - 1) | 0xFF000000u, ink);
    QCOMPARE(f.image().pixel(x, 2 * ch) | 0xFF000000u, ink);
    QCOMPARE(f.image().pixel(x, ch) | 0xFF000000u, ink);
}

void PainterTest::compensatedFrameStandsAtItsByteColumn() {
    // Byte columns 0-3: KO KAI, SARA I, MAI EK, then a vertical frame at byte 3.
    PainterFixture f;
    f.Feed("\xA1\xD4\xE8\x84");
    f.Render();
    int cw = f.cw(), ch = f.ch();
    QRgb ink = f.Palette(7);
    QCOMPARE(f.image().pixel(3 * cw + cw / 2, ch / 2) | 0xFF000000u, ink);
    QCOMPARE(f.InkIn(cw, 0, 2 * cw, ch, f.Palette(0)), 0);  // the compensating blanks
    // Without frame compensation it follows the cluster directly.
    PainterFixture g;
    g.config().compensateFrame = 0;
    g.Restart();
    g.Feed("\xA1\xD4\xE8\x84");
    g.Render();
    QCOMPARE(g.image().pixel(cw + cw / 2, ch / 2) | 0xFF000000u, ink);
}

void PainterTest::doubleWidthAndHeight() {
    PainterFixture f;
    f.Feed("\x1b#6\x1b[44mAB\r\n\x1b#3\x1b[41m C\r\n\x1b#4\x1b[42m C");
    f.Render();
    int cw = f.cw(), ch = f.ch();
    QCOMPARE(f.image().pixel(3 * cw, 1) | 0xFF000000u, f.Palette(9));  // B spans columns 2-3 (above its ink)
    QCOMPARE(f.image().pixel(5 * cw, ch / 2) | 0xFF000000u, f.Palette(0));
    QCOMPARE(f.image().pixel(cw + 1, ch + ch / 2) | 0xFF000000u, f.Palette(10));
    // The upper half shows the top of the letter, the lower half its bottom: both have ink
    // in the second double cell, and the two halves differ.
    QVERIFY(f.InkIn(2 * cw, ch, 2 * cw, ch, f.Palette(10)) > 0);
    QVERIFY(f.InkIn(2 * cw, 2 * ch, 2 * cw, ch, f.Palette(11)) > 0);
    QImage upper = f.image().copy(2 * cw, ch, 2 * cw, ch), lower = f.image().copy(2 * cw, 2 * ch, 2 * cw, ch);
    QVERIFY(upper != lower);
}

// A tone mark over an upper vowel rises above the row; on a double-width
// line it must rise as far as on a single line (the height is not doubled),
// not be cut at the row's top.
// A tone mark over an upper vowel, and a lower vowel, stay inside their
// row at every size, on single and double-width lines alike: nothing of them
// is cut by the row's edges or by a bar above the first row.
void PainterTest::stackedToneOnADoubleWidthLineIsWhole() {
    auto inkRows = [](PainterFixture& f, int row, int scale) {
        const QRgb black = f.Palette(0);
        int top = -1, bottom = -1;
        for (int y = 0; y < f.image().height(); ++y)
            if (f.InkIn(0, y, 2 * f.cw() * scale, 1, black) > 0) {
                if (top < 0) top = y;
                bottom = y;
            }
        return std::make_pair(top - row * f.ch(), bottom - row * f.ch());
    };
    int grown = 0;
    for (int px = 10; px <= 60; px += 2) {
        for (bool wide : {false, true}) {
            PainterFixture f;
            f.fonts().SetPixelSize(px);
            // KO KAI, SARA II, MAI EK, then PO PLA, SARA U, on row 3 with blank rows around it.
            f.Feed(std::string("\x1b[3;1H") + (wide ? "\x1b#6" : "") + "\xa1\xd5\xe8\xbb\xd8");
            f.Render();
            auto [top, bottom] = inkRows(f, 2, wide ? 2 : 1);
            const QString where = QString("%1 px%2: ink from %3 to %4 in a row of %5")
                                      .arg(px)
                                      .arg(wide ? " wide" : "")
                                      .arg(top)
                                      .arg(bottom)
                                      .arg(f.ch());
            QVERIFY2(top >= 0 && bottom < f.ch(), qPrintable(where));
            if (!wide && f.ch() > QFontMetrics(f.fonts().Font(0)).height()) ++grown;
        }
    }
    qInfo("rows grew for their marks at %d of 26 sizes", grown);
}

// A tone mark after an upper vowel is drawn above the vowel, not into it:
// the ink the tone adds lies wholly above the vowel's top.
void PainterTest::toneStandsClearAboveTheUpperVowel() {
    const uint8_t vowels[] = {0xD4, 0xD5, 0xD7, 0xD1};  // SARA I, SARA II, SARA UEE, MAI HAN-AKAT
    const uint8_t tones[] = {0xE8, 0xE9, 0xEA, 0xEB};   // MAI EK, MAI THO, MAI TRI, MAI CHATTAWA
    for (int px : {14, 20, 33, 48}) {
        for (uint8_t v : vowels) {
            for (uint8_t t : tones) {
                for (bool wide : {false, true}) {
                    PainterFixture without, with;
                    for (PainterFixture* f : {&without, &with}) f->fonts().SetPixelSize(px);
                    const std::string line = std::string("\x1b[2;1H") + (wide ? "\x1b#6" : "") + "\xa1" + char(v);
                    without.Feed(line);
                    with.Feed(line + char(t));
                    const QImage a = without.Render(), b = with.Render();
                    int vowelTop = a.height(), toneBottom = -1;
                    for (int y = 0; y < a.height(); ++y)
                        for (int x = 0; x < 4 * without.cw(); ++x) {
                            const bool inkA = (a.pixel(x, y) | 0xFF000000u) != without.Palette(0);
                            const bool inkB = (b.pixel(x, y) | 0xFF000000u) != with.Palette(0);
                            if (inkA) vowelTop = std::min(vowelTop, y);
                            if (inkB && !inkA) toneBottom = std::max(toneBottom, y);
                        }
                    // Stretched lines are drawn unhinted: their edges may meet in one soft row.
                    QVERIFY2(toneBottom >= 0 && toneBottom < vowelTop + (wide ? 1 : 0),
                             qPrintable(QString("%1 px%2, vowel %3 tone %4: tone down to %5, vowel from %6")
                                            .arg(px)
                                            .arg(wide ? " wide" : "")
                                            .arg(v, 0, 16)
                                            .arg(t, 0, 16)
                                            .arg(toneBottom)
                                            .arg(vowelTop)));
                }
            }
        }
    }
}

void PainterTest::underlineRules() {
    PainterFixture f;
    f.Feed("\x1b[4m \r\n\x1b#3 ");
    f.Render();
    int cw = f.cw(), ch = f.ch();
    QCOMPARE(f.InkIn(0, ch - 1, cw, 1, f.Palette(0)), cw);         // a rule across the cell
    QCOMPARE(f.InkIn(0, 2 * ch - 1, 2 * cw, 1, f.Palette(0)), 0);  // never on an upper half
}

void PainterTest::statusLineBelowTheTextArea() {
    PainterFixture f;
    f.config().statusLine = 2;
    f.Restart();
    f.Feed("\x1b[1$}\x1b[44m  \x1b[0$}");
    QImage image = f.Render();
    QCOMPARE(image.height(), 25 * f.ch());
    QCOMPARE(f.CellCentre(1, 24), f.Palette(9));
    QCOMPARE(f.CellCentre(1, 0), f.Palette(0));
}

void PainterTest::decGraphicsDrawnAsLines() {
    PainterFixture f;
    f.Feed("\x1b(0lqk\x1b(B");
    f.Render();
    int cw = f.cw(), ch = f.ch();
    QRgb ink = f.Palette(7);
    // The top rule of the box runs from the corner's centre to the far corner's centre.
    for (int x = cw / 2 + 1; x < 2 * cw + cw / 2; ++x) QCOMPARE(f.image().pixel(x, ch / 2) | 0xFF000000u, ink);
    QCOMPARE(f.image().pixel(cw / 2, ch - 1) | 0xFF000000u, ink);  // the corner turns down
}

void PainterTest::figuresOverTheText() {
    PainterFixture f;
    f.Feed("\x1b[?97;4;0;0;80;16;12h");  // filled rectangle 80 x 16 in palette colour 12
    f.Render();
    QCOMPARE(f.image().pixel(40, 8) | 0xFF000000u, f.Palette(12));
    QCOMPARE(f.image().pixel(85, 8) | 0xFF000000u, f.Palette(0));
    PainterFixture g;
    g.Feed("\x1b[?97;4;0;0;80;16h");  // six parameters: nothing
    g.Render();
    QCOMPARE(g.image().pixel(40, 8) | 0xFF000000u, g.Palette(0));
}

// Any 32-bit value may come from a host (4294967295 is -1, 2147483648 the
// most negative); what lies in the window is drawn as the figure says.
void PainterTest::figuresWithExtremeCoordinates_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<int>("colour");
    const QByteArray across("\x1b[?97;2;2147483648;10;2147483647;10;12h");
    QTest::newRow("line from far left to far right") << across << QPoint(40, 10) << 12;
    QTest::newRow("line beside it untouched") << across << QPoint(40, 12) << 0;
    const QByteArray steep("\x1b[?97;2;20;2147483648;20;2147483647;12h");
    QTest::newRow("line from far above to far below") << steep << QPoint(20, 100) << 12;
    const QByteArray fill("\x1b[?97;4;2147483648;2147483648;2147483647;2147483647;12h");
    QTest::newRow("filled rectangle over everything") << fill << QPoint(40, 8) << 12;
    QTest::newRow("filled rectangle far corner") << fill << QPoint(300, 200) << 12;
    const QByteArray outline("\x1b[?97;3;5;5;2147483647;2147483647;12h");
    QTest::newRow("rectangle's near edge") << outline << QPoint(5, 40) << 12;
    QTest::newRow("rectangle's inside") << outline << QPoint(40, 40) << 0;
    const QByteArray sector("\x1b[?97;7;10;10;5;4294967295;2147483647;3h");  // -1 to 127 degrees
    QTest::newRow("sector with a huge end angle") << sector << QPoint(12, 8) << 3;
    QTest::newRow("sector's other side") << sector << QPoint(10, 13) << 0;
    QTest::newRow("huge circle far away")
        << QByteArray("\x1b[?97;6;2147483647;2147483647;2147483647;12h") << QPoint(5, 5) << 0;
    QTest::newRow("circle with a negative radius")
        << QByteArray("\x1b[?97;6;40;40;2147483648;12h") << QPoint(40, 40) << 0;
}

void PainterTest::figuresWithExtremeCoordinates() {
    QFETCH(QByteArray, bytes);
    QFETCH(QPoint, at);
    QFETCH(int, colour);
    PainterFixture f;
    f.Feed(bytes.toStdString());
    f.Render();
    QCOMPARE(f.image().pixel(at) | 0xFF000000u, f.Palette(colour));
}

void PainterTest::pictureDecoding() {
    // A 2 x 2 24-bit bottom-up picture: red, green / blue, white.
    Picture p;
    p.width = p.height = 2;
    p.bitCount = 24;
    p.headerSize = 40;
    p.stride = 8;
    p.bitsOffset = 40;
    p.data.assign(40 + 16, 0);
    const uint8_t rows[2][8] = {{255, 0, 0, 255, 255, 255, 0, 0}, {0, 0, 255, 0, 255, 0, 0, 0}};
    std::copy(rows[0], rows[0] + 8, p.data.begin() + 40);
    std::copy(rows[1], rows[1] + 8, p.data.begin() + 48);
    QImage image = PictureToImage(p);
    QCOMPARE(image.pixel(0, 0) | 0xFF000000u, qRgb(255, 0, 0));
    QCOMPARE(image.pixel(1, 0) | 0xFF000000u, qRgb(0, 255, 0));
    QCOMPARE(image.pixel(0, 1) | 0xFF000000u, qRgb(0, 0, 255));
    QCOMPARE(image.pixel(1, 1) | 0xFF000000u, qRgb(255, 255, 255));
    p.data.resize(50);  // bits cut short: not drawn
    QVERIFY(PictureToImage(p).isNull());
}

void PainterTest::demoScreen() {
    PainterFixture f;
    f.config().statusLine = 2;
    f.Restart();
    std::vector<unsigned char> bytes =
        lv::test::ReadBytes(std::string(LANVISTA_SOURCE_DIR) + "/resources/demo/thai-forms.cap");
    QVERIFY(!bytes.empty());
    f.Feed(std::string(bytes.begin(), bytes.end()));
    f.Render();
    f.Save("demo-screen.png");
    // The title is yellow on blue, the form's double frame green, the status line reversed.
    QCOMPARE(f.CellCentre(0, 0, 2), f.Palette(9));
    QCOMPARE(f.image().pixel(40 * f.cw(), 3 * f.ch() + f.ch() / 2 - 2) | 0xFF000000u, f.Palette(11));
    QCOMPARE(f.CellCentre(0, 24), f.Palette(7));
}

void PainterTest::caretShapesAndPlaces() {
    PainterFixture f;
    f.config().statusLine = 2;
    f.Restart();
    f.Feed("\x1b[3;5H");
    f.Render();
    TerminalPainter painter(f.fonts());
    PaintArea a;
    a.cellWidth = f.cw();
    a.cellHeight = f.ch();
    a.textTop = 30;
    a.textRight = 80 * f.cw();
    a.textBottom = 30 + 24 * f.ch();
    a.statusLineShown = true;
    int cw = f.cw(), ch = f.ch();
    QCOMPARE(painter.CaretRect(f.terminal(), a, CaretShape::Underline), QRect(4 * cw, 30 + 2 * ch + ch - 3, cw, 2));
    QCOMPARE(painter.CaretRect(f.terminal(), a, CaretShape::Block), QRect(4 * cw, 30 + 2 * ch, cw, ch));
    QVERIFY(painter.CaretRect(f.terminal(), a, CaretShape::Hidden).isEmpty());
    f.Feed("\x1b#6");  // a double-width line: the caret doubles too
    QCOMPARE(painter.CaretRect(f.terminal(), a, CaretShape::Block), QRect(8 * cw, 30 + 2 * ch, 2 * cw, ch));
    f.Feed("\x1b[1$}ab");  // on the status line
    QCOMPARE(painter.CaretRect(f.terminal(), a, CaretShape::Underline), QRect(2 * cw, a.textBottom + ch - 3, cw, 2));
}

void PainterTest::fontFamilyChoice() {
    QCOMPARE(ChooseTerminalFamily(), QString("Tlwg Mono"));
    qputenv("KOVAX_FONT_FAMILY", "DejaVu Sans Mono");
    QCOMPARE(ChooseTerminalFamily(), QString("DejaVu Sans Mono"));
    qputenv("KOVAX_FONT_FAMILY", "No Such Family At All");
    QCOMPARE(ChooseTerminalFamily(), QString("Tlwg Mono"));  // an unknown family falls back
    qunsetenv("KOVAX_FONT_FAMILY");
}

void PainterTest::selectionHighlightFlipsReverse() {
    PainterFixture f;
    f.Feed("\x1b[44m   \x1b[0m");  // three blue cells
    const ScreenBuffer& s = f.terminal().screen();
    TerminalPainter painter(f.fonts());
    int line = s.LineIndex(0);
    painter.highlight = [line](int ringLine) { return ringLine == line ? std::make_pair(1, 2) : std::make_pair(0, 0); };
    PaintArea a;
    a.cellWidth = painter.CellWidth(f.terminal());
    a.cellHeight = painter.CellHeight(f.terminal());
    a.textRight = 80 * a.cellWidth;
    a.textBottom = 24 * a.cellHeight;
    QImage image(a.textRight, a.textBottom, QImage::Format_RGB32);
    QPainter p(&image);
    painter.PaintWindow(p, f.terminal(), a, image.size());
    auto centre = [&](int col) {
        return image.pixel(col * a.cellWidth + a.cellWidth / 2, a.cellHeight / 2) | 0xFF000000u;
    };
    QCOMPARE(centre(0), f.Palette(9));  // blue background
    QCOMPARE(centre(1), f.Palette(7));  // selected: the foreground behind
    QCOMPARE(centre(2), f.Palette(9));
}

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    PainterTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "PainterTest.moc"
