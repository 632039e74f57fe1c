// libFuzzer target for the RTF reader: every input must load without crashing,
// and what was loaded must survive a write and a second read.
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

namespace {

QGuiApplication* application() {
    static int argc = 1;
    static char name[] = "rtf_reader_fuzz";
    static char* argv[] = {name, nullptr};
    static QGuiApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QGuiApplication(argc, argv);
    }();
    return app;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    application();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QTextDocument doc;
    richtext::readRtf(bytes, &doc);
    const QString text = doc.toPlainText();

    QTextDocument again;
    richtext::readRtf(richtext::writeRtf(doc), &again);
    if (again.toPlainText() != text)
        std::abort(); // the writer lost or changed text the reader produced
    return 0;
}
