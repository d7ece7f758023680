// Pictures of the bars and of a few dialogs, written to the build folder
// ("screenshots/") for people to look at; checks only that each renders.
#include "support/DialogTestSupport.h"

#include "autoconnect/ui/AutoconnectDialogs.h"
#include "comm/ui/CommDialogs.h"
#include "display/ui/IndicatorBar.h"
#include "display/ui/StatusBar.h"
#include "display/ui/ToolBar.h"
#include "display/ui/DisplayDialogs.h"
#include "print/ui/PrintDialog.h"
#include "terminal/ui/TermDialog.h"
#include "transfer/ui/TransferDialogs.h"

#include <QDir>

using namespace lv;
using namespace lv::test;

// Renders the bars together in one window and nine dialogs one after another, and writes each
// picture as a PNG file. Qt Test runs initTestCase first, which sets the folder that both other
// slots write to. The dialogs go through Save, while bars grabs its own window after putting the
// controls into a chosen state. No picture is compared with a reference, so a changed look passes.
class ScreenshotsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void bars();
    void dialogs();

private:
    void Save(QWidget* widget, const QString& name);
    QString m_folder;
};

void ScreenshotsTest::initTestCase() {
    m_folder = QStringLiteral(LANVISTA_BINARY_DIR "/screenshots");
    // mkpath also succeeds when the folder is already there, so a repeated run writes over the
    // earlier pictures.
    QVERIFY(QDir().mkpath(m_folder));
}

void ScreenshotsTest::Save(QWidget* widget, const QString& name) {
    // The dialogs are not shown first, so this gives them the size their contents ask for before
    // grab renders them.
    widget->adjustSize();
    QImage image = widget->grab().toImage();
    // QVERIFY returns from Save only. The failure is recorded, but the calling slot goes on to the
    // next dialog.
    QVERIFY(!image.isNull());
    QVERIFY(image.save(m_folder + "/" + name + ".png"));
}

void ScreenshotsTest::bars() {
    QWidget window;
    window.resize(640, 120);
    window.setStyleSheet("background: black");
    auto* tools = new ToolBar(&window);
    tools->setGeometry(0, 0, 640, 22);
    auto* lamps = new IndicatorBar(&window);
    lamps->PlaceAtTopRight(640);
    lamps->SetIndicator(IndicatorBar::kConnected, 1);
    auto* status = new StatusBar(&window);
    status->SetStatusText(0, "Ovr");
    status->SetStatusText(2, "TCP/IP:host.example");
    status->SetStatusText(3, "Normal Printer  ");
    window.show();
    // No release follows, so the button is still down when both pictures below are taken.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(100, 10), QPointF(100, 10), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(tools, &press);  // "copy" drawn pressed
    tools->ShowTip(4);
    QImage image = window.grab().toImage();
    QVERIFY(image.save(m_folder + "/bars.png"));
    // 88 is four times the bar's height of 22, so both directions grow alike: 640 by 22 becomes
    // 2560 by 88.
    QImage twice = tools->grab().toImage().scaled(tools->width() * 4, 88);
    QVERIFY(twice.save(m_folder + "/toolbar-zoomed.png"));
}

void ScreenshotsTest::dialogs() {
    // Declared outside the blocks because the dialogs below share it. Each block destroys its
    // dialog before the next one is built, and the shared objects outlive them all.
    ConfigRecord record = SampleRecord();
    DisplayDialogContext context;
    NullMessageSink messages;
    {
        TermDialog dialog(nullptr, record);
        Save(&dialog, "TERMDIALOG");
    }
    {
        DispDialog dialog(nullptr, record, context);
        Save(&dialog, "DISPDIALOG");
    }
    {
        ColorDialog dialog(nullptr, record, context);
        Save(&dialog, "COLORDIALOG");
    }
    {
        AttrDialog dialog(nullptr, record, context);
        Save(&dialog, "ATTRDIALOG");
    }
    {
        SerialDialog dialog(nullptr, record);
        Save(&dialog, "SERIALDIALOG");
    }
    {
        PrintDialog dialog(nullptr, record, messages);
        Save(&dialog, "PRINTDIALOG");
    }
    {
        AutoConnDialog dialog(nullptr, record, messages);
        Save(&dialog, "AUTOCONNDIALOG");
    }
    {
        ModemSetupDialog dialog(nullptr, record);
        Save(&dialog, "MODEMSETUPDIALOG");
    }
    {
        ProtoDialog dialog(nullptr, record);
        Save(&dialog, "PROTODIALOG");
    }
}

QTEST_MAIN(ScreenshotsTest)
#include "ScreenshotsTest.moc"
