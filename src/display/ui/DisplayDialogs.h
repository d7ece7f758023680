// "DISPDIALOG" with its "COLORDIALOG" and "ATTRDIALOG": the display block of
// the record, edited on one working copy that only the Display dialog's OK
// writes back.
#pragma once

#include "config/Messages.h"
#include "config/ui/DialogSupport.h"

#include <string>

class QCheckBox;
class QLabel;
class QSlider;

namespace lv {

class Swatch;

// What the display dialogs need beyond the record, kept by the main window
// for the whole run: the file "&Restore To Save" reads and the selections
// each dialog reopens with.
struct DisplayDialogContext {
    std::string configPath;
    MessageSink* messages = nullptr;
    int paletteIndex = 0;
    int attrIndex = 0;
};

// Command 43. OK copies the display block back and returns true; the caller
// then applies the display settings and marks the configuration changed.
class DispDialog final : public ConfigDialog {
    Q_OBJECT
public:
    DispDialog(QWidget* parent, ConfigRecord& record, DisplayDialogContext& context);
    static bool Run(QWidget* parent, ConfigRecord& record, DisplayDialogContext& context);

private:
    bool Accept() override;

    ConfigRecord& m_record;
    ConfigRecord m_copy;
    DisplayDialogContext& m_context;
};

// The 16-colour palette; opened with the opener's working copy, which its OK
// replaces.
class ColorDialog final : public ConfigDialog {
    Q_OBJECT
public:
    ColorDialog(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context);

    static const char* const kColorNames[16];

private:
    bool Accept() override;
    void Select(int index);
    void SetComponent(int component, int value);
    void Refresh();
    void RestoreToSave();

    ConfigRecord& m_opener;
    ConfigRecord m_copy;
    DisplayDialogContext& m_context;
    QButtonGroup* m_indexGroup;
    Swatch* m_swatches[16];
    Swatch* m_selected;
    QSlider* m_sliders[3];  // red, green, blue
    QLabel* m_values[3];
};

// Colours of the 16 attribute combinations and "Map To Color".
class AttrDialog final : public ConfigDialog {
    Q_OBJECT
public:
    AttrDialog(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context);
    static bool Run(QWidget* parent, ConfigRecord& workingCopy, DisplayDialogContext& context);

    static const char* const kAttrNames[16];

private:
    bool Accept() override;
    void Select(int index);
    void SetColour(bool foreground, int colour);
    void Refresh();

    ConfigRecord& m_opener;
    ConfigRecord m_copy;
    DisplayDialogContext& m_context;
    QButtonGroup* m_attrGroup;
    QButtonGroup* m_fgGroup;
    QButtonGroup* m_bgGroup;
    Swatch* m_previews[16];
    Swatch* m_fgSwatches[16];
    Swatch* m_bgSwatches[16];
    QCheckBox* m_mapToColor;
};

}  // namespace lv
