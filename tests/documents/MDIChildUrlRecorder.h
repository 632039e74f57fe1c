#pragma once

// Stands in for the desktop's "open with the associated program": records
// every URL the program asks the desktop to open.

#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QUrl>

class MDIChildUrlRecorder : public QObject {
    Q_OBJECT
public:
    MDIChildUrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    ~MDIChildUrlRecorder() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};
