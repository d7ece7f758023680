// Message boxes for the numbered and titled messages.
#include "config/ui/MessageBoxSink.h"

#include <QMessageBox>

namespace lv {

namespace {
// Turns engine messages into modal Qt boxes. A numbered message is looked up in the string table
// and then takes the same path as a titled one, where the icon is translated for Qt.
QMessageBox::Icon BoxIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Stop: return QMessageBox::Critical;
    case MessageIcon::Exclamation: return QMessageBox::Warning;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::Information: return QMessageBox::Information;
    }
    return QMessageBox::NoIcon;
}
}  // namespace

void MessageBoxSink::ShowStringMessage(MessageId id) {
    const char* text = StringTableText(id);
    // An unknown id gives null, which must not reach the std::string parameter; the box then
    // appears without text.
    ShowMessage("Message", text ? text : "", MessageIcon::Stop);
}

void MessageBoxSink::ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) {
    QMessageBox box(BoxIcon(icon), QString::fromStdString(title), QString::fromStdString(text), QMessageBox::Ok,
                    m_owner);
    // Blocks until the user closes the box, so the caller continues only afterwards.
    box.exec();
}

}  // namespace lv
