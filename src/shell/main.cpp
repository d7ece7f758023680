// kovax: the terminal emulator, one process per session.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Lanvista");
    window.resize(800, 480);
    window.show();
    return app.exec();
}
