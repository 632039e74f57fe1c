// Runs one writing command against a library in a process of its own, with
// the fault layer under SQLite:
//   scrivara-crash-driver COMMAND LIBRARY BODY_BYTES            count the points
//   scrivara-crash-driver COMMAND LIBRARY BODY_BYTES kill N     SIGKILL before point N
//   scrivara-crash-driver COMMAND LIBRARY BODY_BYTES killafter N     ... right after it
// Prints the number of points passed; exits 0 when the command completed.
#include "../FaultVfs.h"
#include "../WritingCommands.h"
#include "store/MastData.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4 && argc != 6) return 2;
    fault_vfs::install();
    const QString command = QString::fromLocal8Bit(argv[1]);
    const QString library = QString::fromLocal8Bit(argv[2]);
    const int bodyBytes = QByteArray(argv[3]).toInt();
    // Opening the library reads but never writes; points are counted from
    // the command's first write on, so every run sees the same numbering.
    TMastData data(library);
    if (argc == 6)
        fault_vfs::arm(QByteArray(argv[4]) == "killafter" ? fault_vfs::Action::KillAfter
                                                          : fault_vfs::Action::Kill,
                       QByteArray(argv[5]).toInt());
    else
        fault_vfs::arm(fault_vfs::Action::Count);
    try {
        writing_commands::run(data, command, bodyBytes);
    } catch (const StoreError& e) {
        std::fprintf(stderr, "%s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    std::printf("%d\n", fault_vfs::points());
    return 0;
}
