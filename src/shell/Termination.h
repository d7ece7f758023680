// SIGTERM closes the window the way the user would, so a wait under way
// ends first and the shut-down runs once, outside it.
#pragma once

class QWidget;

namespace lv {

// From then on SIGTERM closes the window from the event loop.
void CloseOnTermination(QWidget* window);

}  // namespace lv
