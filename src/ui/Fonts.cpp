/*
 * Names the shared family and builds pixel-sized fonts from it, and at start maps that family and
 * SimSun onto whichever listed CJK fonts the system has installed.
 */
#include "ui/Fonts.h"

#include <QFontDatabase>
#include <QStringList>

namespace fonts {

QString songtiFamily() {
    return QStringLiteral("宋体");
}

QFont songti(int pixels) {
    QFont font(songtiFamily());
    font.setPixelSize(pixels);
    return font;
}

void installSubstitutes() {
    const QStringList families = QFontDatabase::families();
    QStringList cjk;
    // Candidates keep this order, so the first installed one is the first substitute Qt tries.
    for (const char* candidate : {"Noto Serif CJK SC", "Noto Sans CJK SC", "WenQuanYi Zen Hei",
                                  "AR PL UMing CN", "Droid Sans Fallback"})
        if (families.contains(QString::fromLatin1(candidate)))
            cjk << QString::fromLatin1(candidate);
    // With none installed, no substitution is registered.
    if (cjk.isEmpty()) return;
    for (const QString& name : {songtiFamily(), QStringLiteral("SimSun")})
        QFont::insertSubstitutions(name, cjk);
}

} // namespace fonts
