/*
 * Runs richtext::convertFile once; a failure is written to `err` with a "convert: " prefix and
 * gives exit status 1.
 */
#include "tools/ConvertCommand.h"

#include "richtext/Convert.h"

#include <QString>
#include <QTextStream>

int runConvert(const QString& in, const QString& out, QTextStream& err) {
    QString error;
    if (!richtext::convertFile(in, out, &error)) {
        err << "convert: " << error << Qt::endl;
        return 1;
    }
    return 0;
}
