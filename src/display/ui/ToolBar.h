// The tool bar: seven picture buttons that send their command when the
// mouse is released (wherever that is), and the yellow tip shown 1.5 s
// after the pointer starts moving over a button.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QTimer;

namespace lv {

// The tip delay: a single-shot timer, replaced by a fake in tests.
class TipTimer {
public:
    virtual ~TipTimer() = default;
    virtual void Start(int milliseconds) = 0;
    virtual void Stop() = 0;
    virtual bool IsActive() const = 0;
    std::function<void()> onTimeout;
};

class QtTipTimer final : public TipTimer {
public:
    QtTipTimer();
    ~QtTipTimer() override;
    void Start(int milliseconds) override;
    void Stop() override;
    bool IsActive() const override;

private:
    std::unique_ptr<QTimer> m_timer;
};

// The tip: a child of the main window, 0 x 0 while hidden.
class ToolTipWindow final : public QWidget {
    Q_OBJECT
public:
    explicit ToolTipWindow(QWidget* parent);
    void ShowText(const QString& text, QPoint at);
    void Clear();
    QString Text() const { return m_text; }

signals:
    void pointerEntered();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;

private:
    QString m_text;
};

class ToolBar final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kButtonWidth = 24;
    static constexpr int kButtonHeight = 22;
    static constexpr int kButtonCount = 7;
    static constexpr int kTipDelay = 1500;

    struct Button {
        int pictures[3];  // normal, pressed, greyed
        const char* tip;
        int command;
    };
    static const Button kButtons[kButtonCount];

    // `mainWindow` holds the tip window too; without a timer a real one is used.
    explicit ToolBar(QWidget* mainWindow, std::unique_ptr<TipTimer> timer = nullptr);
    ~ToolBar() override;

    // Button under x, or -1.
    static int ButtonAt(int x);

    int ButtonState(int button) const { return m_states[button]; }
    int ShownTip() const { return m_shownTip; }
    ToolTipWindow* TipWindow() const { return m_tip; }

    void ShowTip(int button);
    // Also called by the main window when the mouse moves over its client
    // area without a button pressed, or over its frame.
    void HideTip();

    QSize sizeHint() const override;

signals:
    // A menu command (config/Commands.h) of a button.
    void commandTriggered(int command);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void TipTimeout();

    std::unique_ptr<TipTimer> m_timer;
    QPointer<ToolTipWindow> m_tip;
    int m_states[kButtonCount] = {};
    int m_pressed = -1;
    int m_shownTip = -1;
    bool m_pointerInside = false;
    QPoint m_pointer;
};

}  // namespace lv
