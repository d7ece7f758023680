// The keyboard and macro dialogs, offscreen: OK writes the copy back, Cancel
// changes nothing, key map edits are live, macro keys are captured.
#include "support/DialogTestSupport.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"

#include "keyboard/KeyText.h"
#include "keyboard/VirtualKeys.h"
#include "keyboard/ui/KeyboardDialogs.h"
#include "keyboard/ui/MacroDialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>

#include <memory>

using namespace lv;
using namespace lv::test;

namespace {

// The caller owns the map. The dialogs edit it in place, so each test declares it before the
// dialog and it is destroyed after it.
std::unique_ptr<KeyMap> DefaultMap() {
    auto map = std::make_unique<KeyMap>();
    DefaultKeyMapAll(*map);
    return map;
}

// The braces zero the whole entry first, so any field not set here is zero when the entry goes
// into the table.
MacroEntry Assigned(uint32_t key, uint32_t modifier, const char* description) {
    MacroEntry e{};
    e.virtualKey = key;
    e.modifier = modifier;
    SetFieldText(e.description, description);
    return e;
}

}  // namespace

// Qt Test finds the private slots through the meta-object and runs them in the order of
// declaration. Each slot builds its own record, map or macro table, so none depends on an earlier
// one.
class KeyboardDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void keyboardOkWritesTheKeyboardBlockOnly();
    void keyboardCancelChangesNothing();
    void mappingTerminalFollowsKeyboardOk();
    void keyMapEditsAreLive();
    void keyMapDefaultsAndSave();
    void keyMapShowsLongTextWhole();
    void macroInfoCapturesTheKey();
    void macroInfoRefusesDuplicates();
    void macroInfoCancelChangesNothing();
    void macroDirectoryLinesAndModes();
    void macroDirectoryRunByEnter();
    void macroDirectoryDeleteKey();
    void macroDirectoryRecordAssignsAndSaves();
    void macroDirectoryDamagedFileDoesNotOpen();
};

// Six controls are changed, then OK is pressed. The record has to stay as it was until then, which
// shows that the dialog works on its own copy.
void KeyboardDialogsTest::keyboardOkWritesTheKeyboardBlockOnly() {
    ConfigRecord record = SampleRecord();
    ConfigRecord expected = record;
    auto map = DefaultMap();
    RecordingMessageSink messages;
    KeyboardDialog dialog(nullptr, record, *map, messages);
    // The clicks below toggle or replace these states, so the starting values are checked first; a
    // sample record with auto repeat off would turn the later expectation round.
    QVERIFY(Child<QCheckBox>(&dialog, "autoRepeat")->isChecked());
    QVERIFY(Child<QRadioButton>(&dialog, "backspaceKey1")->isChecked());
    QCOMPARE(Child<QRadioButton>(&dialog, "backspaceKey2")->text(), QString("Mapping"));
    Click(&dialog, "bellMargin");
    Click(&dialog, "keyClick");
    Click(&dialog, "autoRepeat");
    Click(&dialog, "backspaceKey0");
    Click(&dialog, "keypadMode1");
    Click(&dialog, "cursorKeyMode1");
    // Compared after the last change but before OK: nothing may have reached the record yet.
    LV_COMPARE_RECORDS(record, expected);
    // The dialogs name their closing buttons "1" for OK and "2" for Cancel, as the results
    // Accepted and Rejected show.
    Click(&dialog, "1");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Just the six clicked fields are altered in the expected record. Comparing whole records then
    // also catches a write to a setting that this dialog does not own.
    expected.bellMargin = 1;
    expected.keyClick = 1;
    expected.autoRepeat = 0;
    expected.backspaceKey = 0;
    expected.keypadMode = 1;
    expected.cursorKeyMode = 1;
    LV_COMPARE_RECORDS(record, expected);
}

void KeyboardDialogsTest::keyboardCancelChangesNothing() {
    ConfigRecord record = SampleRecord();
    const ConfigRecord expected = record;
    auto map = DefaultMap();
    RecordingMessageSink messages;
    KeyboardDialog dialog(nullptr, record, *map, messages);
    Click(&dialog, "bellWarning");
    Click(&dialog, "backspaceKey2");
    Click(&dialog, "2");
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    LV_COMPARE_RECORDS(record, expected);
}

// Two kinds of change are made in the nested key map dialog. The chosen table goes into the
// Keyboard dialog's copy and reaches the record on OK, while the edited key text goes straight
// into the shared map and outlives Cancel.
void KeyboardDialogsTest::mappingTerminalFollowsKeyboardOk() {
    for (bool ok : {false, true}) {
        ConfigRecord record = SampleRecord();  // keymapSet 3
        auto map = DefaultMap();
        RecordingMessageSink messages;
        KeyboardDialog dialog(nullptr, record, *map, messages);
        // The callback has to be in place before the Mapping click below, because that click opens
        // a modal dialog and does not return until the dialog is closed.
        WhenModalShown("KEYMAPDIALOG", [](QDialog* keymap) {
            QVERIFY(Child<QRadioButton>(keymap, "keymapSet3")->isChecked());
            Click(keymap, "keymapSet1");
            // An edit made here stays whatever the Keyboard dialog does.
            auto* f5 = Child<QLineEdit>(keymap, "entry4");
            // Selecting the old text first makes the typed characters replace it instead of being
            // added to it.
            f5->selectAll();
            QTest::keyClicks(f5, "^[[99~");
            Click(keymap, "exitButton");
        });
        Click(&dialog, "mapping");
        Click(&dialog, ok ? "1" : "2");
        // The record starts with table 3. OK brings over the 1 picked in the nested dialog; Cancel
        // leaves the 3.
        QCOMPARE(record.keymapSet, ok ? 1u : 3u);
        QCOMPARE(map->Entry(1, 4), std::string("\x1b[99~"));
        // Table 3 was on show before the switch to table 1. Its default text proves that the edit
        // went to the table shown while typing.
        QCOMPARE(map->Entry(3, 4), std::string("\x1b[Q"));
    }
}

// There is no OK step for key texts: each edit is decoded and stored in the shown table at once.
// Switching tables fills the same fields again, and that refill must not count as an edit.
void KeyboardDialogsTest::keyMapEditsAreLive() {
    ConfigRecord copy = SampleRecord();
    copy.keymapSet = 0;
    auto map = DefaultMap();
    RecordingMessageSink messages;
    KeyMapDialog dialog(nullptr, copy, *map, messages);
    // A field is named "entry" plus its index in the table, so entry0 is F1 whichever table is
    // shown.
    auto* f1 = Child<QLineEdit>(&dialog, "entry0");
    QCOMPARE(f1->text(), QString("^[OP"));
    // 29 is the longest text that a 30-byte entry can hold beside its closing zero.
    QCOMPARE(f1->maxLength(), 29);
    QCOMPARE(Child<QLineEdit>(&dialog, "entry69")->text(), QString("^[[3~"));
    QCOMPARE(Child<QLineEdit>(&dialog, "entry80")->text(), QString("^[[25~"));
    // Entry 36 belongs to the application, so it appears as a label and cannot be edited.
    QVERIFY(Child<QLabel>(&dialog, "entry36") != nullptr);
    // findChild returns null when nothing matches, which suits a check that a field is absent.
    // Entry 81 has neither a label text nor a field.
    QVERIFY(dialog.findChild<QLineEdit*>("entry36") == nullptr);
    QVERIFY(dialog.findChild<QLineEdit*>("entry81") == nullptr);

    f1->selectAll();
    // The map is written while the notation is still incomplete: "ab\0" decodes to "ab", "ab\03"
    // to "ab" and 0x03, and "ab\033" to "ab" and Escape. What counts is that the finished text
    // ends up as four bytes.
    QTest::keyClicks(f1, "ab\\033x");
    QCOMPARE(map->Entry(0, 0), std::string("ab\x1bx"));
    QCOMPARE(map->Entry(1, 0), std::string("\x1bOP"));  // only the shown table
    // Showing another table fills its fields without touching the map.
    Click(&dialog, "keymapSet3");
    QCOMPARE(copy.keymapSet, 3u);
    // The same field object now shows table 3, so the pointer taken before the switch stays valid.
    QCOMPARE(f1->text(), QString("^[[M"));
    // The refill changed neither table: the edit is still in table 0, and table 3 still has its
    // default.
    QCOMPARE(map->Entry(0, 0), std::string("ab\x1bx"));
    QCOMPARE(map->Entry(3, 0), std::string("\x1b[M"));
    auto* home = Child<QLineEdit>(&dialog, "entry70");
    home->selectAll();
    // Deleting the selected text stores an empty entry. Empty is a real setting, not a request for
    // the default.
    QTest::keyClick(home, Qt::Key_Backspace);
    QCOMPARE(map->Entry(3, 70), std::string());
}

// One edit is in the shown table 3 and one in the hidden table 0, so the reach of the two default
// buttons can be told apart.
void KeyboardDialogsTest::keyMapDefaultsAndSave() {
    TempDir dir;
    ConfigRecord copy = SampleRecord();  // ANSI shown
    auto map = DefaultMap();
    map->SetEntry(3, 0, "x");
    map->SetEntry(0, 0, "y");
    RecordingMessageSink messages;
    const QString path = QString::fromStdString(dir.file("Lanvista.kbd"));
    KeyMapDialog dialog(nullptr, copy, *map, messages, path);
    QCOMPARE(Child<QLineEdit>(&dialog, "entry0")->text(), QString("x"));
    Click(&dialog, "defaultButton");
    QCOMPARE(Child<QLineEdit>(&dialog, "entry0")->text(), QString("^[[M"));
    // The "y" survives the first button, which resets the shown table alone; the second button
    // then resets table 0 as well.
    QCOMPARE(map->Entry(0, 0), std::string("y"));
    Click(&dialog, "defaultAllButton");
    QCOMPARE(map->Entry(0, 0), std::string("\x1bOP"));

    // This entry is set directly in the map, in a table that is not on show. It still reaches the
    // file, so saving writes the map itself and not the contents of the fields.
    map->SetEntry(4, 10, "saved");
    Click(&dialog, "saveFileButton");
    const auto bytes = ReadBytes(path.toStdString());
    QCOMPARE(bytes.size(), kKeyMapSize);
    // Table 4 starts after four whole tables, and entry 10 lies 10 * 30 = 300 bytes into it.
    QCOMPARE(bytes[4 * kKeyTableSize + 10 * kKeyEntrySize], static_cast<unsigned char>('s'));
    QVERIFY(messages.ids.empty());
}

// Each byte 0xA1 is shown as the four characters \241, so a full entry needs 29 * 4 = 116
// characters. QLineEdit cuts text at its maximum length, so the usual limit of 29 has to give way
// here, or showing the entry would lose most of it.
void KeyboardDialogsTest::keyMapShowsLongTextWhole() {
    ConfigRecord copy = SampleRecord();
    copy.keymapSet = 4;
    auto map = DefaultMap();
    map->SetEntry(4, 5, std::string(29, '\xa1'));
    RecordingMessageSink messages;
    KeyMapDialog dialog(nullptr, copy, *map, messages);
    QCOMPARE(Child<QLineEdit>(&dialog, "entry5")->text().size(), 29 * 4);
    QCOMPARE(map->Entry(4, 5), std::string(29, '\xa1'));  // showing is not editing
}

void KeyboardDialogsTest::macroInfoCapturesTheKey() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    MacroInfoDialog dialog(nullptr, macros, 2, messages);
    // Slots count from 0 in the code and from 1 on screen, so slot 2 is titled #3.
    QCOMPARE(dialog.windowTitle(), QString("Macro #3 Information"));
    auto* key = Child<QLineEdit>(&dialog, "virtualKey");
    QCOMPARE(key->text(), QString("0"));
    // The field captures keys instead of taking text. Ctrl+F1 gives the virtual key code 112
    // alone; the modifier is chosen separately in the combo box.
    QTest::keyClick(key, Qt::Key_F1, Qt::ControlModifier);
    QCOMPARE(key->text(), QString("112"));
    // A letter replaces the number with its own code, 65 for A, and is not typed into the field.
    QTest::keyClick(key, Qt::Key_A);
    QCOMPARE(key->text(), QString("65"));
    QTest::keyClick(key, Qt::Key_F1);
    auto* modifier = Child<QComboBox>(&dialog, "modifier");
    QCOMPARE(modifier->count(), 3);
    QCOMPARE(modifier->itemText(2), QString("Ctrl"));
    modifier->setCurrentIndex(2);
    // Changing the index from code does not emit activated, which Qt sends for a user's choice, so
    // the test sends it itself.
    emit modifier->activated(2);
    QTest::keyClicks(Child<QLineEdit>(&dialog, "description"), "login");
    QCOMPARE(Child<QLineEdit>(&dialog, "description")->maxLength(), 39);
    QCOMPARE(macros.MacroEntryAt(2).virtualKey, 0u);  // nothing before OK
    Click(&dialog, "1");
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // FindMacro takes key and modifier together and gives the slot. F1 came from the last key
    // pressed, Ctrl from the combo box.
    QCOMPARE(macros.FindMacro(112, kMacroCtrl), std::optional<int>(2));
    QCOMPARE(std::string(macros.MacroEntryAt(2).description), std::string("login"));
}

void KeyboardDialogsTest::macroInfoRefusesDuplicates() {
    TempDir dir;
    Macros macros(dir.path().string());
    macros.SetMacroEntry(2, Assigned(112, kMacroCtrl, "three"));
    RecordingMessageSink messages;
    {
        MacroInfoDialog dialog(nullptr, macros, 5, messages);
        // The dialog is shown because isVisible would otherwise be false from the start and could
        // not prove that the refusal left it open.
        dialog.show();
        QTest::keyClick(Child<QLineEdit>(&dialog, "virtualKey"), Qt::Key_F1);
        auto* modifier = Child<QComboBox>(&dialog, "modifier");
        modifier->setCurrentIndex(2);
        emit modifier->activated(2);
        Click(&dialog, "1");
        // A refused OK keeps the dialog open, reports the holder by its on-screen number and
        // leaves slot 5 unassigned.
        QVERIFY(dialog.isVisible());
        QCOMPARE(messages.boxes.size(), std::size_t(1));
        QCOMPARE(messages.boxes[0].title, std::string("Error Message"));
        QCOMPARE(messages.boxes[0].text, std::string("Duplicate with key macro No #3"));
        QCOMPARE(macros.MacroEntryAt(5).virtualKey, 0u);
    }
    // Slot 3 itself may keep its combination.
    MacroInfoDialog same(nullptr, macros, 2, messages);
    // The duplicate search has to skip the slot being edited, or an unchanged entry could not be
    // confirmed. The number of message boxes therefore stays at one.
    Click(&same, "1");
    QCOMPARE(same.result(), int(QDialog::Accepted));
    QCOMPARE(messages.boxes.size(), std::size_t(1));
}

// The entry starts with values other than zero, so a Cancel that cleared the slot would be noticed
// as well as one that stored the edits.
void KeyboardDialogsTest::macroInfoCancelChangesNothing() {
    TempDir dir;
    Macros macros(dir.path().string());
    macros.SetMacroEntry(0, Assigned(65, 0, "old"));
    RecordingMessageSink messages;
    MacroInfoDialog dialog(nullptr, macros, 0, messages);
    QCOMPARE(Child<QLineEdit>(&dialog, "virtualKey")->text(), QString("65"));
    QTest::keyClick(Child<QLineEdit>(&dialog, "virtualKey"), Qt::Key_B);
    QTest::keyClicks(Child<QLineEdit>(&dialog, "description"), "new");
    Click(&dialog, "2");
    QCOMPARE(macros.MacroEntryAt(0).virtualKey, 65u);
    QCOMPARE(std::string(macros.MacroEntryAt(0).description), std::string("old"));
}

// Runs the same checks in both modes: the list is identical, but Run enables just the run button
// and Edit enables record and delete.
void KeyboardDialogsTest::macroDirectoryLinesAndModes() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    macros.SetMacroEntry(2, Assigned(112, kMacroCtrl, "login"));
    for (auto mode : {MacroDirDialog::kRun, MacroDirDialog::kEdit}) {
        // The sender does nothing because no macro is played here.
        MacroDirDialog dialog(nullptr, mode, macros, messages, [](std::string_view) {});
        QCOMPARE(dialog.windowTitle(), QString(mode == MacroDirDialog::kRun ? "Run Macro Key" : "Edit Macro Key"));
        QCOMPARE(dialog.objectName(), QString("MACRODIRDIALOG"));
        QCOMPARE(Child<QPushButton>(&dialog, "runButton")->isEnabled(), mode == MacroDirDialog::kRun);
        QCOMPARE(Child<QPushButton>(&dialog, "recordButton")->isEnabled(), mode == MacroDirDialog::kEdit);
        QCOMPARE(Child<QPushButton>(&dialog, "deleteButton")->isEnabled(), mode == MacroDirDialog::kEdit);
        QCOMPARE(dialog.List()->count(), 9);
        QCOMPARE(dialog.List()->item(2)->text(),
                 QString("No.   3       112         Ctrl     login") + QString(34, ' '));
        QCOMPARE(dialog.List()->item(8)->text(), QString("No.   9       None        None     ") + QString(39, ' '));
        // No selection: the buttons do nothing.
        Click(&dialog, mode == MacroDirDialog::kRun ? "runButton" : "deleteButton");
        // The result keeps its initial 0, and slot 2 is still assigned, so neither button took row
        // 2 or any default row by itself.
        QCOMPARE(dialog.result(), 0);
        QCOMPARE(macros.MacroEntryAt(2).virtualKey, 112u);
    }
}

void KeyboardDialogsTest::macroDirectoryRunByEnter() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    macros.SetMacroEntry(1, Assigned(70, 0, ""));
    // Playback reads the slot's key file, so an assigned entry needs this file beside it before
    // there is anything to send.
    WriteBytes(macros.KeyFilePath(1), std::vector<unsigned char>(20, 'z'));
    std::vector<std::size_t> pieces;
    MacroDirDialog dialog(nullptr, MacroDirDialog::kRun, macros, messages,
                          [&](std::string_view p) { pieces.push_back(p.size()); });
    dialog.show();
    dialog.List()->setCurrentRow(1);
    // Press and release are sent apart because the list acts on the release. A single keyClick
    // would hide which of the two started the macro.
    QTest::keyPress(dialog.List(), Qt::Key_Return);
    QVERIFY(pieces.empty());  // Enter acts on its release
    QTest::keyRelease(dialog.List(), Qt::Key_Return);
    // The 20 bytes are sent in pieces of at most nine: 9 + 9 + 2.
    QCOMPARE(pieces, (std::vector<std::size_t>{9, 9, 2}));
    // The added 1 keeps slot 0 apart from QDialog::Rejected, which is 0.
    QCOMPARE(dialog.result(), 2);  // slot 1 as result 2 (slot + 1)
}

// One key press has to do four things together: clear the entry, empty the key file, redraw the
// line and save the directory. The dialog stays open for further changes.
void KeyboardDialogsTest::macroDirectoryDeleteKey() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    macros.SetMacroEntry(4, Assigned(70, kMacroShift, "five"));
    WriteBytes(macros.KeyFilePath(4), {'a', 'b'});
    MacroDirDialog dialog(nullptr, MacroDirDialog::kEdit, macros, messages, [](std::string_view) {});
    dialog.show();
    dialog.List()->setCurrentRow(4);
    QTest::keyClick(dialog.List(), Qt::Key_Delete);
    QCOMPARE(macros.MacroEntryAt(4).virtualKey, 0u);
    QVERIFY(ReadBytes(macros.KeyFilePath(4)).empty());
    QCOMPARE(dialog.List()->item(4)->text(), QString("No.   5       None        None     ") + QString(39, ' '));
    QCOMPARE(ReadBytes(macros.DirectoryPath()).size(), kMacroFileSize);  // saved
    QVERIFY(dialog.isVisible());
}

// Two modal dialogs are nested. Each callback is registered before the call that opens its dialog,
// the outer one before Run and the inner one before the record click, since both calls block until
// their dialog closes.
void KeyboardDialogsTest::macroDirectoryRecordAssignsAndSaves() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    QVERIFY(macros.LoadMacroTable(messages));
    // Starts at -2, which is neither a slot nor the -1 of a failed load.
    int result = -2;
    WhenModalShown("MACRODIRDIALOG", [](QDialog* directory) {
        auto* list = directory->findChild<QListWidget*>("macroList");
        list->setCurrentRow(6);
        WhenModalShown("MACROINFODIALOG", [](QDialog* info) {
            QTest::keyClick(Child<QLineEdit>(info, "virtualKey"), Qt::Key_F2);
            Click(info, "1");
        });
        Click(directory, "recordButton");
    });
    result = MacroDirDialog::Run(nullptr, MacroDirDialog::kEdit, macros, messages, [](std::string_view) {});
    // Nothing here closes the directory dialog: choosing the key does, and Run returns the slot
    // itself, without the added 1 that result() carries.
    QCOMPARE(result, 6);
    // A second Macros object reads the folder afresh, so the assignment is found on disk and not
    // merely in memory.
    Macros reread(dir.path().string());
    QVERIFY(reread.LoadMacroTable(messages));
    QCOMPARE(reread.FindMacro(vk::kF1 + 1, kMacroNone), std::optional<int>(6));
}

// 100 bytes are not a whole directory file, so the load inside Run fails with one message. Run
// then returns -1 without opening the dialog, which would otherwise block the test as nothing here
// would close it.
void KeyboardDialogsTest::macroDirectoryDamagedFileDoesNotOpen() {
    TempDir dir;
    Macros macros(dir.path().string());
    RecordingMessageSink messages;
    WriteBytes(macros.DirectoryPath(), std::vector<unsigned char>(100, 0));
    QCOMPARE(MacroDirDialog::Run(nullptr, MacroDirDialog::kRun, macros, messages, [](std::string_view) {}), -1);
    QCOMPARE(messages.ids, std::vector<int>{10035});
}

// Provides main with the application object that widgets need. The moc file is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(KeyboardDialogsTest)
#include "KeyboardDialogsTest.moc"
