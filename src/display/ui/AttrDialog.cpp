// The Attribute dialog: which palette colours each attribute combination
// takes when "Map To Color" is on.
#include "display/ui/DisplayDialogs.h"

#include "display/ui/Swatch.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

// Edits which foreground and background palette entries each of the sixteen attribute combinations
// takes, and whether the mapping is on. Changes collect in m_copy, and the opener's record is
// written only in Accept(). m_context.attrIndex names the combination being edited: Select() sets
// it and checks the matching colour buttons, and SetColour() writes to that entry. Both end in
// Refresh(), which recolours the previews and swatches from m_copy.
const char* const AttrDialog::kAttrNames[16] = {"Normal",
                                                "Bold",
                                                "Underline",
                                                "Underline Bold",
                                                "Inverse",
                                                "Inverse Bold",
                                                "Inverse Underline",
                                                "Inverse Underline Bold",
                                                "Blink",
                                                "Blink Bold",
                                                "Blink Underline",
                                                "Blink Underline Bold",
                                                "Blink Inverse",
                                                "Blink Inverse Bold",
                                                "Blink Inverse Underline",
                                                "Blink Inverse Underline Bold"};

namespace {
// The result serves as palette index and as radio button id, so a stored value of 16 or more
// becomes 0 to stay within the sixteen colours.
int ColourNumber(uint32_t stored) { return stored < 16 ? static_cast<int>(stored) : 0; }
}  // namespace

// Builds the widgets first and calls Select() last, because that needs the three button groups and
// all the swatches.
AttrDialog::AttrDialog(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context)
    : ConfigDialog(parent, QStringLiteral("ATTRDIALOG"), QStringLiteral("Attribute")),
      m_opener(workingCopy),
      m_copy(workingCopy),
      m_context(context) {
    auto* outer = new QVBoxLayout(this);
    auto* columns = new QHBoxLayout;
    outer->addLayout(columns);

    auto* attrBox = new QGroupBox(QStringLiteral("Attribute"), this);
    auto* attrGrid = new QGridLayout(attrBox);
    m_attrGroup = new QButtonGroup(this);
    // The index works as a sum of attributes, 1 bold, 2 underline, 4 inverse and 8 blink: 13 is 8
    // + 4 + 1, "Blink Inverse Bold". The names must keep this order.
    for (int i = 0; i < 16; ++i) {
        auto* radio = new QRadioButton(QString::fromLatin1(kAttrNames[i]), attrBox);
        radio->setObjectName(QStringLiteral("attr%1").arg(i));
        // The id given here is what idClicked passes to Select().
        m_attrGroup->addButton(radio, i);
        m_previews[i] = new Swatch(attrBox, QStringLiteral("preview%1").arg(i), QSize(44, 18));
        attrGrid->addWidget(radio, i, 0);
        attrGrid->addWidget(m_previews[i], i, 1);
        connect(m_previews[i], &QPushButton::clicked, this, [this, i] { Select(i); });
    }
    connect(m_attrGroup, &QButtonGroup::idClicked, this, &AttrDialog::Select);
    columns->addWidget(attrBox);

    // Builds one colour column. The group is a reference to the member pointer because it is
    // created inside; the connected lambdas copy i and foreground, as these locals are gone by the
    // time of a click.
    auto colourColumn = [&](const QString& title, const QString& prefix, QButtonGroup*& group, Swatch** swatches,
                            bool foreground) {
        auto* box = new QGroupBox(title, this);
        auto* grid = new QGridLayout(box);
        group = new QButtonGroup(this);
        for (int i = 0; i < 16; ++i) {
            auto* radio = new QRadioButton(QString::fromLatin1(ColorDialog::kColorNames[i]), box);
            radio->setObjectName(prefix + QString::number(i));
            group->addButton(radio, i);
            swatches[i] = new Swatch(box, prefix + QStringLiteral("Swatch%1").arg(i), QSize(28, 18));
            grid->addWidget(swatches[i], i, 0);
            grid->addWidget(radio, i, 1);
            connect(swatches[i], &QPushButton::clicked, this, [this, i, foreground] { SetColour(foreground, i); });
        }
        connect(group, &QButtonGroup::idClicked, this, [this, foreground](int id) { SetColour(foreground, id); });
        columns->addWidget(box);
    };
    colourColumn(QStringLiteral("Foreground"), QStringLiteral("fg"), m_fgGroup, m_fgSwatches, true);
    colourColumn(QStringLiteral("Background"), QStringLiteral("bg"), m_bgGroup, m_bgSwatches, false);

    m_mapToColor = new QCheckBox(QStringLiteral("Map To Color"), this);
    m_mapToColor->setObjectName(QStringLiteral("mapToColor"));
    // Set before the connection below, so opening the dialog does not rewrite the stored value; it
    // becomes 0 or 1 only on a toggle.
    m_mapToColor->setChecked(m_copy.mapToColor != 0);
    connect(m_mapToColor, &QCheckBox::toggled, this, [this](bool on) { m_copy.mapToColor = on ? 1 : 0; });
    outer->addWidget(m_mapToColor);

    auto* buttons = NewButtonRow(outer);
    auto* defaults = new QPushButton(QStringLiteral("&Default"), this);
    defaults->setObjectName(QStringLiteral("default"));
    auto* colour = new QPushButton(QStringLiteral("&Color"), this);
    colour->setObjectName(QStringLiteral("color"));
    // Inserted at 0 and 1 to stand before the buttons already in the row.
    buttons->insertWidget(0, defaults);
    buttons->insertWidget(1, colour);
    connect(defaults, &QPushButton::clicked, this, [this] {
        // Restores the colours of all combinations, not just the selected one, and leaves the
        // palette and the mapping switch alone.
        std::copy(std::begin(DefaultConfigImage().attrColors), std::end(DefaultConfigImage().attrColors),
                  std::begin(m_copy.attrColors));
        // Selecting the same index again moves the radio buttons to the restored colours.
        Select(m_context.attrIndex);
    });
    connect(colour, &QPushButton::clicked, this, [this] {
        // The colour dialog gets m_copy as its working record, so an accepted palette still waits
        // for this dialog's own Accept().
        if (ColorDialog::Run(this, m_copy, m_context)) Refresh();
    });

    // The index comes from outside and is used on sixteen-entry arrays, hence the clamp.
    Select(std::clamp(m_context.attrIndex, 0, 15));
}

// The index must be 0 to 15, as it is not checked here.
void AttrDialog::Select(int index) {
    m_context.attrIndex = index;
    CheckRadio(m_attrGroup, index);
    CheckRadio(m_fgGroup, ColourNumber(m_copy.attrColors[index].foreground));
    CheckRadio(m_bgGroup, ColourNumber(m_copy.attrColors[index].background));
    Refresh();
}

void AttrDialog::SetColour(bool foreground, int colour) {
    AttrColor& entry = m_copy.attrColors[m_context.attrIndex];
    (foreground ? entry.foreground : entry.background) = static_cast<uint32_t>(colour);
    // A click on a swatch does not check the radio button beside it, so it is done here.
    CheckRadio(foreground ? m_fgGroup : m_bgGroup, colour);
    Refresh();
}

void AttrDialog::Refresh() {
    // Goes through all sixteen rows, since one changed palette colour can show in several
    // previews.
    for (int i = 0; i < 16; ++i) {
        QColor fg = PaletteColour(m_copy.palette[ColourNumber(m_copy.attrColors[i].foreground)]);
        QColor bg = PaletteColour(m_copy.palette[ColourNumber(m_copy.attrColors[i].background)]);
        m_previews[i]->SetColours(bg, fg, QStringLiteral("Test"));
        m_fgSwatches[i]->SetColours(PaletteColour(m_copy.palette[i]));
        m_bgSwatches[i]->SetColours(PaletteColour(m_copy.palette[i]));
    }
}

// Hands the edits over through CopyBlock with kDisplayBlock instead of assigning the whole record.
bool AttrDialog::Accept() {
    CopyBlock(m_opener, m_copy, kDisplayBlock);
    return true;
}

// Runs modally and returns true only when accepted; otherwise the edits in m_copy vanish with the
// local dialog.
bool AttrDialog::Run(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context) {
    AttrDialog dialog(parent, workingCopy, context);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
