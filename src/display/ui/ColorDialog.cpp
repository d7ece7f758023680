// The Colors dialog: pick a palette index, mix it with three sliders.
#include "display/ui/DisplayDialogs.h"

#include "display/ui/Swatch.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

#include <algorithm>

namespace lv {

// Edits the 16 palette entries in a private copy of the caller's record. Swatches and radio
// buttons meet in Select, sliders in SetComponent, and both end in Refresh, which redraws the
// widgets from the copy, so the copy is the single source of what is shown. Default and Restore To
// Save replace the whole palette in the copy and refresh too. Only Accept carries the result back
// to the caller. The chosen index lives in the shared context and therefore outlasts the dialog,
// even after Cancel.
const char* const ColorDialog::kColorNames[16] = {"0-Black",        "1-Bold Blue", "2-Bold Red",    "3-Bold Green",
                                                  "4-Bold Magenta", "5-Bold Cyan", "6-Bold Yellow", "7-Light Gray",
                                                  "8-Dark Gray",    "9-Blue",      "10-Red",        "11-Green",
                                                  "12-Magenta",     "13-Cyan",     "14-Yellow",     "15-White"};

namespace {
const char* const kComponentNames[3] = {"Red", "Green", "Blue"};

// Returns a reference, so the same helper reads a component for Refresh and writes it for
// SetComponent. Any number other than 0 or 1 means blue.
uint8_t& Component(PaletteEntry& entry, int component) {
    return component == 0 ? entry.red : component == 1 ? entry.green : entry.blue;
}
}  // namespace

ColorDialog::ColorDialog(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context)
    : ConfigDialog(parent, QStringLiteral("COLORDIALOG"), QStringLiteral("Colors")),
      m_opener(workingCopy),
      m_copy(workingCopy),
      m_context(context) {
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);

    auto* indexBox = new QGroupBox(QStringLiteral("Color"), this);
    auto* indexGrid = new QGridLayout(indexBox);
    m_indexGroup = new QButtonGroup(this);
    for (int i = 0; i < 16; ++i) {
        // Two columns of eight, each a swatch column followed by a radio column: colour 11 has its
        // swatch at row 3, column 2 and its button at row 3, column 3.
        int column = (i / 8) * 2;
        auto* radio = new QRadioButton(QString::fromLatin1(kColorNames[i]), indexBox);
        radio->setObjectName(QStringLiteral("color%1").arg(i));
        // The button's id is the palette index, which idClicked hands straight to Select.
        m_indexGroup->addButton(radio, i);
        m_swatches[i] = new Swatch(indexBox, QStringLiteral("swatch%1").arg(i), QSize(28, 16));
        indexGrid->addWidget(m_swatches[i], i % 8, column);
        indexGrid->addWidget(radio, i % 8, column + 1);
        connect(m_swatches[i], &QPushButton::clicked, this, [this, i] { Select(i); });
    }
    connect(m_indexGroup, &QButtonGroup::idClicked, this, &ColorDialog::Select);
    top->addWidget(indexBox);

    m_selected = new Swatch(this, QStringLiteral("selectedSwatch"), QSize(40, 160));
    // This swatch only displays the mixed colour, so it is kept out of the Tab order.
    m_selected->setFocusPolicy(Qt::NoFocus);
    top->addWidget(m_selected);

    auto* mixBox = new QGroupBox(QStringLiteral("Mix"), this);
    auto* mixGrid = new QGridLayout(mixBox);
    for (int c = 0; c < 3; ++c) {
        mixGrid->addWidget(new QLabel(QString::fromLatin1(kComponentNames[c]), mixBox), c, 0);
        m_sliders[c] = new QSlider(Qt::Horizontal, mixBox);
        m_sliders[c]->setObjectName(QString::fromLatin1(kComponentNames[c]).toLower());
        m_sliders[c]->setRange(0, 255);
        m_sliders[c]->setSingleStep(1);
        m_sliders[c]->setPageStep(16);
        m_sliders[c]->setMinimumWidth(200);
        m_values[c] = new QLabel(mixBox);
        m_values[c]->setObjectName(QString::fromLatin1(kComponentNames[c]).toLower() + "Value");
        m_values[c]->setMinimumWidth(m_values[c]->fontMetrics().horizontalAdvance("0000"));
        mixGrid->addWidget(m_sliders[c], c, 1);
        mixGrid->addWidget(m_values[c], c, 2);
        // Connected after setRange, so setting up the slider cannot write into the palette.
        connect(m_sliders[c], &QSlider::valueChanged, this, [this, c](int value) { SetComponent(c, value); });
    }
    outer->addWidget(mixBox);

    auto* buttons = NewButtonRow(outer);
    auto* defaults = new QPushButton(QStringLiteral("&Default"), this);
    defaults->setObjectName(QStringLiteral("default"));
    auto* restore = new QPushButton(QStringLiteral("&Restore To Save"), this);
    restore->setObjectName(QStringLiteral("restoreToSave"));
    buttons->insertWidget(0, defaults);
    buttons->insertWidget(1, restore);
    // Only the palette goes back to the defaults; the other fields of the copy stay as they are,
    // and the opener sees nothing before OK.
    connect(defaults, &QPushButton::clicked, this, [this] {
        std::copy(std::begin(DefaultConfigImage().palette), std::end(DefaultConfigImage().palette),
                  std::begin(m_copy.palette));
        Refresh();
    });
    connect(restore, &QPushButton::clicked, this, &ColorDialog::RestoreToSave);

    // Must stay last: Select runs Refresh, which uses every swatch, slider and value label made
    // above. The clamp keeps a remembered index inside the 16 entries, so 20 would open on 15.
    Select(std::clamp(m_context.paletteIndex, 0, 15));
}

void ColorDialog::Select(int index) {
    m_context.paletteIndex = index;
    // A click on a swatch does not move the radio buttons by itself, so the group is brought into
    // line here.
    CheckRadio(m_indexGroup, index);
    Refresh();
}

void ColorDialog::SetComponent(int component, int value) {
    uint8_t& stored = Component(m_copy.palette[m_context.paletteIndex], component);
    // The clamp comes before the narrowing, as a cast alone would wrap 256 to 0.
    stored = static_cast<uint8_t>(std::clamp(value, 0, 255));
    Refresh();
}

void ColorDialog::Refresh() {
    // All swatches are redrawn, not just the selected one, because Default and Restore To Save can
    // change every entry.
    for (int i = 0; i < 16; ++i) m_swatches[i]->SetColours(PaletteColour(m_copy.palette[i]));
    PaletteEntry& entry = m_copy.palette[m_context.paletteIndex];
    m_selected->SetColours(PaletteColour(entry));
    for (int c = 0; c < 3; ++c) {
        int value = Component(entry, c);
        if (m_sliders[c]->value() != value) {
            // Blocked so that a slider following the record does not come back through
            // SetComponent as if the user had moved it.
            QSignalBlocker block(m_sliders[c]);
            m_sliders[c]->setValue(value);
        }
        m_values[c]->setText(QString::number(value));
    }
}

// Reads the configuration file in use into a scratch record; only its
// palette is taken, and only when the file was good.
void ColorDialog::RestoreToSave() {
    NullMessageSink silent;
    // The reader needs a sink in any case; without one in the context its messages go to the
    // silent one.
    MessageSink& messages = m_context.messages ? *m_context.messages : silent;
    std::unique_ptr<ConfigRecord> saved = NewConfigRecord();
    if (!saved) {
        messages.ShowStringMessage(MessageId::NoMemoryForConfig);
        return;
    }
    // On failure the palette mixed so far stays untouched.
    if (!ReadConfigFile(*saved, m_context.configPath, messages)) return;
    std::copy(std::begin(saved->palette), std::end(saved->palette), std::begin(m_copy.palette));
    Refresh();
}

bool ColorDialog::Accept() {
    // When the Display dialog is the opener, this reaches only that dialog's copy, and its Cancel
    // can still drop the new colours.
    CopyBlock(m_opener, m_copy, kDisplayBlock);
    return true;
}

bool ColorDialog::Run(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context) {
    ColorDialog dialog(parent, workingCopy, context);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace lv
