// A message sink that remembers what it was asked to show.
#pragma once

#include "config/Messages.h"

#include <string>
#include <vector>

namespace lv::test {

class RecordingMessageSink final : public MessageSink {
public:
    struct Box {
        std::string title;
        std::string text;
        MessageIcon icon;
    };
    std::vector<int> ids;
    std::vector<Box> boxes;

    void ShowStringMessage(MessageId id) override { ids.push_back(static_cast<int>(id)); }
    void ShowMessage(const std::string& title, const std::string& text, MessageIcon icon) override {
        boxes.push_back({title, text, icon});
    }
    void clear() {
        ids.clear();
        boxes.clear();
    }
};

}  // namespace lv::test
