// The Display dialog and its Colors, Attribute and Tab dialogs: one working
// copy, written back only by the Display dialog's OK.
#include "support/DialogTestSupport.h"

#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "display/ui/DisplayDialogs.h"
#include "display/ui/Swatch.h"

#include <QCheckBox>
#include <QLabel>
#include <QRadioButton>
#include <QScrollBar>
#include <QSlider>

using namespace lv;
using namespace lv::test;

class DisplayDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void displayOkWritesTheDisplayBlockOnly();
    void displayCancelDropsSubDialogChanges();
    void tabFromDisplayReachesTheRecordOnOk();
    void colorSliderSteps_data();
    void colorSliderSteps();
    void colorDefaultRestoresThePalette();
    void restoreToSaveReadsTheFileInUse();
    void restoreToSaveKeepsPaletteOnDamagedFile();
    void attrColorConfirmedThenCancelDropsPalette();
    void attrSelectsColoursAndDefaults();
    void selectionsAreRememberedForTheRun();
};

void DisplayDialogsTest::displayOkWritesTheDisplayBlockOnly() {
    ConfigRecord record = SampleRecord();
    // A full copy of the record serves as the expectation. Comparing whole records shows the
    // fields that changed and also that no other field was touched.
    ConfigRecord expected = record;
    DisplayDialogContext context;
    DispDialog dialog(nullptr, record, context);
    QVERIFY(Child<QRadioButton>(&dialog, "screenWidth0")->isChecked());
    QVERIFY(Child<QRadioButton>(&dialog, "controlChars1")->isChecked());
    QVERIFY(Child<QCheckBox>(&dialog, "toolBar")->isChecked());
    QCOMPARE(Child<QRadioButton>(&dialog, "charSet2")->text(), QString("Thai 8 line"));

    Click(&dialog, "screenWidth1");
    Click(&dialog, "scrollMode4");
    Click(&dialog, "controlChars0");
    Click(&dialog, "charSet1");
    Click(&dialog, "thaiCode1");
    Click(&dialog, "statusLine2");
    Click(&dialog, "vScrollBar");
    Click(&dialog, "localEcho");
    Click(&dialog, "toolBar");
    // All the clicks so far went to the dialog's working copy; the record must still be as it was.
    LV_COMPARE_RECORDS(record, expected);
    // The buttons are found by object name: "1" is OK and "2" is Cancel throughout these dialogs.
    Click(&dialog, "1");

    expected.screenWidth = 1;
    expected.scrollMode = 4;
    expected.controlChars = 0;
    expected.charSet = 1;
    expected.thaiCode = 1;
    expected.statusLine = 2;
    // The check boxes toggle, so the expected values are the opposites of what the sample record
    // holds: the scroll bar and the tool bar go off, local echo goes on.
    expected.vScrollBar = 0;
    expected.localEcho = 1;
    expected.toolBar = 0;
    LV_COMPARE_RECORDS(record, expected);
}

void DisplayDialogsTest::displayCancelDropsSubDialogChanges() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    DisplayDialogContext context;
    DispDialog dialog(nullptr, record, context);
    // Shows that the callback really ran. Without it the test would pass even if the Colors dialog
    // never opened, as nothing would have changed.
    bool colorsSeen = false;
    // Must be registered before the click, because the click opens a modal dialog and does not
    // return until that dialog is closed. The callback works inside that time.
    WhenModalShown("COLORDIALOG", [&](QDialog* colors) {
        colorsSeen = true;
        Click(colors, "color3");
        Child<QSlider>(colors, "red")->setValue(77);
        Click(colors, "1");
    });
    Click(&dialog, "colors");
    QVERIFY(colorsSeen);
    Click(&dialog, "statusLine1");
    // OK in the Colors dialog reaches only the Display dialog's working copy, so this Cancel drops
    // the colour together with the status line choice.
    Click(&dialog, "2");
    LV_COMPARE_RECORDS(record, expected);

    // The same colour change confirmed in the Display dialog does arrive.
    DispDialog again(nullptr, record, context);
    WhenModalShown("COLORDIALOG", [&](QDialog* colors) {
        // No colour is clicked this time. The shared context still has entry 3 selected from the
        // first dialog, even though that one was cancelled, so the slider changes palette[3].
        Child<QSlider>(colors, "red")->setValue(77);
        Click(colors, "1");
    });
    Click(&again, "colors");
    Click(&again, "1");
    expected.palette[3].red = 77;
    LV_COMPARE_RECORDS(record, expected);
}

void DisplayDialogsTest::tabFromDisplayReachesTheRecordOnOk() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    DisplayDialogContext context;
    DispDialog dialog(nullptr, record, context);
    WhenModalShown("TABDIALOG", [&](QDialog* tab) {
        // One page step takes the tab width from 8 to 16.
        Child<QScrollBar>(tab, "802")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        Click(tab, "1");
    });
    Click(&dialog, "tab");
    // The Tab dialog has been confirmed, yet the record keeps its 8 until the Display dialog's own
    // OK.
    QCOMPARE(record.tabWidth, uint8_t(8));
    Click(&dialog, "1");
    expected.tabWidth = 16;
    LV_COMPARE_RECORDS(record, expected);
}

// A page is 16 and a line is 1. From 100 a page gives 116; from 250 it would give 266 and stops at
// 255, and from 10 downwards it would give -6 and stops at 0.
void DisplayDialogsTest::colorSliderSteps_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("action");
    QTest::addColumn<int>("expected");
    QTest::newRow("red page right from 250") << "red" << 250 << int(QAbstractSlider::SliderPageStepAdd) << 255;
    QTest::newRow("green page left from 10") << "green" << 10 << int(QAbstractSlider::SliderPageStepSub) << 0;
    QTest::newRow("blue line right") << "blue" << 100 << int(QAbstractSlider::SliderSingleStepAdd) << 101;
    QTest::newRow("red page right") << "red" << 100 << int(QAbstractSlider::SliderPageStepAdd) << 116;
    QTest::newRow("green bottom") << "green" << 3 << int(QAbstractSlider::SliderToMaximum) << 255;
}

void DisplayDialogsTest::colorSliderSteps() {
    QFETCH(QString, slider);
    QFETCH(int, start);
    QFETCH(int, action);
    QFETCH(int, expected);
    const int want = expected;
    ConfigRecord copy = SampleRecord();
    DisplayDialogContext context;
    // Opens the dialog with entry 9 selected, so the sliders show that entry without a click.
    context.paletteIndex = 9;
    // A reference into the copy, so storing the start value below changes the palette entry the
    // dialog is about to read.
    uint8_t& stored = slider == "red"     ? copy.palette[9].red
                      : slider == "green" ? copy.palette[9].green
                                          : copy.palette[9].blue;
    stored = static_cast<uint8_t>(start);
    // Taken after the start value is stored, so at the end the two records may differ only in the
    // channel under test.
    ConfigRecord after = copy;
    ColorDialog dialog(nullptr, copy, context);
    auto* bar = dialog.findChild<QSlider*>(slider);
    QCOMPARE(bar->value(), start);
    // triggerAction moves the slider by its own step sizes and limits, as the keyboard or a click
    // beside the handle would, where setValue would bypass the steps.
    bar->triggerAction(static_cast<QAbstractSlider::SliderAction>(action));
    QCOMPARE(dialog.findChild<QLabel*>(slider + "Value")->text(), QString::number(want));
    auto* swatch = Child<Swatch>(&dialog, "swatch9");
    QColor colour = swatch->Background();
    int shown = slider == "red" ? colour.red() : slider == "green" ? colour.green() : colour.blue();
    QCOMPARE(shown, want);
    Click(&dialog, "1");
    (slider == "red"     ? after.palette[9].red
     : slider == "green" ? after.palette[9].green
                         : after.palette[9].blue) = static_cast<uint8_t>(want);
    LV_COMPARE_RECORDS(copy, after);
}

void DisplayDialogsTest::colorDefaultRestoresThePalette() {
    ConfigRecord copy = SampleRecord();
    // Overwrites each entry so that the button has something to restore in all of them.
    for (auto& entry : copy.palette) entry = {1, 2, 3};
    DisplayDialogContext context;
    ColorDialog dialog(nullptr, copy, context);
    Click(&dialog, "default");
    QCOMPARE(Child<QSlider>(&dialog, "red")->value(), 0);  // index 0 is black
    Click(&dialog, "1");
    // Compares the whole array byte by byte, so one entry left unrestored is enough to fail.
    QCOMPARE(std::memcmp(copy.palette, DefaultConfigImage().palette, sizeof copy.palette), 0);
}

void DisplayDialogsTest::restoreToSaveReadsTheFileInUse() {
    TempDir dir;
    RecordingMessageSink messages;
    ConfigRecord saved = SampleRecord();
    // The members are stored in the order blue, green, red, which is why the red slider is
    // expected to show 30 and the blue one 10.
    saved.palette[2] = {10, 20, 30};
    QVERIFY(WriteConfigFile(saved, dir.file("saved.ini"), messages));

    ConfigRecord copy = SampleRecord();
    // The context carries the file to read, the sink for messages and the selected palette entry,
    // here 2.
    DisplayDialogContext context{dir.file("saved.ini"), &messages, 2, 0};
    ColorDialog dialog(nullptr, copy, context);
    // An unconfirmed change that the restore has to overwrite.
    Child<QSlider>(&dialog, "red")->setValue(200);
    Click(&dialog, "restoreToSave");
    QCOMPARE(Child<QSlider>(&dialog, "red")->value(), 30);
    QCOMPARE(Child<QSlider>(&dialog, "blue")->value(), 10);
    QVERIFY(messages.ids.empty());
    Click(&dialog, "1");
    QCOMPARE(copy.palette[2].red, uint8_t(30));

    // A file that does not exist reads as the defaults.
    context.configPath = dir.file("missing.ini");
    ColorDialog fresh(nullptr, copy, context);
    Click(&fresh, "restoreToSave");
    Click(&fresh, "1");
    QCOMPARE(std::memcmp(copy.palette, DefaultConfigImage().palette, sizeof copy.palette), 0);
}

void DisplayDialogsTest::restoreToSaveKeepsPaletteOnDamagedFile() {
    TempDir dir;
    // A hundred equal bytes do not form a valid configuration file, so reading it must fail,
    // unlike the missing file, which counts as defaults.
    WriteBytes(dir.file("bad.ini"), std::vector<unsigned char>(100, 0x41));
    RecordingMessageSink messages;
    ConfigRecord copy = SampleRecord();
    DisplayDialogContext context{dir.file("bad.ini"), &messages, 5, 0};
    ColorDialog dialog(nullptr, copy, context);
    Child<QSlider>(&dialog, "green")->setValue(99);
    Click(&dialog, "restoreToSave");
    // Exactly one message is reported, and the failed read leaves the user's unsaved 99 in place
    // instead of resetting it.
    QCOMPARE(messages.ids, std::vector<int>{10005});
    QCOMPARE(Child<QSlider>(&dialog, "green")->value(), 99);
    // The dialog is never shown in this test, so the result of 0 is what tells that the failure
    // did not accept it.
    QVERIFY(dialog.isVisible() || dialog.result() == 0);
    Click(&dialog, "1");
    QCOMPARE(copy.palette[5].green, uint8_t(99));
}

void DisplayDialogsTest::attrColorConfirmedThenCancelDropsPalette() {
    ConfigRecord copy = SampleRecord();
    ConfigRecord expected = copy;
    DisplayDialogContext context;
    AttrDialog dialog(nullptr, copy, context);
    WhenModalShown("COLORDIALOG", [&](QDialog* colors) {
        Click(colors, "color7");
        Child<QSlider>(colors, "blue")->setValue(1);
        Click(colors, "1");
    });
    Click(&dialog, "color");
    // Normal is light gray on black: its preview follows the new palette.
    QCOMPARE(Child<Swatch>(&dialog, "preview0")->TextColour(), QColor(192, 192, 1));
    // Cancel also drops the palette change that was already confirmed in the nested Colors dialog.
    Click(&dialog, "2");
    LV_COMPARE_RECORDS(copy, expected);
}

void DisplayDialogsTest::attrSelectsColoursAndDefaults() {
    ConfigRecord copy = SampleRecord();
    // Gives each attribute foreground 3 and background 4, so the initial radio state can be told
    // from the defaults.
    for (auto& entry : copy.attrColors) entry = {3, 4};
    ConfigRecord expected = copy;
    DisplayDialogContext context;
    AttrDialog dialog(nullptr, copy, context);
    QVERIFY(Child<QRadioButton>(&dialog, "fg3")->isChecked());
    // Clicking a preview selects its attribute, just as the radio button would; the colour clicks
    // that follow then apply to attribute 5 only.
    Click(&dialog, "preview5");  // "Inverse Bold"
    QVERIFY(Child<QRadioButton>(&dialog, "attr5")->isChecked());
    Click(&dialog, "fg12");
    // A click on the swatch has to check the matching radio button as well.
    Click(&dialog, "bgSwatch14");
    QVERIFY(Child<QRadioButton>(&dialog, "bg14")->isChecked());
    QCOMPARE(Child<Swatch>(&dialog, "preview5")->Background(), PaletteColour(copy.palette[14]));
    Click(&dialog, "mapToColor");
    Click(&dialog, "1");
    expected.attrColors[5] = {12, 14};
    expected.mapToColor = 1;
    LV_COMPARE_RECORDS(copy, expected);

    AttrDialog defaults(nullptr, copy, context);
    Click(&defaults, "default");
    // The context remembers attribute 5 from the dialog above, so these buttons show that
    // attribute's default, 0 on 15, and not that of attribute 0.
    QVERIFY(Child<QRadioButton>(&defaults, "fg0")->isChecked());
    QVERIFY(Child<QRadioButton>(&defaults, "bg15")->isChecked());
    Click(&defaults, "1");
    QCOMPARE(copy.attrColors[5].foreground, 0u);
    QCOMPARE(copy.attrColors[5].background, 15u);
}

void DisplayDialogsTest::selectionsAreRememberedForTheRun() {
    ConfigRecord copy = SampleRecord();
    DisplayDialogContext context;
    {
        ColorDialog colors(nullptr, copy, context);
        QVERIFY(Child<QRadioButton>(&colors, "color0")->isChecked());
        Click(&colors, "swatch11");
        // Cancel drops edits to the colours but not the selection: the next dialog on the same
        // context opens at entry 11.
        Click(&colors, "2");
    }
    {
        ColorDialog colors(nullptr, copy, context);
        QVERIFY(Child<QRadioButton>(&colors, "color11")->isChecked());
        QCOMPARE(Child<QSlider>(&colors, "green")->value(), 185);
    }
    {
        AttrDialog attrs(nullptr, copy, context);
        Click(&attrs, "attr9");
        Click(&attrs, "1");
    }
    // The attribute selection is remembered separately from the palette entry and comes back as 9.
    AttrDialog attrs(nullptr, copy, context);
    QVERIFY(Child<QRadioButton>(&attrs, "attr9")->isChecked());
}

QTEST_MAIN(DisplayDialogsTest)
#include "DisplayDialogsTest.moc"
