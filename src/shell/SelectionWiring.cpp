// The selection controller hooked into the window, the view and the keyboard.
#include "shell/SelectionWiring.h"

#include "display/SelectionController.h"
#include "display/TerminalView.h"
#include "display/bars/IndicatorBar.h"
#include "shell/KeyboardWiring.h"
#include "shell/MainWindow.h"
#include "shell/MenuCommands.h"

#include <QGuiApplication>

namespace lv {

// The view, window and controller get lambdas that capture this, so they work only while this
// object lives. indicators and keys may be null, and the lamp, typed paste or keyboard hold is
// then skipped.
SelectionWiring::SelectionWiring(MainWindow& window, Terminal& terminal, TerminalView& view, MessageSink& messages,
                                 IndicatorBar* indicators, KeyboardWiring* keys)
    : m_window(window), m_view(&view), m_indicators(indicators), m_keys(keys) {
    // Parented to this object, which deletes it; the destructor needs no delete.
    m_controller = new SelectionController(terminal, QGuiApplication::clipboard(), messages, this);
    m_controller->AttachView(&view);
    if (m_keys)
        m_controller->SetTypeChar([this](uint8_t c, uint32_t data) { m_keys->keyboard().TypeChar(c, data); });

    // The selection is not in the buffer: the painter asks for it line by line.
    view.painter().highlight = [this](int ringLine) {
        const ColumnRange r = m_controller->HighlightColumns(ringLine);
        return HighlightSpan{r.first, r.end};
    };

    // 30 Copy, 31 Paste, 32 Select, 33 Block Select (menu, tool bar, context menu).
    for (int command : {cmd::Copy, cmd::Paste, cmd::Select, cmd::BlockSelect})
        window.configDialogs[command] = [this, command] {
            m_controller->RunCommand(command);
            return false;
        };
    // Fills only the four selection and clipboard fields; the others keep what the caller put
    // there.
    window.selectionState = [this](MenuStateInputs& in) {
        const SelectionUiState ui = m_controller->UiState();
        in.selectionMode = m_controller->SelectionModeOn();
        in.blockSelection = ui.blockSelectChecked;
        in.hasSelection = ui.copyEnabled;
        in.clipboardHasText = m_controller->ClipboardHasText();
    };

    connect(m_controller, &SelectionController::selLampChanged, this, [this](bool on) {
        // The QPointer turns null if the bar is destroyed first, so a late lamp change does
        // nothing.
        if (m_indicators) m_indicators->SetIndicator(IndicatorBar::kSelecting, on ? 1 : 0);
    });
    connect(m_controller, &SelectionController::uiStateChanged, &window, &MainWindow::RefreshMenuStates);
    connect(m_controller, &SelectionController::selectionModeChanged, this, [this](bool on) {
        // m_keys is a plain pointer, so the keyboard wiring must outlive these signals.
        if (m_keys) m_keys->HoldForSelection(on);
    });
    connect(m_controller, &SelectionController::cursorMoved, this, [this] {
        // Item 1 is the column and row text.
        m_window.RefreshStatusItem(1);
    });
    // The earlier handler is copied before it is replaced and runs first, so the controller reacts
    // to a resize after it.
    std::function<void()> before = view.geometryChanged;
    view.geometryChanged = [this, before] {
        if (before) before();
        if (m_controller->SelectionModeOn()) m_controller->WindowResized();
    };
}

SelectionWiring::~SelectionWiring() {
    // The view may already be gone, which the QPointer shows as null; the window is held by
    // reference and must still exist here.
    if (m_view) {
        m_view->painter().highlight = nullptr;
        m_view->geometryChanged = nullptr;
    }
    m_window.selectionState = nullptr;
}

}  // namespace lv
