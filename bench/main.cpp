// scrivara-bench: generates large libraries and prints figures for opening the
// data module, rebuilding the topic tree and listing a topic's documents.
//
//   scrivara-bench generate PATH --topics N --documents N --links N [--body-kb K] [--seed S]
//   scrivara-bench measure PATH [--rebuilds N] [--drop-cache]
//   scrivara-bench --smoke

#include "LibraryGenerator.h"
#include "Measurement.h"
#include "SearchMeasurement.h"

#include "store/StoreError.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <exception>

namespace {

// Printed to stderr after every usage error, below the message.
const char kUsage[] =
    "usage:\n"
    "  scrivara-bench generate PATH --topics N --documents N --links N [--body-kb K] [--seed S]\n"
    "  scrivara-bench measure PATH [--rebuilds N] [--drop-cache]\n"
    "  scrivara-bench search PATH [--scans N] [--no-saves] [--no-verify] [--saves-only]\n"
    "  scrivara-bench --smoke\n";

// Thrown for a malformed command line. main catches it and exits with 2, while store and other
// failures exit with 1.
struct UsageError : std::exception {
    explicit UsageError(QString m) : message(std::move(m)) {}
    QString message;
};

// Reads the value after the option at i and advances i onto it, so the caller's loop skips it. A
// missing value, a non-integer or a negative number throws; for example "--topics x" gives
// "--topics needs a whole number, not x".
qint64 number(const QStringList& args, int& i) {
    if (i + 1 >= args.size()) throw UsageError(args[i] + " needs a number");
    bool ok = false;
    const qint64 n = args[++i].toLongLong(&ok);
    if (!ok || n < 0) throw UsageError(args[i - 1] + " needs a whole number, not " + args[i]);
    return n;
}

// Sizes are shown in MB of 1 << 20 bytes; the file size is read from disk after generation. The
// flush puts these figures on stdout before the verification runs.
void printGenerated(QTextStream& out, const QString& path, const GeneratorOptions& o,
                    const GeneratorReport& r) {
    out << "Generated " << path << " in " << QString::number(r.seconds, 'f', 1) << " s\n"
        << "  topics " << o.topics << " (levels " << r.topicsPerLevel[0] << "/"
        << r.topicsPerLevel[1] << "/" << r.topicsPerLevel[2] << "/" << r.topicsPerLevel[3]
        << "), documents " << o.documents << ", links " << o.links << "\n"
        << "  plain text " << QString::number(r.textBytes / double(1 << 20), 'f', 1)
        << " MB, rich text " << QString::number(r.rtfBytes / double(1 << 20), 'f', 1)
        << " MB, file " << QString::number(QFileInfo(path).size() / double(1 << 20), 'f', 1)
        << " MB\n";
    out.flush();
}

// Lists every problem found in the generated file. It returns true only when there are none, and
// generate and smoke turn that into the exit status.
bool verify(QTextStream& out, const QString& path) {
    const QStringList problems = verifyGeneratedLibrary(path);
    if (problems.isEmpty()) {
        out << "  check: sound\n";
        return true;
    }
    out << "  check FAILED:\n";
    for (const QString& p : problems)
        out << "    " << p << "\n";
    return false;
}

// args[1] is the command and args[2] the path. Options start at index 3, and options not given
// keep their GeneratorOptions defaults.
int generate(const QStringList& args, QTextStream& out) {
    if (args.size() < 3) throw UsageError("generate needs a path");
    const QString path = args[2];
    GeneratorOptions o;
    for (int i = 3; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == "--topics")
            o.topics = int(number(args, i));
        else if (a == "--documents")
            o.documents = int(number(args, i));
        else if (a == "--links")
            o.links = number(args, i);
        else if (a == "--body-kb")
            o.bodyKb = int(number(args, i));
        else if (a == "--seed")
            o.seed = quint64(number(args, i));
        else
            throw UsageError("unknown option " + a);
    }
    // Plain text plus RTF (Chinese escapes run about 2.5 times the UTF-8 size),
    // plus some room for pages and indexes.
    const double needed =
        double(o.documents) * o.bodyKb * 1024 * 3.8 + 256.0 * o.links + (64 << 20);
    // Free space is asked of the folder, because the file itself may not exist yet.
    const QString dir = QFileInfo(path).absolutePath();
    const QStorageInfo disk(dir);
    // Worked estimate: 10,000 documents of 8 KB and 100,000 links need 311,296,000 + 25,600,000 +
    // 67,108,864 = 404,004,864 bytes, shown as 0.4 GB. If the disk cannot be queried, the check is
    // skipped.
    if (disk.isValid() && double(disk.bytesAvailable()) < needed) {
        out << "scrivara-bench: about " << QString::number(needed / double(1 << 30), 'f', 1)
            << " GB are needed but only "
            << QString::number(disk.bytesAvailable() / double(1 << 30), 'f', 1)
            << " GB are free in " << dir << "; use a smaller --body-kb.\n";
        return 1;
    }
    const GeneratorReport r = generateLibrary(path, o);
    printGenerated(out, path, o, r);
    // Exits 0 only when the new file passes the check.
    return verify(out, path) ? 0 : 1;
}

// --rebuilds is clamped to at least 1, so "--rebuilds 0" runs one rebuild. The exit status is
// whatever measureLibrary returns.
int measure(const QStringList& args, QTextStream& out) {
    if (args.size() < 3) throw UsageError("measure needs a path");
    MeasureOptions o;
    for (int i = 3; i < args.size(); ++i) {
        if (args[i] == "--rebuilds")
            o.rebuilds = int(std::max<qint64>(1, number(args, i)));
        else if (args[i] == "--drop-cache")
            o.dropCache = true;
        else
            throw UsageError("unknown option " + args[i]);
    }
    return measureLibrary(args[2], o, out);
}

// --scans is clamped to zero or more. The three flags switch off the save timings or the
// verification, or limit the run to saves.
int search(const QStringList& args, QTextStream& out) {
    if (args.size() < 3) throw UsageError("search needs a path");
    SearchMeasureOptions o;
    for (int i = 3; i < args.size(); ++i) {
        if (args[i] == "--scans")
            o.scans = int(std::max<qint64>(0, number(args, i)));
        else if (args[i] == "--no-saves")
            o.measureSaves = false;
        else if (args[i] == "--no-verify")
            o.verify = false;
        else if (args[i] == "--saves-only")
            o.savesOnly = true;
        else
            throw UsageError("unknown option " + args[i]);
    }
    return measureSearch(args[2], o, out);
}

// Runs the whole pipeline on a small fixed library inside a temporary folder that QTemporaryDir
// removes on exit. A failed check does not stop the timings, and the result is 0 only when the
// check, the measurement and the search all succeed.
int smoke(QTextStream& out) {
    QTemporaryDir dir;
    if (!dir.isValid()) {
        out << "scrivara-bench: cannot make a temporary folder\n";
        return 1;
    }
    const QString path = dir.filePath("vorn.dat");
    GeneratorOptions o;
    o.topics = 200;
    o.documents = 500;
    o.links = 2000;
    o.bodyKb = 2;
    o.seed = 7;
    const GeneratorReport r = generateLibrary(path, o);
    printGenerated(out, path, o, r);
    const bool sound = verify(out, path);
    MeasureOptions m;
    m.rebuilds = 2;
    const int measured = measureLibrary(path, m, out);
    SearchMeasureOptions so;
    so.scans = 1;
    so.repeats = 1;
    so.bigDocumentKb = 256;
    const int searched = measureSearch(path, so, out);
    return sound && measured == 0 && searched == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    const QStringList args = app.arguments();
    try {
        if (args.size() >= 2 && args[1] == "--smoke") return smoke(out);
        if (args.size() >= 2 && args[1] == "generate") return generate(args, out);
        if (args.size() >= 2 && args[1] == "measure") return measure(args, out);
        if (args.size() >= 2 && args[1] == "search") return search(args, out);
        // Reached with no command at all or with an unrecognised one.
        throw UsageError(args.size() >= 2 ? "unknown command " + args[1] : QString("no command"));
    } catch (const UsageError& e) {
        QTextStream(stderr) << "scrivara-bench: " << e.message << "\n" << kUsage;
        return 2;
    } catch (const StoreError& e) {
        // The figures already written go out before the error on stderr, so they come first on a
        // shared terminal.
        out.flush();
        QTextStream(stderr) << "scrivara-bench: " << e.message() << "\n";
        return 1;
    } catch (const std::exception& e) {
        out.flush();
        QTextStream(stderr) << "scrivara-bench: " << e.what() << "\n";
        return 1;
    }
}
