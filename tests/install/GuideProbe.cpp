// Prints the folder in which Help finds the user guide, as a program in the
// folder this probe is copied into would find it.
#include "shell/ui/HelpWindow.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::printf("%s\n", lv::UserGuideFolder().toLocal8Bit().constData());
    return 0;
}
