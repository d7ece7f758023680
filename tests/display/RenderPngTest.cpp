// kovax-cli render --png paints the final screen with the window's painter.
#include "support/TempDir.h"

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QTest>

// Runs the command line program as a separate process and judges it from outside, by its exit code
// and by the PNG it writes or the message on its error output. The paths to the program and the
// capture come from build definitions, so kovax-cli must be built before these tests run.
class RenderPngTest : public QObject {
    Q_OBJECT
private slots:
    void demoCaptureToPng() {
        lv::test::TempDir dir;
        QString png = QString::fromStdString(dir.file("screen.png"));
        QProcess cli;
        cli.start(LANVISTA_BINARY_DIR "/bin/kovax-cli", {"render", "--set", "statusLine=2", "--png", png,
                                                         LANVISTA_SOURCE_DIR "/resources/demo/thai-forms.cap"});
        // Also false when the program could not be started, so the exit code below is read only
        // after a real run.
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 0);
        QImage image(png);
        QVERIFY(!image.isNull());
        // 80 columns by 24 rows and the status line; the title row is blue.
        QCOMPARE(image.width() % 80, 0);
        QCOMPARE(image.height() % 25, 0);
        int cw = image.width() / 80, ch = image.height() / 25;
        // The title is sampled at x = cw, the middle of a first cell that is two columns wide; the
        // status line below uses the middle of a single cell.
        QCOMPARE(image.pixel(cw, ch / 2) | 0xFF000000u, qRgb(0, 0, 185));
        QCOMPARE(image.pixel(cw / 2, 24 * ch + ch / 2) | 0xFF000000u, qRgb(192, 192, 192));
    }
    void unwritablePathFails() {
        QProcess cli;
        cli.start(LANVISTA_BINARY_DIR "/bin/kovax-cli", {"render", "--png", "/nonexistent-folder/x.png",
                                                         LANVISTA_SOURCE_DIR "/resources/demo/thai-forms.cap"});
        QVERIFY(cli.waitForFinished(20000));
        QCOMPARE(cli.exitCode(), 1);
        QVERIFY(cli.readAllStandardError().contains("cannot write"));
    }
};

QTEST_GUILESS_MAIN(RenderPngTest)
#include "RenderPngTest.moc"
