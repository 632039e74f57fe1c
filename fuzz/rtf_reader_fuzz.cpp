// libFuzzer target for the RTF reader: every input must load without crashing,
// and what was loaded must survive a write and a second read.
#include "FuzzApplication.h"
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"

#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzApplication();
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
