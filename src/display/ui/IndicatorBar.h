// The indicator bar: the lamps CON, SEL and MAC at the top right of the main
// window, red when off and green when on.
#pragma once

#include <QRect>
#include <QWidget>

namespace lv {

class IndicatorBar final : public QWidget {
    Q_OBJECT
public:
    enum Lamp { kConnected = 0, kSelecting = 1, kRecording = 2 };
    static constexpr int kLampCount = 3;
    static constexpr int kHeight = 22;
    static constexpr int kMinLeft = 192;
    static const char* const kLabels[kLampCount];

    explicit IndicatorBar(QWidget* parent);

    // Stores the lamp's state (0 off, 1 on) and redraws it at once.
    void SetIndicator(int lamp, int state);
    int Indicator(int lamp) const { return m_states[lamp]; }

    QRect LampRect(int lamp) const;
    // The bar's left edge in a client area `clientWidth` wide: flush right,
    // but never left of x = 192.
    static int LeftEdge(int clientWidth, int barWidth);
    void PlaceAtTopRight(int clientWidth);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void DrawLamp(QPainter& painter, int lamp);

    int m_charWidth;
    int m_states[kLampCount] = {};
};

}  // namespace lv
