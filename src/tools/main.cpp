// scrivara-admin: the command-line companion that creates, checks and
// converts what the program works with.
#include "store/Connection.h"
#include "store/ConnectionSettings.h"
#include "store/LibraryCheck.h"
#include "store/StoreError.h"
#include "tools/ConvertCommand.h"
#include "tools/ExportCommand.h"
#include "tools/JetImportCommand.h"
#include "tools/RepairCommand.h"
#include "tools/SearchTool.h"

#include <QGuiApplication>
#include <QTextStream>

namespace {

int usage(QTextStream& err) {
    err << "Usage:\n"
           "  scrivara-admin init PATH        create a new, empty library file\n"
           "  scrivara-admin check PATH       report everything wrong with a library file\n"
           "                                  (exit 0 sound, 1 not sound, 3 locked: not checked)\n"
           "  scrivara-admin repair PATH      copy a library aside, then fix what is safe to fix\n"

           "  scrivara-admin convert IN OUT   convert one document between .rtf, .txt and .html\n"
           "  scrivara-admin import-jet OLD NEW   convert a library of the old program (Jet 4.0)\n"
           "  scrivara-admin export LIBRARY DIR [--topic ID] [--format rtf|html|txt|md]\n"
           "  scrivara-admin import-files LIBRARY DIR --topic ID\n"
           "  scrivara-admin search PATH [--title|--body] KEYWORD\n"
           "                                  list the documents a keyword search finds\n"
           "  scrivara-admin reindex PATH     build the keyword index of a library\n";
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (argc < 3) return usage(err);
    const QString command = QString::fromLocal8Bit(argv[1]);

    if (command == "init" && argc == 3) {
        QCoreApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        try {
            Connection::createLibrary(path, connection_settings::databasePassword());
        } catch (const StoreError& e) {
            err << e.message() << "\n";
            return 1;
        }
        out << "Created " << path << "\n";
        return 0;
    }
    if (command == "check" && argc == 3) {
        QCoreApplication app(argc, argv);
        const QString path = QString::fromLocal8Bit(argv[2]);
        const LibraryReport report = inspectLibrary(path);
        out << path << ": " << report.verdictText() << "\n";
        for (const QString& finding : report.findings)
            out << path << ": " << finding << "\n";
        if (report.verdict == LibraryReport::Verdict::Locked) return 3;
        return report.isSound() ? 0 : 1;
    }
    if (command == "repair" && argc == 3) {
        QCoreApplication app(argc, argv);
        return runRepair(QString::fromLocal8Bit(argv[2]), out);
    }
    if (command == "search" || command == "reindex") {
        QCoreApplication app(argc, argv);
        const QStringList args = app.arguments().mid(2);
        if (command == "reindex" && args.size() == 1) return runReindex(args[0], out, err);
        if (command == "search") return runSearch(args, out, err);
        return usage(err);
    }
    if (command == "convert" && argc == 4) {
        // Rich text needs fonts, so a GUI application on the offscreen platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return runConvert(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), err);
    }
    if (command == "export" || command == "import-files") {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        const QStringList args = app.arguments().mid(2);
        const int status =
            command == "export" ? runExport(args, out, err) : runImportFiles(args, out, err);
        return status == 2 ? usage(err) : status;
    }
    if (command == "import-jet" && argc == 4) {
        QCoreApplication app(argc, argv);
        return runImportJet(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]), out,
                            err);
    }
    return usage(err);
}
