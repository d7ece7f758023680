// The FTP client window offscreen against a real server: connect, send,
// receive, delete, and what it writes back on Exit.
#include "ftp/ui/FtpClientWindow.h"
#include "support/RecordingMessageSink.h"
#include "support/TempDir.h"
#include "FtpPeers.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <cstring>

namespace lv {

// Drives the client window through its numbered child widgets and compares its lists, labels and
// buttons with the files in the remote folder m_root and the local folder m_local. The tests form
// one session and depend on their order: initTestCase opens the window, connectsAndLists logs in,
// sendsAndReceives uploads the file that deletesRemoteFiles removes, and exitWritesTheBlockBack
// closes the window. The last test then opens a second window on a scripted server. Network work
// finishes later than the click that starts it, so results are polled with WaitFor.
class FtpClientWindowTest : public QObject {
    Q_OBJECT

    test::TempDir m_root, m_local;
    std::unique_ptr<test::FtpServerProcess> m_server;
    test::RecordingMessageSink m_messages;
    // Receives the window's settings on Exit, so it has to outlive the window.
    ConfigRecord m_record{};
    QStringList m_asked;
    bool m_closed = false;
    // The window is destroyed after Exit, and this pointer is not cleared then; it must not be
    // used again until the next Open has set it.
    FtpClientWindow* m_window = nullptr;

    template <typename T>
    T* Child(int id) {
        // Child widgets carry their number as object name, for example "3442". The result is null
        // if the number or the type T does not match, and the helpers use it unchecked.
        return m_window->findChild<T*>(QString::number(id));
    }
    void Click(int id) { QTest::mouseClick(Child<QPushButton>(id), Qt::LeftButton); }
    QStringList Names(int id) {
        QStringList names;
        QTreeWidget* list = Child<QTreeWidget>(id);
        for (int i = 0; i < list->topLevelItemCount(); ++i) names << list->topLevelItem(i)->text(0);
        return names;
    }
    // Sets the state of every row, so rows not named are deselected and an empty list clears the
    // selection. A name that is not in the list is passed over silently.
    void Select(int id, const QStringList& names) {
        QTreeWidget* list = Child<QTreeWidget>(id);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            list->topLevelItem(i)->setSelected(names.contains(list->topLevelItem(i)->text(0)));
    }
    // Emits the signal directly, so the test does not depend on whether the platform's style
    // activates with one click or two.
    void Activate(int id, const QString& name) {
        QTreeWidget* list = Child<QTreeWidget>(id);
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == name) emit list->itemActivated(list->topLevelItem(i), 0);
    }
    // All four conditions must hold at the same moment: no batch, no reply awaited, no queued
    // command and no data transfer. Returns false if that does not happen in time.
    bool Idle() {
        return test::WaitFor([&] {
            return !m_window->engine().batchRunning() && m_window->engine().awaited() == FtpCommand::None &&
                   m_window->engine().queuedCount() == 0 && m_window->engine().dataCommand() == FtpCommand::None;
        });
    }

private slots:
    void initTestCase() {
        m_server =
            std::make_unique<test::FtpServerProcess>(QString::fromStdString(m_root.path().string()), "win", "pw-win");
        QVERIFY(m_server->port() != 0);
        SetConfigDefaults(m_record);
        std::strncpy(m_record.downloadDir, m_local.path().c_str(), sizeof m_record.downloadDir - 1);
        test::WriteBytes(m_root.file("hello.txt"), {'h', 'i', '\n'});
        std::vector<unsigned char> up(70000);
        // The values wrap at 256, so index 37 gives 259 and is stored as 3. As 7 is odd, each run
        // of 256 bytes holds every value once, CR, LF and zero included, so a line end conversion
        // would show up in the comparison.
        for (size_t i = 0; i < up.size(); ++i) up[i] = static_cast<unsigned char>(i * 7);
        test::WriteBytes(m_local.file("up.bin"), up);
        std::filesystem::create_directory(m_local.path() / "folder");

        FtpWindowQuestions questions;
        questions.messages = &m_messages;
        // Answers yes to each question and keeps its text for the tests to compare.
        questions.confirm = [this](const QString& text) {
            m_asked << text;
            return true;
        };
        std::string address = m_server->address();
        // Takes the place of the server dialog. The address is captured by value because the
        // window calls this after initTestCase has returned. It fills a copy, so m_record gets
        // these values only when the window writes them back.
        questions.serverInfo = [address](ConfigRecord& copy) {
            std::strncpy(copy.ftpServer, address.c_str(), sizeof copy.ftpServer - 1);
            std::strncpy(copy.ftpUser, "win", sizeof copy.ftpUser - 1);
            std::strncpy(copy.ftpPassword, "pw-win", sizeof copy.ftpPassword - 1);
            return true;
        };
        m_window = FtpClientWindow::Open(
            nullptr, m_record, [this] { m_closed = true; }, questions);
        m_window->SetListingFolder(QString::fromStdString(m_local.path().string()));
        QCOMPARE(FtpClientWindow::Open(nullptr, m_record), m_window);  // only once
    }

    void opensIdle() {
        QCOMPARE(m_window->objectName(), QString("FTPCLIENTMGNDIALOG"));
        QCOMPARE(Child<QLabel>(3401)->text(), QString("Server: none"));
        QCOMPARE(Child<QLabel>(3402)->text(), QString("Status: not connected"));
        QCOMPARE(Child<QLineEdit>(3411)->text(), QString("--- unavaiable---"));
        QVERIFY(Names(3423).contains("up.bin"));
        QVERIFY(Names(3423).contains("folder"));
        // Enabled only while a batch runs; sendsAndReceives checks the other state.
        QVERIFY(!Child<QPushButton>(3451)->isEnabled());
        Click(3412);  // remote CWD without a server
        QCOMPARE(m_messages.boxes.back().text, std::string("You need to connect to an FTP Server..."));
        QCOMPARE(m_messages.boxes.back().title, std::string("Not Connected"));
    }

    void connectsAndLists() {
        Click(3442);
        // The file name can appear only after connection, login and listing have all succeeded, so
        // this one wait covers the three.
        QVERIFY(test::WaitFor([&] { return Names(3414).contains("hello.txt"); }));
        QCOMPARE(Child<QPushButton>(3442)->text(), QString("Close"));
        QCOMPARE(Child<QLabel>(3401)->text(), QString::fromStdString("Server: " + m_server->address()));
        QCOMPARE(Child<QLineEdit>(3411)->text(), QString("/"));
        QCOMPARE(Names(3414).mid(0, 2), (QStringList{".", ".."}));
        for (QLabel* label : m_window->findChildren<QLabel*>()) QVERIFY(!label->text().contains("pw-win"));
    }

    void sendOfDirectoriesOnlyDoesNothing() {
        Select(3423, {});
        m_messages.clear();
        Click(3440);
        QCOMPARE(m_messages.boxes.back().text, std::string("Select at least one file to send..."));
        // Something is selected, so the message above does not apply, but no file is among it and
        // no batch starts.
        Select(3423, {"folder", ".."});
        Click(3440);
        QVERIFY(!m_window->engine().batchRunning());
        QVERIFY(!Child<QPushButton>(3451)->isEnabled());
    }

    void sendsAndReceives() {
        Select(3423, {"up.bin"});
        Click(3440);
        // Checked straight after the click, before events are processed again; after a wait the
        // batch could already be over.
        QVERIFY(m_window->engine().batchRunning());
        QVERIFY(!Child<QPushButton>(3440)->isEnabled());
        QVERIFY(Child<QPushButton>(3451)->isEnabled());
        QVERIFY(Idle());
        // The list is awaited separately, because the new name shows up through a fresh listing
        // and not through the transfer itself.
        QVERIFY(test::WaitFor([&] { return Names(3414).contains("up.bin"); }));
        QVERIFY(test::ReadBytes(m_root.file("up.bin")) == test::ReadBytes(m_local.file("up.bin")));
        QVERIFY(Child<QPushButton>(3440)->isEnabled());
        QCOMPARE(Child<QLabel>(3453)->text(), QString("No transfer any file(s)  0/0..."));

        Select(3414, {"hello.txt"});
        Click(3441);
        QVERIFY(Idle());
        QVERIFY(test::WaitFor([&] { return Names(3423).contains("hello.txt"); }));
        QVERIFY(test::ReadBytes(m_local.file("hello.txt")) == (std::vector<unsigned char>{'h', 'i', '\n'}));
        // The 3 bytes are 'h', 'i' and the line feed. Only the start is compared, as the time that
        // follows varies.
        QVERIFY(Child<QLabel>(3431)->text().startsWith("3 bytes received in "));
    }

    void deletesRemoteFiles() {
        Select(3414, {"up.bin"});
        Click(3413);
        QCOMPARE(m_asked.back(), QString("Are you sure to delete 1 file(s) at remote site."));
        // hello.txt is required as well, since a list that is empty during a refresh would also
        // lack up.bin.
        QVERIFY(test::WaitFor([&] { return !Names(3414).contains("up.bin") && Names(3414).contains("hello.txt"); }));
        QVERIFY(!std::filesystem::exists(m_root.file("up.bin")));
    }

    // Thai names in TIS-620 show as Thai and a selection moves the very bytes.
    void thaiNamesShowAndMoveByteExact() {
        // These are the names as they stand on disk, one byte a character; the two strings below
        // are the same names as the lists show them. Byte 0xC3, for example, is shown as U+0E23.
        const std::string remote = "\xC3\xD2\xC2\xA7\xD2\xB9.txt";  // TIS-620
        const std::string local = "\xB7\xB4\xCA\xCD\xBA";
        const QString remoteShown = QString::fromUtf8("รายงาน.txt");
        const QString localShown = QString::fromUtf8("ทดสอบ");
        test::WriteBytes(m_root.file(remote), {'t', 'h', 'a', 'i'});
        test::WriteBytes(m_local.file(local), {'l', 'o', 'c', 'a', 'l'});
        // The file was written behind the window's back, so the local list has to be told to read
        // the folder again.
        m_window->LocalFilesChanged();
        QVERIFY(Names(3423).contains(localShown));
        // The same for the remote side: after a PWD the window lists the folder again, which
        // brings in the new file.
        QVERIFY(m_window->engine().QueueCommand(FtpCommand::Pwd));
        QVERIFY(test::WaitFor([&] { return Names(3414).contains(remoteShown); }));

        Select(3414, {remoteShown});
        Click(3441);
        QVERIFY(Idle());
        // The path is built from the original bytes, so a file saved under a UTF-8 form of the
        // name would not be found.
        QVERIFY(test::ReadBytes(m_local.file(remote)) == (std::vector<unsigned char>{'t', 'h', 'a', 'i'}));
        QVERIFY(test::WaitFor([&] { return Names(3423).contains(remoteShown); }));

        Select(3423, {localShown});
        Click(3440);
        QVERIFY(Idle());
        QVERIFY(test::ReadBytes(m_root.file(local)) == (std::vector<unsigned char>{'l', 'o', 'c', 'a', 'l'}));
        QVERIFY(test::WaitFor([&] { return Names(3414).contains(localShown); }));
    }

    void emptyRemoteFolderLeadsBackUp() {
        std::filesystem::create_directory(m_root.path() / "empty");
        QVERIFY(m_window->engine().QueueCommand(FtpCommand::Pwd));
        QVERIFY(test::WaitFor([&] { return Names(3414).contains("empty"); }));
        Activate(3414, "empty");
        // The path field can change before the listing has ended, so the names are compared only
        // once the engine is idle too.
        QVERIFY(test::WaitFor([&] { return Child<QLineEdit>(3411)->text() == "/empty" && Idle(); }));
        QCOMPARE(Names(3414), (QStringList{".", ".."}));
        Activate(3414, "..");
        QVERIFY(test::WaitFor([&] { return Names(3414).contains("hello.txt"); }));
    }

    void exitWritesTheBlockBack() {
        // Gives "folder" an entry of its own, by which the list shows that it has been entered.
        std::filesystem::create_directory(m_local.path() / "folder" / "deeper");
        QTreeWidget* local = Child<QTreeWidget>(3423);
        for (int i = 0; i < local->topLevelItemCount(); ++i)
            if (local->topLevelItem(i)->text(0) == "folder") emit local->itemActivated(local->topLevelItem(i), 0);
        QVERIFY(Names(3423).contains("deeper"));
        // Becomes null when the window is destroyed, which the plain m_window cannot show.
        QPointer<FtpClientWindow> window = m_window;
        Click(2);
        // The callback and the write back have happened by the time the click returns; the window
        // itself goes later, hence the wait below.
        QVERIFY(m_closed);
        QCOMPARE(std::string(m_record.downloadDir), (m_local.path() / "folder").string());
        QCOMPARE(std::string(m_record.ftpServer), m_server->address());
        QCOMPARE(std::string(m_record.ftpUser), std::string("win"));
        QVERIFY(test::WaitFor([&] { return window.isNull(); }));
        // Only with no current window does the next Open create a new one.
        QVERIFY(FtpClientWindow::Current() == nullptr);
    }

    // After a Close to a server that never answers, the next Connect click
    // connects; Exit says QUIT to the server.
    void closeToASilentServerAndExit() {
        test::ScriptedFtpServer mute;
        // The server accepts the connection but sends no greeting, so the login never gets under
        // way.
        mute.greet = false;
        ConfigRecord record{};
        SetConfigDefaults(record);
        std::strncpy(record.downloadDir, m_local.path().c_str(), sizeof record.downloadDir - 1);
        FtpWindowQuestions questions;
        questions.messages = &m_messages;
        std::string address = mute.address();
        questions.serverInfo = [address](ConfigRecord& copy) {
            std::strncpy(copy.ftpServer, address.c_str(), sizeof copy.ftpServer - 1);
            return true;
        };
        m_window = FtpClientWindow::Open(nullptr, record, {}, questions);
        Click(3442);
        QVERIFY(test::WaitFor([&] { return mute.connections == 1 && m_window->engine().connected(); }));
        QCOMPARE(Child<QPushButton>(3442)->text(), QString("Close"));
        // The button changes back at once, without waiting for a reply that will not come.
        Click(3442);
        QCOMPARE(Child<QPushButton>(3442)->text(), QString("Connect"));
        Click(3442);
        QVERIFY(test::WaitFor([&] { return mute.connections == 2 && m_window->engine().connected(); }));
        QCOMPARE(Child<QPushButton>(3442)->text(), QString("Close"));
        QPointer<FtpClientWindow> window = m_window;
        Click(2);
        QVERIFY(test::WaitFor([&] { return window.isNull(); }));
        // One QUIT comes from the Close click and one from Exit. They are polled because the
        // server may read the last one after the window has gone.
        QVERIFY(test::WaitFor([&] { return mute.heard.count("QUIT\n") == 2; }));
    }

    void cleanupTestCase() { m_server.reset(); }
};

}  // namespace lv

// Widgets need a QApplication, which this macro creates; the guiless variant would not do here.
QTEST_MAIN(lv::FtpClientWindowTest)
#include "FtpClientWindowTest.moc"
