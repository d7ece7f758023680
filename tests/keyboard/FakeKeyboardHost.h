// A keyboard host that records what the keyboard asked for, in order.
#pragma once

#include "keyboard/Keyboard.h"

#include <string>
#include <vector>

namespace lv::test {

// Calls from the keyboard are appended to public fields or counted there, and the test compares
// them afterwards. Answers go the other way: ByteBeforeCursor and SelectionModeOn return fields a
// test may set beforehand, and TisToKu uses a small fixed table.
class FakeKeyboardHost final : public KeyboardHost {
public:
    std::string sent;                 // everything sent, joined
    std::vector<std::string> pieces;  // each send call
    std::string shown;
    int beeps = 0;
    int printScreens = 0;
    int breaks = 0;
    std::vector<bool> holds;
    int byteBeforeCursor = -1;
    bool selection = false;
    std::vector<int> selectionSteps;
    int selectionEnds = 0;
    std::vector<int> commands;
    int recordingEnded = 0;

    // Sending "a" and then "bc" leaves "abc" in sent and two entries in pieces, so a test can
    // check the bytes or how they were split.
    void SendToHost(std::string_view bytes) override {
        sent += bytes;
        pieces.emplace_back(bytes);
    }
    void ShowAsReceived(std::string_view bytes) override { shown += bytes; }
    void Beep() override { ++beeps; }
    void PrintScreen() override { ++printScreens; }
    void HoldScreenChanged(bool hold) override { holds.push_back(hold); }
    void SendBreak() override { ++breaks; }
    int ByteBeforeCursor() const override { return byteBeforeCursor; }
    uint8_t TisToKu(uint8_t tis) const override {
        // The few rows of the real table that the tests type.
        switch (tis) {
        case 0xA1: return 0xA1;
        case 0xA3: return 0x9A;
        case 0xD4: return 0xD9;
        case 0xE8: return 0xE0;
        // A byte without a row comes back unchanged.
        default: return tis;
        }
    }
    bool SelectionModeOn() const override { return selection; }
    void SelectionStep(int step) override { selectionSteps.push_back(step); }
    void EndSelection() override { ++selectionEnds; }
    void RunCommand(int command) override { commands.push_back(command); }
    void MacroRecordingEnded() override { ++recordingEnded; }

    // Resets the text and the beeps only; commands, holds and the other counts carry on.
    void clear() {
        sent.clear();
        pieces.clear();
        shown.clear();
        beeps = 0;
    }
};

}  // namespace lv::test
