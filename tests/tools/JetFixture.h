#pragma once

// The old program's Jet 4.0 test libraries and variants of them built by
// patching their bytes: a longer body moved into a chain of memo pages, a
// renamed table or column, a cut-off file.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <gtest/gtest.h>

namespace jet_test {

inline QString fixture(const QString& name) {
    return QStringLiteral(SCRIVARA_FIXTURES "/jet/") + name;
}

inline QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline QByteArray ucs2(const QString& s) {
    QByteArray out;
    for (QChar c : s) {
        out.append(char(c.unicode() & 0xff));
        out.append(char(c.unicode() >> 8));
    }
    return out;
}

// Replaces the only occurrence of `from` by `to` (same length); false when
// it does not occur exactly once.
inline bool patchOnce(QByteArray& file, const QByteArray& from, const QByteArray& to) {
    const qsizetype at = file.indexOf(from);
    if (at < 0 || file.indexOf(from, at + 1) >= 0 || from.size() != to.size()) return false;
    file.replace(at, to.size(), to);
    return true;
}

// small.mdb with the body (`text`) of document 1 replaced by `body`, stored
// as UCS-2 in a chain of memo pages appended to the file: the way Jet keeps
// bodies longer than one page. Document 1's body is a one-page memo in the
// fixture; its 12-byte memo header is found by its length and flag.
inline QByteArray withLongBody(const QString& body) {
    QByteArray file = readAll(fixture("small.mdb"));
    const QString original = QString::fromUtf8(
        "苏轼《水调歌头》：明月几时有？把酒问青天。\r\n不知天上宫阙，今夕是何年。");
    QByteArray oldHead(4, 0);
    qToLittleEndian<quint32>(quint32(original.size() * 2) | 0x40000000u, oldHead.data());
    const qsizetype at = file.indexOf(oldHead);
    if (at < 0 || file.indexOf(oldHead, at + 1) >= 0) return {};

    const QByteArray data = ucs2(body);
    const int pageSize = 4096, rowStart = 16, room = pageSize - rowStart - 4;
    const quint32 firstPage = quint32(file.size() / pageSize);
    const int pages = int((data.size() + room - 1) / room);
    for (int p = 0; p < pages; ++p) {
        const QByteArray piece = data.mid(qsizetype(p) * room, room);
        QByteArray page(pageSize, 0);
        page[0] = 1; // a data page
        page[1] = 1;
        const int offset = pageSize - 4 - int(piece.size());
        qToLittleEndian<quint16>(1, page.data() + 12);               // one row
        qToLittleEndian<quint16>(quint16(offset), page.data() + 14); // where it starts
        const quint32 next = p + 1 < pages ? (firstPage + p + 1) << 8 : 0;
        qToLittleEndian<quint32>(next, page.data() + offset);
        page.replace(offset + 4, piece.size(), piece);
        file.append(page);
    }
    QByteArray head(12, 0);
    qToLittleEndian<quint32>(quint32(data.size()), head.data()); // no flag: a page chain
    qToLittleEndian<quint32>(firstPage << 8, head.data() + 4);
    file.replace(at, 12, head);
    return file;
}

} // namespace jet_test
