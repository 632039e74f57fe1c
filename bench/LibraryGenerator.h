#pragma once

#include <QString>
#include <QtGlobal>

// Builds a large library for the benchmarks: topics over four levels, documents
// with Chinese and Latin bodies (plain text and RTF) and links with their full
// topic paths. The file is a throwaway: it is written with the journal off.
struct GeneratorOptions {
    int topics = 1000;
    int documents = 5000;
    qint64 links = 20000;
    int bodyKb = 20; // size of each plain-text body, in KiB of UTF-8
    quint64 seed = 1;
};

struct GeneratorReport {
    int topicsPerLevel[4] = {0, 0, 0, 0};
    qint64 textBytes = 0; // plain-text bodies, UTF-8
    qint64 rtfBytes = 0;  // rich-text bodies
    double seconds = 0;
};

// Creates `path` (which must not exist) and fills it. Throws StoreError on an
// engine failure and std::invalid_argument on impossible counts.
GeneratorReport generateLibrary(const QString& path, const GeneratorOptions& options);

// Convenience form with the default body size.
inline GeneratorReport generateLibrary(const QString& path, int topics, int documents, qint64 links,
                                       quint64 seed) {
    GeneratorOptions o;
    o.topics = topics;
    o.documents = documents;
    o.links = links;
    o.seed = seed;
    return generateLibrary(path, o);
}

// Converts plain text to the simple RTF the generator stores: code page 936
// header, SimSun, non-ASCII as \uN? escapes, line breaks as \par.
QByteArray plainTextToRtfBody(const QString& text);
