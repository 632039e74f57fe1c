/*
 * Runs the export and import-files commands. split turns the words into positional arguments and
 * --name value options, topicOf checks a topic id, and each command fills in the call to
 * exporting::exportLibrary or exporting::importFiles. The summary goes to out, progress and faults
 * to err. Wrong use returns 2 before any library is opened, a ToolError returns 1 and success
 * returns 0.
 */
#include "tools/ExportCommand.h"

#include "tools/Export.h"
#include "tools/ImportFiles.h"

#include <QHash>
#include <QTextStream>
#include <optional>

namespace {

// Splits "A B --name value ..." into the positional words and the options.
struct Words {
    QStringList positional;
    QHash<QString, QString> options;
    bool ok = true;
};

// Stops at the first unknown option, an option with no word after it, or one given twice, leaving
// ok false. The word after an option is taken as its value even if it starts with --. Example: lib
// out --topic 7 gives positional lib and out and topic 7.
Words split(const QStringList& args, const QStringList& known) {
    Words w;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i].startsWith(QLatin1String("--"))) {
            const QString name = args[i].mid(2);
            if (!known.contains(name) || i + 1 >= args.size() || w.options.contains(name)) {
                w.ok = false;
                return w;
            }
            w.options.insert(name, args[++i]);
        } else {
            w.positional << args[i];
        }
    }
    return w;
}

std::optional<qint64> topicOf(const Words& w, QTextStream& err) {
    bool ok = false;
    const qint64 id = w.options.value("topic").toLongLong(&ok);
    // toLongLong fails on empty or non-numeric text, so --topic x and --topic 0 both end here, and
    // the caller returns 2.
    if (!ok || id <= 0) {
        err << "The topic must be given as a topic id (a whole number above 0).\n";
        return std::nullopt;
    }
    return id;
}

} // namespace

int runExport(const QStringList& args, QTextStream& out, QTextStream& err) {
    const Words w = split(args, {"topic", "format"});
    // A bad option word gives status 2 with no message; only the topic and format checks explain
    // themselves.
    if (!w.ok || w.positional.size() != 2) return 2;
    exporting::ExportOptions options;
    options.library = w.positional[0];
    options.directory = w.positional[1];
    if (w.options.contains("topic")) {
        options.topic = topicOf(w, err);
        if (!options.topic) return 2;
    }
    if (w.options.contains("format")) {
        const auto format = exporting::formatFromName(w.options.value("format"));
        if (!format) {
            err << "Unknown format \"" << w.options.value("format")
                << "\"; use rtf, html, txt or md.\n";
            return 2;
        }
        options.format = *format;
    }
    // Starting at -1 still gives 0 after division by 10, so no line is printed below 10% unless
    // the export finishes. After that a line appears each time the tens digit changes. Example:
    // with 250 files, file 25 gives 10% and a line, and file 26 gives 10% and none.
    int lastPercent = -1;
    auto progress = [&](int done, int total) {
        // With no files the total is 0, percent is taken as 100 and done equals total, so one line
        // is still printed.
        const int percent = total > 0 ? done * 100 / total : 100;
        if (percent / 10 != lastPercent / 10 || done == total) {
            err << "export: " << done << " of " << total << " files (" << percent << "%)\n";
            err.flush();
        }
        lastPercent = percent;
    };
    try {
        const exporting::ExportSummary s = exporting::exportLibrary(options, progress);
        for (const QString& warning : s.warnings)
            err << "export: " << warning << "\n";
        out << "Exported " << s.documents << " documents as " << s.files << " files in " << s.topics
            << " topic folders, with " << s.attachments << " attachments and covers, to "
            << options.directory << "\n"
            << "Open " << options.directory << "/index.html in a browser.\n";
    } catch (const exporting::ToolError& e) {
        err << "export: " << e.message() << "\nNothing was written.\n";
        return 1;
    }
    return 0;
}

int runImportFiles(const QStringList& args, QTextStream& out, QTextStream& err) {
    const Words w = split(args, {"topic"});
    if (!w.ok || w.positional.size() != 2 || !w.options.contains("topic")) return 2;
    const std::optional<qint64> topic = topicOf(w, err);
    if (!topic) return 2;
    try {
        const exporting::ImportFilesSummary s =
            exporting::importFiles(w.positional[0], w.positional[1], *topic);
        for (const exporting::ImportedFile& f : s.added)
            out << "Added document " << f.documentId << " \"" << f.title << "\" from " << f.file
                << "\n";
        for (const QString& f : s.skipped)
            out << "Skipped " << f << " (not .rtf, .txt, .html or .md)\n";
        out << s.added.size() << " documents added under topic " << *topic << ", "
            << s.skipped.size() << " files skipped.\n";
    } catch (const exporting::ToolError& e) {
        err << "import-files: " << e.message() << "\nNothing was added.\n";
        return 1;
    }
    return 0;
}
