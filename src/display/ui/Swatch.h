// An owner-drawn button: a filled colour, optionally with a word on it.
#pragma once

#include <QColor>
#include <QPushButton>

namespace lv {

struct PaletteEntry;

QColor PaletteColour(const PaletteEntry& entry);

class Swatch final : public QPushButton {
    Q_OBJECT
public:
    Swatch(QWidget* parent, const QString& objectName, QSize size);
    void SetColours(QColor background, QColor text = {}, const QString& word = {});
    QColor Background() const { return m_background; }
    QColor TextColour() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_background;
    QColor m_text;
    QString m_word;
};

}  // namespace lv
