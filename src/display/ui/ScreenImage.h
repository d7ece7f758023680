// The final screen as a PNG, painted by the window's painter without a window.
#pragma once

#include <string>

namespace lv {

class Terminal;

// Paints every row (and the writeable status line) with the figures still
// pending, at the large-screen font sizes, and writes a PNG. Makes an
// offscreen GUI application when the process has none. False, with a reason,
// when the file cannot be written.
bool SaveScreenPng(Terminal& terminal, const std::string& path, std::string& error);

}  // namespace lv
