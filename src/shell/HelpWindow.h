// The user guide, opened at its contents.
#pragma once

#include <QString>

class QWidget;

namespace lv {

// The folder of the guide: beside the program (../share/lanvista/docs), or
// the source tree's docs/ of a build.
QString UserGuideFolder();

// Opens the guide's contents page in a window of its own.
QWidget* OpenUserGuide(QWidget* parent);

}  // namespace lv
