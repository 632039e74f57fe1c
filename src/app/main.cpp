#include "app/Startup.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The library lives beside the program, whatever folder it is started from.
    return runScrivara(app, QCoreApplication::applicationDirPath());
}
