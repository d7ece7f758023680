// The Terminal and Tab dialogs on a copy of the record.
#include "support/DialogTestSupport.h"

#include "terminal/ui/TabDialog.h"
#include "terminal/ui/TermDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>

using namespace lv;
using namespace lv::test;

// Drives the terminal and tab dialogs through their child widgets, looked up by number, and
// compares the caller's data before and after. Each dialog is built on a record or byte that the
// test owns; clicking "1" accepts and writes the choices back, clicking "2" rejects and leaves the
// data alone. Other tests cover which widgets show, how the scroll bar steps, and where a dialog
// opens over its parent.
class TerminalDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void termOkWritesTheTerminalBlockOnly();
    void termCancelChangesNothing();
    void termAmountHiddenWithSpaceKeepsValue();
    void tabScrollSteps_data();
    void tabScrollSteps();
    void tabDefaultAndCancel();
    void dialogIsCentredOverItsParent();
};

// A copy taken before the dialog opens gets the five expected edits by hand, and the whole records
// are compared, so a write to any other field fails too.
void TerminalDialogsTest::termOkWritesTheTerminalBlockOnly() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    TermDialog dialog(nullptr, record);
    QCOMPARE(Child<QComboBox>(&dialog, "401")->count(), 4);
    QCOMPARE(Child<QComboBox>(&dialog, "401")->itemText(3), QString("ANSI"));
    QVERIFY(Child<QRadioButton>(&dialog, "412")->isChecked());
    QCOMPARE(Child<QComboBox>(&dialog, "425")->currentText(), QString("2"));

    Child<QComboBox>(&dialog, "401")->setCurrentIndex(2);
    Click(&dialog, "413");
    Click(&dialog, "423");  // frame off
    Child<QComboBox>(&dialog, "425")->setCurrentIndex(6);
    Click(&dialog, "431");
    QCOMPARE(record.terminalId, uint8_t(0));  // nothing before OK
    Click(&dialog, "1");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));

    // The terminal list stores its index as it is, while the amount list starts at 1: index 6 is
    // stored as 7.
    expected.terminalId = 2;
    expected.controlBits = 1;
    expected.compensateFrame = 0;
    expected.spaceAmount = 7;
    expected.thaiInputCheck = 1;
    LV_COMPARE_RECORDS(record, expected);
}

void TerminalDialogsTest::termCancelChangesNothing() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    TermDialog dialog(nullptr, record);
    Child<QComboBox>(&dialog, "401")->setCurrentIndex(3);
    Click(&dialog, "422");
    Click(&dialog, "2");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    LV_COMPARE_RECORDS(record, expected);
}

// Check box "422" shows and hides the amount list with its label. Hiding must not clear the
// choice, because OK writes the amount even while it is hidden.
void TerminalDialogsTest::termAmountHiddenWithSpaceKeepsValue() {
    ConfigRecord record = SampleRecord();
    // 5 differs from the 2 that the sample record shows, so a fall back to the sample value would
    // be noticed.
    record.spaceAmount = 5;
    TermDialog dialog(nullptr, record);
    // A child widget reports isVisible only once its window is shown, so the checks below need
    // this call.
    dialog.show();
    auto* amount = Child<QComboBox>(&dialog, "425");
    auto* label = Child<QLabel>(&dialog, "424");
    QVERIFY(amount->isVisible() && label->isVisible());
    Click(&dialog, "422");
    QVERIFY(!amount->isVisible() && !label->isVisible());
    Click(&dialog, "422");
    QVERIFY(amount->isVisible() && label->isVisible());
    QCOMPARE(amount->currentText(), QString("5"));
    Click(&dialog, "422");  // leave it off: the amount is still written as it was
    Click(&dialog, "1");
    QCOMPARE(record.compensateSpace, uint8_t(0));
    QCOMPARE(record.spaceAmount, uint8_t(5));
}

// Pages move by 8 and lines by 1, both held within 0 and 80: a page left from 5 would reach -3 and
// stops at 0, a page right from 75 would reach 83 and stops at 80.
void TerminalDialogsTest::tabScrollSteps_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expected");
    QTest::newRow("page left from 5") << 5 << int(QAbstractSlider::SliderPageStepSub) << 0;
    QTest::newRow("page right from 75") << 75 << int(QAbstractSlider::SliderPageStepAdd) << 80;
    QTest::newRow("page right from 8") << 8 << int(QAbstractSlider::SliderPageStepAdd) << 16;
    QTest::newRow("line left from 8") << 8 << int(QAbstractSlider::SliderSingleStepSub) << 7;
    QTest::newRow("line left from 0") << 0 << int(QAbstractSlider::SliderSingleStepSub) << 0;
    QTest::newRow("line right from 80") << 80 << int(QAbstractSlider::SliderSingleStepAdd) << 80;
    QTest::newRow("top") << 40 << int(QAbstractSlider::SliderToMinimum) << 0;
    QTest::newRow("bottom") << 40 << int(QAbstractSlider::SliderToMaximum) << 80;
}

// The label follows the bar at once, but the caller's byte keeps its start value until OK is
// clicked.
void TerminalDialogsTest::tabScrollSteps() {
    QFETCH(int, start);
    QFETCH(int, action);
    QFETCH(int, expected);
    uint8_t tabWidth = static_cast<uint8_t>(start);
    TabDialog dialog(nullptr, tabWidth);
    QCOMPARE(Child<QLabel>(&dialog, "801")->text(), QString::number(start));
    auto* bar = Child<QScrollBar>(&dialog, "802");
    QCOMPARE(bar->minimum(), 0);
    QCOMPARE(bar->maximum(), 80);
    bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
    QCOMPARE(Child<QLabel>(&dialog, "801")->text(), QString::number(expected));
    QCOMPARE(tabWidth, uint8_t(start));
    Click(&dialog, "1");
    QCOMPARE(tabWidth, uint8_t(expected));
}

// Button "803" sets the bar to 8 inside the dialog only, so Cancel still leaves 30.
void TerminalDialogsTest::tabDefaultAndCancel() {
    uint8_t tabWidth = 30;
    {
        TabDialog dialog(nullptr, tabWidth);
        Click(&dialog, "803");
        QCOMPARE(Child<QScrollBar>(&dialog, "802")->value(), 8);
        QCOMPARE(Child<QLabel>(&dialog, "801")->text(), QString("8"));
        Click(&dialog, "2");
    }
    QCOMPARE(tabWidth, uint8_t(30));
    // This dialog starts from the untouched 30, so the final 8 can come only from the default
    // button followed by OK.
    TabDialog dialog(nullptr, tabWidth);
    Click(&dialog, "803");
    Click(&dialog, "1");
    QCOMPARE(tabWidth, uint8_t(8));
}

void TerminalDialogsTest::dialogIsCentredOverItsParent() {
    QWidget window;
    window.setGeometry(100, 80, 900, 700);
    window.show();
    ConfigRecord record = SampleRecord();
    TermDialog dialog(&window, record);
    dialog.show();
    QPoint centre = dialog.frameGeometry().center();
    QPoint parentCentre = window.frameGeometry().center();
    // Halving odd sizes can shift a centre by a pixel on each axis, hence the allowance of 2.
    QVERIFY2(
        (centre - parentCentre).manhattanLength() <= 2,
        qPrintable(
            QString("%1,%2 vs %3,%4").arg(centre.x()).arg(centre.y()).arg(parentCentre.x()).arg(parentCentre.y())));
    QCOMPARE(dialog.windowTitle(), QString("Terminal"));
    QCOMPARE(dialog.objectName(), QString("TERMDIALOG"));
}

// Supplies a main that creates the QApplication widgets need. The moc output is included because
// the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TerminalDialogsTest)
#include "TerminalDialogsTest.moc"
