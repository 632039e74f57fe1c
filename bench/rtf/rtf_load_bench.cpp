// Load speed of a large document body: generates about 5 MB of RTF in the
// shape rich-edit controls write (GBK escapes, runs of formatting, bullets),
// then times reading it into a QTextDocument and showing it in a QTextEdit.
//   scrivara-rtf-bench [MEGABYTES]   (default 5)
//   scrivara-rtf-bench --runs        one paragraph of 20,000 to 100,000 bold switches
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include "BodyGenerator.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdio>

namespace {

// One paragraph of `runs` runs that switch bold on and off, about 10 bytes
// each: the shape that made the reader's time grow with the square of the
// runs in a paragraph.
QByteArray switchingBody(int runs) {
    QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\pard\\f0\\fs20 ";
    for (int i = 0; i < runs; ++i)
        rtf += i % 2 == 0 ? "\\b abcdef " : "\\b0 ghijk ";
    rtf += "\\par}";
    return rtf;
}

// Reads a body into the document of a shown editor, as a document window
// does, and returns the milliseconds taken.
qint64 loadIntoEditor(const QByteArray& body) {
    QTextEdit edit;
    edit.resize(900, 700);
    edit.show();
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    richtext::readRtf(body, edit.document());
    QApplication::processEvents();
    return timer.elapsed();
}

void switchingRuns() {
    for (const int runs : {20000, 40000, 100000}) {
        const QByteArray body = switchingBody(runs);
        QElapsedTimer timer;
        timer.start();
        QTextDocument doc;
        richtext::readRtf(body, &doc);
        const qint64 bare = timer.elapsed();
        std::printf("one paragraph, %d bold switches (%.2f MB): readRtf %lld ms, into a shown "
                    "editor %lld ms\n",
                    runs, body.size() / (1024.0 * 1024.0), static_cast<long long>(bare),
                    static_cast<long long>(loadIntoEditor(body)));
    }
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--runs") {
        switchingRuns();
        return 0;
    }
    const double megabytes = argc > 1 ? QByteArray(argv[1]).toDouble() : 5.0;
    const QByteArray body = bench_body::generate(static_cast<qsizetype>(megabytes * 1024 * 1024));

    QElapsedTimer timer;
    timer.start();
    auto* doc = new QTextDocument;
    richtext::readRtf(body, doc);
    const qint64 readMs = timer.elapsed();

    timer.restart();
    QTextEdit edit;
    edit.resize(900, 700);
    edit.setDocument(doc);
    doc->setParent(&edit);
    edit.show();
    QApplication::processEvents();
    const qint64 showMs = timer.elapsed();

    timer.restart();
    const QString text = richtext::plainTextOf(body);
    const qint64 plainMs = timer.elapsed();

    timer.restart();
    const QByteArray written = richtext::writeRtf(*doc);
    const qint64 writeMs = timer.elapsed();

    std::printf("body: %.2f MB RTF, %lld characters, %d paragraphs\n",
                body.size() / (1024.0 * 1024.0), static_cast<long long>(text.size()),
                doc->blockCount());
    std::printf("readRtf into QTextDocument: %lld ms\n", static_cast<long long>(readMs));
    std::printf("setDocument on QTextEdit and show: %lld ms\n", static_cast<long long>(showMs));
    std::printf("plainTextOf: %lld ms\n", static_cast<long long>(plainMs));
    std::printf("writeRtf: %lld ms (%.2f MB)\n", static_cast<long long>(writeMs),
                written.size() / (1024.0 * 1024.0));
    return 0;
}
