// The status bar: seven framed text fields at the bottom of the main window.
// The texts come from the main window; the bar stores and draws them.
#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <QWidget>

namespace lv {

class StatusBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kFieldCount = 7;
    static constexpr int kMaxText = 24;

    enum Alignment { kLeft = 0, kCentre = 1, kRight = 2 };
    struct Field {
        Alignment alignment;
        int width;  // in characters
        const char* initialText;
        QColor colour;
    };
    static const Field kFields[kFieldCount];

    // `large` picks the bigger font (800 x 600 screens and up).
    explicit StatusBar(QWidget* parent, bool large = false);

    // Stores a field's text (at most 24 characters) and redraws it if shown;
    // a text longer than its field widens the field.
    void SetStatusText(int field, const QString& text);
    QString StatusText(int field) const;

    // New font: the fields' heights, widths and places follow it; the bar
    // moves to the parent's bottom.
    void SetStatusFont(bool large);
    // Any other font, on the same terms.
    void SetStatusFont(const QFont& font);
    bool LargeFont() const { return m_large; }

    QRect FieldRect(int field) const { return m_rects[field]; }
    int BarHeight() const { return m_height; }
    // Full width of the parent, at its bottom.
    void PlaceAtBottom();

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Measure();
    int Margin() const;  // blank space between a field's frame and its text

    bool m_large;
    int m_charWidth = 0;
    int m_height = 0;
    QString m_texts[kFieldCount];
    QRect m_rects[kFieldCount];
};

}  // namespace lv
