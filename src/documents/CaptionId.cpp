/*
 * Builds a caption from the id, zero-padded to two digits, followed by the title in 《》; for
 * example, 7 and "x" give "07《x》". idOf reads the id back, or returns -1.
 */
#include "documents/CaptionId.h"

namespace caption_id {

QString captionFor(qint64 id, const QString& title) {
    return QStringLiteral("%1").arg(id, 2, 10, QLatin1Char('0')) + QStringLiteral("《") + title +
           QStringLiteral("》");
}

qint64 idOf(const QString& caption) {
    const int bracket = caption.indexOf(QStringLiteral("《"));
    const QString digits = bracket < 0 ? caption : caption.left(bracket);
    bool ok = false;
    const qint64 id = digits.trimmed().toLongLong(&ok);
    return ok ? id : -1;
}

} // namespace caption_id
