// "TCPDIALOG": the modeless window that says which host is being tried while
// a TCP connection is under way.
#pragma once

#include <QDialog>

class QLabel;

namespace lv {

class ConnectingWindow final : public QDialog {
    Q_OBJECT
public:
    explicit ConnectingWindow(QWidget* parent);
    // Shows the text, centred on the parent, without taking the keyboard.
    void ShowText(const QString& text);
    QString text() const;

private:
    QLabel* m_text;
};

}  // namespace lv
