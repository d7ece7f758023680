// Display benchmark: full repaints of screens full of coloured Thai text into
// an offscreen image, and kovax replaying a 20 MB capture (-r) offscreen.
#include "config/ConfigRecord.h"
#include "display/ui/TerminalPainter.h"
#include "display/ui/TerminalView.h"
#include "shell/ui/MainWindow.h"
#include "terminal/Terminal.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>

#include "shell/ui/AboutDialog.h"

#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

using namespace lv;

namespace {

// A screenful of SGR-coloured words, Thai with stacked marks and Latin.
std::string MixedScreen(int columns, int rows) {
    // Seven words, so the w % 7 below must change with this list. The Thai ones are single-byte
    // codes in which a vowel or tone mark above a letter has a byte of its own.
    static const char* words[] = {
        "\xA1\xD4\xE8\xB9", "\xCA\xC7\xD1\xCA\xB4\xD5",    "Lanvista", "\xB9\xE9\xD3", "\xBA\xD2\xB7",
        "12,345.00",        "\xBB\xC5\xD2\xCB\xC1\xD6\xA1"};
    std::string s = "\x1b[H\x1b[2J";
    // Runs on across rows and is not reset, so word and colour patterns shift from one row to the
    // next.
    int w = 0;
    for (int r = 0; r < rows; ++r) {
        s += "\x1b[" + std::to_string(r + 1) + ";1H";
        int col = 0;
        // col counts bytes, and stacked marks take a byte but no cell, so it never falls short of
        // the true column. The longest word is 9 bytes plus a space: at 80 columns the last word
        // starts at 67 at the latest and ends by 77, so no row wraps.
        while (col < columns - 12) {
            const char* word = words[w % 7];
            // The foreground changes with each word, the background after every eight, and every
            // third word is bold. Word 9 gives 31;41;1 and word 10 gives 32;41.
            s += "\x1b[" + std::to_string(30 + w % 8) + ";" + std::to_string(40 + (w / 8) % 8) + (w % 3 ? "" : ";1") +
                 "m";
            s += word;
            s += ' ';
            col += static_cast<int>(std::strlen(word)) + 1;
            ++w;
        }
    }
    // Resets the attributes so that the last word's colours don't carry over to later output.
    return s + "\x1b[0m";
}

void BenchRepaint(const char* name, int widthChoice, bool ansi25) {
    auto config = NewConfigRecord();
    SetConfigDefaults(*config);
    // Width and terminal kind go into the record before the terminal is built from it; the text
    // and the image are then sized from what the terminal reports.
    config->screenWidth = static_cast<uint8_t>(widthChoice);
    if (ansi25) config->terminalId = 3;  // ANSI without status line: 25 rows
    NullTerminalHost host;
    Terminal terminal(*config, host);
    terminal.Start();
    std::string bytes = MixedScreen(terminal.screen().columns, terminal.screen().rows);
    // The text is interpreted once, outside the timed part, so the frames below measure painting
    // alone.
    terminal.InterpretBytes({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()});
    TerminalFonts fonts;
    TerminalPainter painter(fonts);
    PaintArea a;
    a.cellWidth = painter.CellWidth(terminal);
    a.cellHeight = painter.CellHeight(terminal);
    // The image is exactly the window's rows and columns in whole cells, with no margin to paint.
    a.textRight = a.cellWidth * terminal.screen().winCols;
    a.textBottom = a.cellHeight * terminal.screen().winRows;
    QImage image(a.textRight, a.textBottom, QImage::Format_RGB32);
    QPainter p(&image);
    for (int i = 0; i < 20; ++i) painter.PaintWindow(p, terminal, a, image.size());  // warm the glyph caches
    const int frames = 300;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < frames; ++i) painter.PaintWindow(p, terminal, a, image.size());
    // Nanoseconds to milliseconds, then the mean: 600 ms for 300 frames prints as 2.00.
    double ms = static_cast<double>(clock.nsecsElapsed()) / 1e6 / frames;
    std::printf("repaint %-9s %dx%d: %.2f ms per frame\n", name, terminal.screen().columns, terminal.screen().rows, ms);
}

void BenchReplay(const QString& folder) {
    // About 20 MB of host output: coloured Thai lines scrolling up.
    std::string block;
    for (int i = 0; i < 200; ++i) {
        block += "\x1b[3" + std::to_string(i % 8) + "m";
        block += "\xA1\xD4\xE8\xB9 \xCA\xC7\xD1\xCA\xB4\xD5 line " + std::to_string(i) +
                 " \xBB\xC5\xD2\xCB\xC1\xD6\xA1 0123456789 \xB9\xE9\xD3\xBB\xC5\xD2 abcdefghij\r\n";
    }
    std::string capture = (folder + "/replay.log").toStdString();
    std::ofstream out(capture, std::ios::binary);
    std::size_t size = 0;
    // Whole blocks only, so the file passes 20 MiB (20,971,520 bytes) by less than one block; the
    // report uses the real size.
    while (size < 20u * 1024 * 1024) {
        out << block;
        size += block.size();
    }
    // Flushes the capture to disk before the window opens it by name.
    out.close();

    auto config = NewConfigRecord();
    SetConfigDefaults(*config);
    config->localMode = 1;
    config->online = 0;
    NullMessageSink quiet;
    std::string ini = (folder + "/replay.ini").toStdString();
    // The window takes its settings by path, so the record has to be on disk before the options
    // name it.
    WriteConfigFile(*config, ini, quiet);
    // Points the serial line at a name that nothing here creates in the temporary folder, so a
    // real port on the machine is not used. It must be set before the window is built.
    qputenv("KOVAX_COM1", (folder + "/none").toLocal8Bit());

    CommandLineOptions options;
    options.configPath = ini;
    options.replayPath = capture;
    QElapsedTimer clock;
    // Started before the constructor, so building and showing the window count in the reported
    // time.
    clock.start();
    MainWindow window(options);
    // Answers each question with OK, as nobody is there to press a button. It has to be in place
    // before show(), which starts the replay.
    window.askHook = [](const QString&, const QString&, QMessageBox::Icon, QMessageBox::StandardButtons) {
        return QMessageBox::Ok;
    };
    window.resize(1200, 800);
    window.show();  // the first size notification replays the file
    // Read after show() returns, so the loop waits for one more repaint, the one that puts the
    // replayed text on view.
    int painted = window.view().repaintCount();
    while (window.view().repaintCount() == painted) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("kovax -r %.1f MB capture, offscreen: %.2f s until the last byte is shown (%d repaints)\n",
                static_cast<double>(size) / 1048576.0, seconds, window.view().repaintCount());

    // Then nothing happens: the window should cost next to nothing.
    if (window.aboutDialog()) window.aboutDialog()->close();
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    QEventLoop loop;
    QTimer::singleShot(3000, &loop, &QEventLoop::quit);
    // A real event loop sleeps between events; polling with processEvents here would add its own
    // CPU to the idle figure.
    loop.exec();
    getrusage(RUSAGE_SELF, &after);
    auto cpu = [](const rusage& r) {
        return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
               static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    };
    // CPU seconds over the 3 s of waiting: 0.03 s used gives 1 %.
    std::printf("idle window: %.2f %% of one core over 3 s\n", (cpu(after) - cpu(before)) / 3.0 * 100);
    window.close();
}

}  // namespace

int main(int argc, char** argv) {
    // Qt picks its platform plugin when QApplication is constructed, so this comes first. A value
    // set by the caller is kept, which lets the bench run on a real display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    BenchRepaint("80 x 24", 0, false);
    BenchRepaint("132 x 24", 1, false);
    BenchRepaint("160 x 25", 2, true);
    // Deletes the capture and the settings file when main returns.
    QTemporaryDir folder;
    BenchReplay(folder.path());
    return 0;
}
