// Draws the tool bar pictures and program icons into PNG files at 1x and 2x.
// Not part of the build; rerun by hand after changing a picture:
//   c++ -std=c++20 -fPIC draw-icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o draw-icons
//   QT_QPA_PLATFORM=offscreen ./draw-icons <folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

const QColor kFace(192, 192, 192);
const QColor kShadow(128, 128, 128);
const QColor kInk(20, 20, 20);

using Picture = std::function<void(QPainter&)>;

// The picture is drawn anew at each scale and not enlarged, so the 2x file has real detail. The
// painter's scaling lets a picture keep to one set of coordinates: a 24 x 22 button becomes 48 x
// 44 pixels.
void Save(const QString& folder, const QString& name, QSize size, const std::function<void(QPainter&)>& draw) {
    for (int scale : {1, 2}) {
        QImage image(size * scale, QImage::Format_ARGB32);
        // A new QImage holds undefined pixels, so it must be cleared before drawing; what a
        // picture leaves bare stays transparent.
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        draw(painter);
        // Painting has to be finished before the image is saved. Qt looks for the "@2x" suffix by
        // itself on high-density screens.
        painter.end();
        image.save(folder + "/" + name + (scale == 2 ? "@2x.png" : ".png"));
    }
}

// A 24 x 22 button face: raised, pressed (sunk, picture moved by one pixel)
// or greyed.
void Button(QPainter& p, int state, const Picture& picture) {
    // State 0 is raised, 1 pressed and 2 greyed. Smoothing is off for the face and its edges to
    // keep them sharp, and on again for the picture.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.fillRect(QRectF(0, 0, 24, 22), kFace);
    // Swapping the two colours is what makes the button look sunk: the shadow moves to the top and
    // left, the white to the bottom and right.
    QColor light = state == 1 ? kShadow : Qt::white;
    QColor dark = state == 1 ? Qt::white : kShadow;
    p.setPen(QPen(light, 1));
    // The half coordinates put the middle of the one-unit pen on the middle of a pixel row or
    // column.
    p.drawLine(QPointF(0.5, 0.5), QPointF(22.5, 0.5));
    p.drawLine(QPointF(0.5, 0.5), QPointF(0.5, 20.5));
    p.setPen(QPen(dark, 1));
    p.drawLine(QPointF(0.5, 21.5), QPointF(23.5, 21.5));
    p.drawLine(QPointF(23.5, 0.5), QPointF(23.5, 21.5));
    // The black edge covers the dark lines at the bottom and right, which gives raised and greyed
    // buttons their outer rim; a pressed one goes without.
    if (state != 1) {
        p.setPen(QPen(Qt::black, 1));
        p.drawLine(QPointF(1, 21.5), QPointF(24, 21.5));
        p.drawLine(QPointF(23.5, 1), QPointF(23.5, 22));
    }
    p.setRenderHint(QPainter::Antialiasing, true);
    // The shift and the opacity are confined to the picture by save and restore, so the face
    // itself is neither moved nor faded.
    p.save();
    if (state == 1) p.translate(1, 1);
    if (state == 2) p.setOpacity(0.35);
    picture(p);
    p.restore();
}

// Writes three consecutive numbers, padded to two digits: first = 4 gives tool04 raised, tool05
// pressed and tool06 greyed. Save calls the lambda before it returns, so capturing state and
// picture by reference is enough.
void Save3(const QString& folder, int first, const Picture& picture) {
    for (int state = 0; state < 3; ++state)
        Save(folder, QString("tool%1").arg(first + state, 2, 10, QChar('0')), QSize(24, 22),
             [&](QPainter& p) { Button(p, state, picture); });
}

void Floppy(QPainter& p) {
    QPainterPath body;
    body.moveTo(5, 3.5);
    body.lineTo(17, 3.5);
    body.lineTo(19.5, 6);
    body.lineTo(19.5, 18.5);
    body.lineTo(4.5, 18.5);
    body.lineTo(4.5, 3.5);
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(40, 70, 160));
    p.drawPath(body);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 3.5, 9, 5.5));
    p.setBrush(QColor(210, 210, 210));
    p.drawRect(QRectF(7, 12.5, 10, 6));
    // fillRect ignores the pen, so this slot gets no outline, unlike the rectangles before it.
    p.fillRect(QRectF(13, 4.5, 2, 3.5), kInk);
}

void Folder(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(220, 180, 60));
    QPainterPath back;
    back.moveTo(3.5, 6.5);
    back.lineTo(8.5, 6.5);
    back.lineTo(10, 8);
    back.lineTo(17.5, 8);
    back.lineTo(17.5, 17.5);
    back.lineTo(3.5, 17.5);
    back.closeSubpath();
    p.drawPath(back);
    // The front is painted after the back and covers its lower part, which makes the folder look
    // open.
    p.setBrush(QColor(250, 215, 100));
    QPainterPath front;
    front.moveTo(3.5, 17.5);
    front.lineTo(6.5, 11);
    front.lineTo(20.5, 11);
    front.lineTo(17.5, 17.5);
    front.closeSubpath();
    p.drawPath(front);
    p.setPen(QPen(QColor(0, 120, 0), 1.6));
    p.drawLine(QPointF(15, 7), QPointF(19, 3.5));
    p.drawLine(QPointF(19, 3.5), QPointF(16.5, 3.5));
    p.drawLine(QPointF(19, 3.5), QPointF(19, 6));
}

void TextLines(QPainter& p) {
    p.setPen(QPen(kShadow, 1));
    // Gives four lines, at 5.5, 9.5, 13.5 and 17.5. The three bars of StreamSelect are placed to
    // cover the last three of them.
    for (int y = 5; y <= 17; y += 4) p.drawLine(QPointF(3, y + 0.5), QPointF(21, y + 0.5));
}

void StreamSelect(QPainter& p) {
    TextLines(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    // The bars start in the middle of one line, take the whole of the next and stop partway
    // through the third, as a selection that follows the text does.
    QPainterPath stream;
    stream.addRect(QRectF(9, 7, 12, 3));
    stream.addRect(QRectF(3, 11, 18, 3));
    stream.addRect(QRectF(3, 15, 9, 3));
    p.drawPath(stream.simplified());
    p.setPen(QPen(kInk, 1.2));
    p.drawLine(QPointF(12.5, 14), QPointF(12.5, 20));
    p.drawLine(QPointF(11, 20), QPointF(14, 20));
    p.drawLine(QPointF(11, 14), QPointF(14, 14));
}

void BlockSelect(QPainter& p) {
    TextLines(p);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 160));
    p.drawRect(QRectF(7, 7, 10, 11));
    QPen dash(kInk, 1, Qt::DashLine);
    // The pattern is in units of the pen width: 2 drawn, 1.5 left open. The brush must be cleared
    // as well, or the frame would be filled and hide the block inside it.
    dash.setDashPattern({2, 1.5});
    p.setPen(dash);
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(5.5, 5.5, 13, 14));
}

void Page(QPainter& p, QRectF r) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(r);
    p.setPen(QPen(kShadow, 1));
    // The text lines keep clear of the frame. For a page with top 3.5 and height 11 they fall at
    // 6.5, 9 and 11.5; the next, 14, is past the limit of 13.5.
    for (qreal y = r.top() + 3; y < r.bottom() - 1; y += 2.5)
        p.drawLine(QPointF(r.left() + 2, y), QPointF(r.right() - 2, y));
}

void Copy(QPainter& p) {
    Page(p, QRectF(3.5, 3.5, 10, 11));
    // Drawn second, so its white fill hides the corner of the page behind it.
    Page(p, QRectF(9.5, 7.5, 10, 11));
}

void Paste(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(170, 110, 50));
    p.drawRoundedRect(QRectF(4.5, 4.5, 12, 14), 1.5, 1.5);
    p.setBrush(QColor(150, 150, 150));
    p.drawRect(QRectF(7.5, 3, 6, 3));
    Page(p, QRectF(10.5, 9.5, 9, 10));
}

void Help(QPainter& p) {
    p.setPen(QPen(kInk, 1));
    p.setBrush(QColor(30, 90, 200));
    p.drawEllipse(QPointF(12, 11), 8, 8);
    QFont font("DejaVu Sans");
    // A size in pixels follows the painter's scale and does not depend on the screen's resolution,
    // as a size in points would.
    font.setPixelSize(13);
    font.setBold(true);
    p.setFont(font);
    p.setPen(Qt::white);
    // The rectangle is the square around the circle, 8 units each way from (12, 11), so centring
    // the text in it centres it in the circle.
    p.drawText(QRectF(4, 3, 16, 16), Qt::AlignCenter, "?");
}

// The terminal program: a screen with a prompt and a Thai letter.
void TerminalIcon(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRectF(1.5, 2.5, 29, 22), 3, 3);
    p.setBrush(QColor(0, 0, 128));
    p.drawRect(QRectF(4.5, 5.5, 23, 16));
    p.setBrush(QColor(160, 160, 160));
    p.drawRect(QRectF(9.5, 25.5, 13, 4));
    QFont font("Tlwg Mono");
    font.setPixelSize(11);
    font.setBold(true);
    p.setFont(font);
    p.setPen(QColor(0, 255, 0));
    // The literal is read as UTF-8, so this source must stay saved in that encoding for the Thai
    // letter to come out right.
    p.drawText(QRectF(6, 6, 21, 14), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(">ก"));
}

// The print server: a printer with a network link.
void PrinterIcon(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 2.5, 15, 10));
    p.setBrush(QColor(170, 170, 170));
    // Painting order makes the paper pass through the printer: the body covers the foot of the
    // upper sheet, and the lower sheet is laid over the body.
    p.drawRoundedRect(QRectF(3.5, 10.5, 25, 11), 2, 2);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8.5, 18.5, 15, 8));
    p.setPen(QPen(QColor(90, 90, 90), 1));
    for (int y = 21; y <= 25; y += 2) p.drawLine(QPointF(10, y + 0.5), QPointF(22, y + 0.5));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 200, 0));
    p.drawEllipse(QPointF(24.5, 14), 1.5, 1.5);
}

}  // namespace

int main(int argc, char** argv) {
    // Must exist before anything is drawn, because the fonts in Help and TerminalIcon need it.
    QGuiApplication app(argc, argv);
    // The folder has to exist already, as saving an image creates no directories.
    QString folder = argc > 1 ? argv[1] : ".";
    // The position in this list fixes the file numbers: Floppy gets 01 to 03, Folder 04 to 06, and
    // Help 19 to 21. Inserting or moving an entry renumbers those after it.
    const Picture pictures[7] = {Floppy, Folder, StreamSelect, BlockSelect, Copy, Paste, Help};
    for (int button = 0; button < 7; ++button) Save3(folder, 1 + 3 * button, pictures[button]);
    // The program icons go straight to Save, without a button face or states, and use a 32 x 32
    // grid.
    Save(folder, "kovax", QSize(32, 32), TerminalIcon);
    Save(folder, "mendora", QSize(32, 32), PrinterIcon);
    return 0;
}
