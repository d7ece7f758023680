// The user guide, opened at its contents.
#pragma once

#include <QString>

class QWidget;

namespace lv {

// The folder of the guide: beside the program (../share/lanvista/docs), or
// the source tree's docs/ of a build.
QString UserGuideFolder();

// Opens a page of the guide ("index.md", the contents, by default) in a
// window of its own; Esc closes it.
QWidget* OpenUserGuide(QWidget* parent, const QString& page = QStringLiteral("index.md"));

}  // namespace lv
