// Fonts and pictures of the bars.
#include "display/ui/BarFont.h"

#include <QIcon>

// Supplies the font, tool pictures and program icons of the bars. Q_INIT_RESOURCE must be used
// outside any namespace, hence this global helper; both picture functions run it through
// InitBarResources before they touch a ":/icons" path, so callers need no set-up call.
static void InitResourcesOutsideNamespace() { Q_INIT_RESOURCE(bars); }

namespace lv {

void InitBarResources() {
    static bool done = false;
    if (!done) {
        done = true;
        InitResourcesOutsideNamespace();
    }
}

QFont BarFont(bool large) {
    QFont font(QStringLiteral("Tlwg Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(large ? 15 : 12);
    // Crisp like the bitmap faces it stands for, and in the exact field colours.
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

QPixmap BarPicture(int id, qreal devicePixelRatio) {
    InitBarResources();
    // The number is padded to two digits: id 7 gives ":/icons/tool07".
    QString base = QStringLiteral(":/icons/tool%1").arg(id, 2, 10, QLatin1Char('0'));
    // A ratio of 1.5 also takes the 2x picture, whose own ratio of 2.0 keeps its logical size;
    // when it is missing, the plain one serves.
    if (devicePixelRatio > 1.0) {
        QPixmap twice(base + QStringLiteral("@2x.png"));
        if (!twice.isNull()) {
            twice.setDevicePixelRatio(2.0);
            return twice;
        }
    }
    return QPixmap(base + QStringLiteral(".png"));
}

QIcon ProgramIcon(const QString& name) {
    InitBarResources();
    QIcon icon;
    icon.addFile(QStringLiteral(":/icons/%1.png").arg(name), QSize(32, 32));
    icon.addFile(QStringLiteral(":/icons/%1@2x.png").arg(name), QSize(64, 64));
    return icon;
}

}  // namespace lv
