// Shows engine and dialog messages as message boxes owned by a window.
#pragma once

#include "config/Messages.h"

class QWidget;

namespace lv {

class MessageBoxSink final : public MessageSink {
public:
    explicit MessageBoxSink(QWidget* owner) : m_owner(owner) {}
    void ShowStringMessage(MessageId id) override;
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override;

private:
    QWidget* m_owner;
};

}  // namespace lv
