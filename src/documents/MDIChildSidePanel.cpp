#include "documents/MDIChild.h"

#include "documents/ProgramDirectory.h"
#include "pictures/PictureLoader.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QToolButton>
#include <QUrl>

namespace {

// The first entry of a filter list such as "Pictures (*.jpg);;JPEG (*.jpg)".
QString firstFilter(const QString& filters) {
    return filters.section(QStringLiteral(";;"), 0, 0);
}

} // namespace

QString TMDIChild::chooseFile() {
    if (m_dialogDirectory.isEmpty()) m_dialogDirectory = program_directory::path();
    const QString chosen = Dialogs::current().openFile(this, tr("打开"), m_dialogDirectory,
                                                       m_filter, &m_selectedFilter);
    if (!chosen.isEmpty()) m_dialogDirectory = QFileInfo(chosen).absolutePath();
    return chosen;
}

std::optional<QString> TMDIChild::relativeOrRefuse(const QString& chosen) {
    // A file counts as inside the program directory only when its real path
    // lies below it; a folder elsewhere whose name merely contains the
    // directory's text, or a link that leads out of it, is refused.
    std::optional<QString> relative = program_directory::relativePath(chosen);
    if (!relative)
        Dialogs::current().message(
            this, QCoreApplication::applicationName(),
            tr("注意：所选的文件只允许在当前程序目录中，请重新选择。此次操作被退回。"));
    return relative;
}

bool TMDIChild::storePath(DocumentPath which, const QString& relativePath) {
    // Stored at once, in the window's own row only: the save writes only what
    // changed since, and another program's change of the row is not lost.
    const bool ok = runCommand(this, [&] {
        tellingRefusal<DocumentRefused>(
            this, [&] { DocumentCommand(m_data).setPath(captionId(), which, relativePath); });
    });
    if (ok && stored)
        (which == DocumentPath::Attachment ? stored->othersource : stored->othersourceb) =
            relativePath;
    return ok;
}

void TMDIChild::SpeedButton1Click() {
    // Set before the dialog: opening it counts as a change even when cancelled.
    RichEdit1->document()->setModified(true);
    const QString chosen = chooseFile();
    if (chosen.isEmpty()) return;
    const std::optional<QString> relative = relativeOrRefuse(chosen);
    if (!relative) return;
    if (Edit1->text() == tr("未命名")) Edit1->setText(QFileInfo(chosen).fileName());
    if (!storePath(DocumentPath::Attachment, *relative)) return;
    Edit3->setPlainText(*relative);
    Edit1->setModified(true);
    SpeedButton2->setEnabled(true);
}

void TMDIChild::SpeedButton2Click() {
    QString attachment;
    // Read again from the file: another program may have changed it.
    runCommand(this, [&] {
        if (const std::optional<DocumentFields> f = DocumentCommand(m_data).fields(captionId()))
            attachment = f->othersource;
    });
    if (attachment.isEmpty()) return;
    // A stored path is checked as a chosen one is: nothing outside the
    // program directory is handed to the desktop.
    const std::optional<QString> file = program_directory::storedFile(attachment);
    if (!file) {
        Dialogs::current().message(
            this, QCoreApplication::applicationName(),
            tr("附件“%1”不在程序目录中或不是一个文件，不予打开。").arg(attachment),
            QMessageBox::Warning);
        return;
    }
    // Whether the desktop found a program for it is not reported back.
    QDesktopServices::openUrl(QUrl::fromLocalFile(*file));
}

void TMDIChild::SpeedButton4Click() {
    RichEdit1->document()->setModified(true);
    // The picture filter stays on the window's dialog, for the attach
    // command too.
    m_filter = pictures::coverFileFilter();
    if (!m_filter.split(QStringLiteral(";;")).contains(m_selectedFilter))
        m_selectedFilter = firstFilter(m_filter);
    const QString chosen = chooseFile();
    if (chosen.isEmpty()) return;
    const std::optional<QString> relative = relativeOrRefuse(chosen);
    if (!relative) return;
    if (!storePath(DocumentPath::Cover, *relative)) return;
    Edit5->setText(*relative);
    Edit1->setModified(true);
    if (!relative->isEmpty() && !loadCover(*relative))
        Dialogs::current().message(this, QCoreApplication::applicationName(),
                                   pictures::unsupportedMessage());
}

void TMDIChild::SpeedButton5Click() {
    RichEdit1->document()->setModified(true);
    // Only the cover-path box is emptied; the save writes it to the row, and
    // the row keeps its cover if the user does not save.
    Edit5->clear();
}
