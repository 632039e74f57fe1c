// libFuzzer target for the WMF and EMF reader: any bytes, played as either
// kind of metafile, must render or be refused without a fault.
#include "FuzzApplication.h"
#include "pictures/MetafileReader.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzApplication();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    pictures::looksLikeWmf(bytes);
    pictures::looksLikeEmf(bytes);
    // A small canvas keeps each run fast; the records are played all the same.
    QString error;
    pictures::renderWmf(bytes, &error, 128);
    pictures::renderEmf(bytes, &error, 128);
    return 0;
}
