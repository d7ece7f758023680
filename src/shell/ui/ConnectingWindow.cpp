// The connecting window.
#include "shell/ui/ConnectingWindow.h"

#include "shell/ui/AboutDialog.h"

#include <QLabel>
#include <QVBoxLayout>

namespace lv {

// Shows one line of text in a modeless window over its parent. The constructor builds the label
// once, and each ShowText call replaces its text, fits and centres the window and brings it to the
// front.
ConnectingWindow::ConnectingWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("TCPDIALOG"));
    setWindowTitle(QStringLiteral("Lanvista"));
    setModal(false);
    // The typing goes on in the main window meanwhile.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 18, 24, 18);
    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("2100"));
    layout->addWidget(m_text);
}

void ConnectingWindow::ShowText(const QString& text) {
    m_text->setText(text);
    // The new text may change the size, and CenterOverParent needs the final one.
    adjustSize();
    CenterOverParent(parentWidget(), this);
    show();
    raise();
}

QString ConnectingWindow::text() const { return m_text->text(); }

}  // namespace lv
