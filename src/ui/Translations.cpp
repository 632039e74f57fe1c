/*
 * Sets Simplified Chinese as the default locale, then loads Qt's qtbase catalogue from Qt's
 * translations directory and installs it.
 */
#include "ui/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

bool installChineseTranslations() {
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // The default locale stays Chinese even when the load below fails.
    QLocale::setDefault(chinese);
    auto* qt = new QTranslator(QCoreApplication::instance());
    if (!qt->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                  QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    QCoreApplication::installTranslator(qt);
    return true;
}
