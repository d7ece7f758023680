// The small fixed-pitch font of the bars and the tool tip, and the pictures
// of the tool bar (":/icons/toolNN.png", drawn at 1x and 2x).
#pragma once

#include <QFont>
#include <QPixmap>

namespace lv {

// The bars' font: the small face, or the larger one on big screens.
QFont BarFont(bool large = false);

// Picture `id` (1-21) for a widget of the given device pixel ratio.
QPixmap BarPicture(int id, qreal devicePixelRatio);

// The program icons, ":/icons/kovax.png" and ":/icons/mendora.png" with
// their 2x forms.
QIcon ProgramIcon(const QString& name);

// Resources of a static library must be registered by hand once.
void InitBarResources();

}  // namespace lv
