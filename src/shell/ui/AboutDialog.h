// "About Lanvista": the product name, the version and the logo; also the
// start-up splash that closes itself after two ticks of one second.
#pragma once

#include <QDialog>
#include <QTimer>

namespace lv {

class AboutDialog final : public QDialog {
    Q_OBJECT
public:
    AboutDialog(bool splash, QWidget* parent);
    bool splash() const { return m_splash; }

private:
    bool m_splash;
    int m_ticks = 0;
    QTimer m_timer;  // timer 2 of the splash
};

// Centres a dialog over its parent, keeping its size.
void CenterOverParent(QWidget* parent, QWidget* dialog);

}  // namespace lv
