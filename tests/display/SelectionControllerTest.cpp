// The selection's Qt side: clipboard round trip with Thai text, paste to the
// typing callback, the commands, the signals the window follows, and the
// left button on a real terminal view.
#include "support/RecordingMessageSink.h"

#include "config/ConfigRecord.h"
#include "display/ui/SelectionController.h"
#include "display/ui/TerminalFonts.h"
#include "display/ui/TerminalView.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QtTest>

#include <memory>
#include <utility>
#include <vector>

namespace lv {

// Drives a selection controller on a real terminal through mouse calls, commands and the system
// clipboard, and checks what it copies, types and signals. One object of this class serves all the
// test functions, so init builds a new record, terminal and controller before each of them and
// empties the recorded messages and keystrokes. The clipboard belongs to the application and
// outlives a test, so tests that depend on its content set or clear it first.
class SelectionControllerTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ConfigRecord> record;
    NullTerminalHost host;
    std::unique_ptr<Terminal> terminal;
    test::RecordingMessageSink messages;
    std::unique_ptr<SelectionController> controller;
    std::vector<std::pair<uint8_t, uint32_t>> typed;

    // Stops at the first zero byte, so a test cannot feed NUL this way. In the literals a hex
    // escape must be cut off from a following hex digit, as \xe8 is from B in init, or the
    // compiler reads both as one number.
    void Feed(const char* bytes) {
        for (const char* p = bytes; *p; ++p) terminal->InterpretByte(static_cast<uint8_t>(*p));
    }
    // One pixel inside the cell's top left corner, so that the point falls in this cell and not on
    // the border with its neighbour. With cells of 8 by 16, column 2 of row 1 gives (17, 17).
    QPoint Cell(int col, int row) const {
        const ScreenBuffer& s = terminal->screen();
        return {col * s.cellWidth + 1, row * s.cellHeight + 1};
    }
    static QString Unicode(const std::u32string& text) {
        return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size()));
    }
    // The event is delivered before this returns, so a test can check the result on the next line.
    // held is the button state after the event: it includes the button on a press and no longer on
    // its release.
    static void Send(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
        QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
        QCoreApplication::sendEvent(w, &e);
    }

private slots:
    void init() {
        record = NewConfigRecord();
        SetConfigDefaults(*record);
        terminal = std::make_unique<Terminal>(*record, host);
        QVERIFY(terminal->Start());
        terminal->SetWindowGeometry(8, 16, 80, 24);
        messages.clear();
        typed.clear();
        controller = std::make_unique<SelectionController>(*terminal, QGuiApplication::clipboard(), messages);
        // Each character sent for typing is recorded with its second argument, in order, so that
        // tests can compare whole sequences.
        controller->SetTypeChar([this](uint8_t c, uint32_t data) { typed.emplace_back(c, data); });
        // Row 0: A, KO KAI with SARA I and MAI EK, B; row 1: xyz.
        Feed(
            "A\xa1\xd4\xe8"
            "B\r\nxyz\x1b[1;1H");
    }

    void copyPutsThaiAsUnicodeWithCarriageReturns() {
        controller->MouseDown(Cell(1, 0));
        controller->MouseMove(Cell(2, 1));
        controller->MouseUp(Cell(2, 1));
        // Select changes the kind but keeps both points. The end column is exclusive, so from
        // column 1 to column 2 the block is one cell wide: the three-byte Thai cluster in row 0
        // and the y in row 1.
        controller->Select(kBlockSelection);  // the same points as a block: column 1 of rows 0-1
        controller->Copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), Unicode(U"\u0E01\u0E34\u0E48\ny"));
        QVERIFY(!controller->SelectionModeOn());
    }

    void pasteTypesTheClipboardAsBytes() {
        QGuiApplication::clipboard()->setText(Unicode(U"\u0E01\u0E34\u0E48\r\ny\u20AC"));
        QVERIFY(controller->ClipboardHasText());
        controller->Select(kNormalSelection);
        controller->Paste();
        QVERIFY(!controller->SelectionModeOn());
        // Thai letters map by a fixed distance, U+0E01 to 0xA1 and U+0E34 to 0xD4. Carriage return
        // and line feed are both typed, and the euro sign comes out as a question mark.
        const std::vector<std::pair<uint8_t, uint32_t>> expected = {{0xA1, 1}, {0xD4, 1}, {0xE8, 1}, {'\r', 1},
                                                                    {'\n', 1}, {'y', 1},  {'?', 1}};
        QCOMPARE(typed, expected);
        QVERIFY(messages.ids.empty());
    }

    void copyThenPasteGivesTheSameBytes() {
        Feed("\x1b[3;1H\xb9\xd1\xe9 \x85\xa0q");
        controller->MouseDown(Cell(0, 2));
        // The line is seven bytes: three in the Thai cluster, then a space, \x85, \xa0 and q. The
        // drag ends at column 7, so it reaches past q even when each byte counts as a column.
        controller->MouseMove(Cell(7, 2));
        controller->MouseUp(Cell(7, 2));
        // Read before Copy, which ends the selection.
        const std::string bytes = controller->engine().SelectionText();
        QCOMPARE(QByteArray::fromStdString(bytes), QByteArray("\xb9\xd1\xe9 \x85\xa0q"));
        controller->Copy();
        controller->Paste();
        std::string back;
        for (auto [c, data] : typed) back += static_cast<char>(c);
        QCOMPARE(QByteArray::fromStdString(back), QByteArray::fromStdString(bytes));
    }

    void pasteWithoutTextDoesNothing() {
        QGuiApplication::clipboard()->clear();
        QVERIFY(!controller->ClipboardHasText());
        controller->Select(kNormalSelection);
        controller->Paste();
        QVERIFY(typed.empty());
        QVERIFY2(controller->SelectionModeOn(), "nothing to paste leaves the selection alone");

        // The clipboard takes ownership of the object in setMimeData, so the test must not delete
        // it.
        auto* image = new QMimeData;
        image->setData("image/png", QByteArray("\x89PNG", 4));
        QGuiApplication::clipboard()->setMimeData(image);
        QVERIFY(!controller->ClipboardHasText());
    }

    void commandsAndTheSignalsTheWindowFollows() {
        QSignalSpy lamp(controller.get(), &SelectionController::selLampChanged);
        QSignalSpy mode(controller.get(), &SelectionController::selectionModeChanged);
        QSignalSpy ui(controller.get(), &SelectionController::uiStateChanged);
        QSignalSpy cursor(controller.get(), &SelectionController::cursorMoved);
        QGuiApplication::clipboard()->setText("kept");

        // The result tells whether the number is a selection command, not whether it did
        // something: 30 returns true here although nothing is selected, while 34 at the end
        // returns false.
        QVERIFY(controller->RunCommand(30));  // Copy without a mode: nothing
        QCOMPARE(QGuiApplication::clipboard()->text(), QString("kept"));
        QCOMPARE(lamp.count(), 0);

        QVERIFY(controller->RunCommand(33));
        QCOMPARE(lamp.count(), 1);
        // takeFirst also removes the signal from the spy, so the later counts of the lamp start
        // again from zero.
        QCOMPARE(lamp.takeFirst().at(0).toBool(), true);
        QCOMPARE(mode.count(), 1);
        QVERIFY(controller->UiState().blockSelectChecked);
        QVERIFY(!controller->UiState().configEnabled);
        QVERIFY(ui.count() >= 1);

        // Starting a mode may report the state several times, but a change from block to normal
        // must report it exactly once, hence the count taken just before.
        const qsizetype uiBefore = ui.count();
        QVERIFY(controller->RunCommand(32));
        QVERIFY(controller->UiState().selectChecked);
        QCOMPARE(ui.count(), uiBefore + 1);
        QCOMPARE(lamp.count(), 0);  // changing the kind keeps the lamp lit

        controller->SelectionStep(kSelMoveDown);
        QCOMPARE(cursor.count(), 1);
        controller->EndSelection();
        QCOMPARE(lamp.count(), 1);
        QCOMPARE(lamp.takeFirst().at(0).toBool(), false);
        // Ending the selection brings every menu state back to its default value, not only the
        // check marks.
        QCOMPARE(controller->UiState(), SelectionUiState{});
        QVERIFY(!controller->RunCommand(34));
    }

    void theViewsLeftButtonSelects() {
        TerminalFonts fonts;
        TerminalView view(*terminal, fonts, messages);
        view.resize(900, 600);
        view.show();
        // Lets the pending show and resize events run first, so that the cell sizes and textTop
        // used below belong to the shown view.
        QCoreApplication::processEvents();
        controller->AttachView(&view);
        const PaintArea& a = view.area();
        // Unlike Cell, this adds textTop, because the view's mouse positions count from the
        // widget's top and not from the first text row.
        auto at = [&](int col, int row) { return QPoint(col * a.cellWidth + 1, a.textTop + row * a.cellHeight + 1); };

        Send(&view, QEvent::MouseButtonPress, at(1, 0), Qt::LeftButton, Qt::LeftButton);
        QVERIFY(controller->SelectionModeOn());
        // The caret tells the two stages apart: a block after the press while no cell is selected
        // yet, hidden once the drag has made a range.
        QCOMPARE(view.caretShape(), CaretShape::Block);
        Send(&view, QEvent::MouseMove, at(4, 1), Qt::NoButton, Qt::LeftButton);
        QCOMPARE(view.caretShape(), CaretShape::Hidden);
        Send(&view, QEvent::MouseButtonRelease, at(4, 1), Qt::LeftButton, Qt::NoButton);
        QVERIFY(controller->SelectionModeOn());
        QCOMPARE(controller->engine().selEnd(), (SelPoint{4, 1}));
        // LineIndex turns the screen row into the line number the highlight is asked for. The
        // selection starts in row 0, so row 1 is marked from its first column up to, but not
        // including, column 4.
        QCOMPARE(controller->HighlightColumns(terminal->screen().LineIndex(1)), (ColumnRange{0, 4}));

        // Other buttons and moves without the button are not the selection's.
        Send(&view, QEvent::MouseMove, at(9, 3), Qt::NoButton, Qt::NoButton);
        Send(&view, QEvent::MouseButtonPress, at(9, 3), Qt::RightButton, Qt::RightButton);
        Send(&view, QEvent::MouseButtonRelease, at(9, 3), Qt::RightButton, Qt::NoButton);
        QCOMPARE(controller->engine().selEnd(), (SelPoint{4, 1}));

        controller->Copy();
        QCOMPARE(view.caretShape(), CaretShape::Underline);
        // Row 1 is selected through column 3, which is blank, yet the text ends at z: blanks after
        // the last character are not copied.
        QCOMPARE(QGuiApplication::clipboard()->text().right(4), QString("\nxyz"));
    }
};

}  // namespace lv

// The view is a widget, so the tests need a full QApplication, which this macro creates.
QTEST_MAIN(lv::SelectionControllerTest)
#include "SelectionControllerTest.moc"
