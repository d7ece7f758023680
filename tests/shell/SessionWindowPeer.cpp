// A kovax window in its own process for the multi-session tests. It prints
// what the test needs to see on stdout, one line each ("menu TITLE|ITEMS",
// "ask TITLE|TEXT", "front", "state TITLE registered", "done ORDER", "closed")
// and takes orders on stdin ("cmd N", "dirty", "state", "load FILE",
// "script FILE", "open window menu"), each answered by "done ORDER" once carried out.
#include "shell/CommandLine.h"
#include "shell/ui/MainWindow.h"
#include "shell/ui/SessionRegistryLink.h"
#include "shell/MenuCommands.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

using namespace lv;

static void Out(const QString& line) {
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    MainWindow window(ParseCommandLine({argv[1]}));
    if (!window.created()) return 3;
    QString nextFile;
    window.askHook = [](const QString& title, const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons) {
        Out("ask " + title + "|" + text);
        return QMessageBox::No;
    };
    window.fileDialogHook = [&](FileKind, FileDialogMode, const QString&, const QString&) { return nextFile; };
    SessionRegistryLink* link = window.sessionLink();
    QObject::connect(link, &SessionRegistryLink::windowMenuRebuilt, [&] {
        QStringList items;
        const QList<QAction*> actions = link->windowMenu()->actions();
        for (int i = 2; i < actions.size(); ++i) items << (actions[i]->isChecked() ? "*" : "") + actions[i]->text();
        Out("menu " + window.windowTitle() + "|" + items.join(";"));
    });
    QObject::connect(link, &SessionRegistryLink::broughtToFront, [] { Out("front"); });

    QSocketNotifier orders(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&orders, &QSocketNotifier::activated, [&] {
        char buf[512];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            orders.setEnabled(false);
            return;
        }
        pending.append(buf, n);
        qsizetype end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromLocal8Bit(pending.left(end));
            pending.remove(0, end + 1);
            if (line.startsWith("cmd "))
                window.Command(line.mid(4).toInt());
            else if (line == "dirty")
                window.session().MarkConfigurationChanged();
            else if (line == "state")
                Out("state " + window.windowTitle() + (link->registered() ? " registered" : " unregistered"));
            else if (line.startsWith("load ")) {
                nextFile = line.mid(5);
                window.Command(cmd::Load);
            } else if (line == "open window menu") {
                link->windowMenu()->popup(QPoint(0, 0));
                link->windowMenu()->hide();
            } else if (line.startsWith("script ")) {
                window.session().RunScript(line.mid(7).toStdString());
            }
            Out("done " + line);
        }
    });
    window.show();
    const int rc = app.exec();
    Out("closed");
    return rc;
}
