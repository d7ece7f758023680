// kovax before the terminal and the session are part of the build.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Lanvista");
    window.showMaximized();
    return app.exec();
}
