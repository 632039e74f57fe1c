#include "documents/DocumentCommands.h"

#include "app/MainForm.h"
#include "documents/CaptionId.h"
#include "documents/DocumentCommand.h"
#include "documents/MDIChild.h"
#include "documents/ProgramDirectory.h"
#include "links/LinkCommands.h"
#include "pictures/PictureLoader.h"
#include "richtext/RtfReader.h"
#include "richtext/RtfWriter.h"
#include "store/MastData.h"
#include "ui/CommandRunner.h"
#include "ui/Dialogs.h"

#include <QCoreApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QPlainTextEdit>
#include <QScopeGuard>
#include <QTextEdit>
#include <QToolButton>

DocumentCommands::DocumentCommands(TMainForm* form, TMastData* data)
    : QObject(form), m_form(form), m_data(data) {}

TMDIChild* DocumentCommands::activeDocumentWindow() const {
    return qobject_cast<TMDIChild*>(m_form->mdiArea()->activeSubWindow());
}

TMDIChild* DocumentCommands::windowOf(qint64 documentId) const {
    for (QMdiSubWindow* w : m_form->mdiArea()->subWindowList())
        if (auto* child = qobject_cast<TMDIChild*>(w); child && child->captionId() == documentId)
            return child;
    return nullptr;
}

void DocumentCommands::BitBtn3Click() {
    const qint64 id = m_data->ADOTmain->asInteger("id");
    auto finish = [this](TMDIChild* window) {
        m_form->setEditMode();
        QTextCursor cursor = window->RichEdit1->textCursor();
        cursor.setPosition(
            qBound(0, m_form->pendingCaret, window->RichEdit1->document()->characterCount() - 1));
        window->RichEdit1->setTextCursor(cursor);
        window->RichEdit1->ensureCursorVisible();
        window->RichEdit1->setFocus();
        m_form->pendingCaret = 0;
    };

    if (TMDIChild* open = windowOf(id)) {
        // Already open: brought forward as it is, unsaved edits and all.
        if (open->isMinimized()) open->showNormal();
        m_form->mdiArea()->setActiveSubWindow(open);
        finish(open);
        return;
    }

    // The row is read again from the file: another program may have changed
    // it since the list was read.
    BusyCursor busy;
    const std::optional<StoredDocument> document = DocumentCommand(m_data).read(id);
    if (!document) {
        m_form->pendingCaret = 0;
        Dialogs::current().message(m_form, QCoreApplication::applicationName(),
                                   tr("该文件已不存在（可能已被删除），无法打开。"),
                                   QMessageBox::Warning);
        return;
    }
    const DocumentFields& fields = document->fields;
    auto* window = new TMDIChild(m_data);
    m_form->mdiArea()->addSubWindow(window);
    window->setWindowTitle(caption_id::captionFor(id, fields.name));
    window->saveHandler = [this](TMDIChild* w) {
        if (!save(w)) throw CommandAbandoned(); // the save has shown why
    };
    // A long body is read before the window shows: an editor on screen would
    // lay out every paragraph as it arrives, and only the first page is
    // needed to show the window.
    if (document->richText) richtext::readRtf(*document->richText, window->RichEdit1->document());
    // The reading left the editor's caret at the end; showing it there would
    // lay out the whole body at once. The caret goes where it belongs below.
    window->RichEdit1->setTextCursor(QTextCursor(window->RichEdit1->document()));
    window->show();
    const auto always = qScopeGuard([&] { finish(window); });

    window->Edit1->setText(fields.name);
    window->Edit3->setPlainText(fields.othersource);
    window->Edit5->setText(fields.othersourceb);
    window->stored = fields;
    const QString& cover = fields.othersourceb;
    if (!cover.isEmpty() && !window->loadCover(cover)) {
        // A file that is not there (or not inside the program folder) is no
        // matter of its format.
        const QString why =
            program_directory::storedFile(cover)
                ? pictures::unsupportedMessage()
                : tr("封面图像文件 %1 不存在（或不在程序所在文件夹内）。").arg(cover);
        Dialogs::current().message(m_form, QCoreApplication::applicationName(), why,
                                   QMessageBox::Warning);
        return;
    }
    window->SpeedButton2->setEnabled(!fields.othersource.isEmpty());
    window->clearModified();
}

void DocumentCommands::newDocument() {
    if (m_form->isBrowseMode()) m_form->setEditMode();
    DocumentCommand(m_data).create(tr("未命名"));
    BitBtn3Click();
}

void DocumentCommands::saveActive() {
    if (TMDIChild* window = activeDocumentWindow()) save(window);
}

bool DocumentCommands::save(TMDIChild* window) {
    m_form->curDocWindow = window;
    if (!window) return false;
    const qint64 id = window->captionId();
    m_form->curDocId = int(id);
    DocumentCommand command(m_data);
    bool ok = runCommand(m_form, [&] {
        if (!tellingRefusal<DocumentRefused>(m_form, [&] { return command.isClassified(id); }) &&
            Dialogs::current().question(
                m_form, tr("选择"), tr("该文件尚未归类，是否要选择归类 ? \n选『是』，进行选择。"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            m_form->links()->linkWindow(window);
    });
    if (!ok) return false;

    QTextDocument* body = window->RichEdit1->document();
    // The plain text keeps exactly what the RTF keeps, control characters
    // dropped from both alike. The rich text goes straight from the editor
    // to the row, never through the clipboard.
    const DocumentEdit edit{
        {window->Edit1->text(), richtext::storedPlainText(*body), window->Edit3->toPlainText(),
         window->Edit5->text()},
        window->stored,
        body->isModified(),
        [body] { return richtext::writeRtf(*body); },
    };
    ok = runCommand(m_form, [&] {
        // A long body takes a moment to write out as RTF and plain text.
        BusyCursor busy;
        tellingRefusal<DocumentRefused>(m_form, [&] { return command.save(id, edit); });
    });
    if (!ok) return false;
    window->stored = edit.now;
    QTextCursor cursor = window->RichEdit1->textCursor();
    cursor.setPosition(0);
    window->RichEdit1->setTextCursor(cursor);
    window->clearModified();
    return true;
}

void DocumentCommands::deleteActive() {
    TMDIChild* window = activeDocumentWindow();
    m_form->curDocWindow = window;
    if (!window) return;
    const qint64 id = window->captionId();
    m_form->curDocId = int(id);
    DocumentCommand command(m_data);
    const std::optional<DocumentFields> fields = command.fields(id);
    if (!fields) refuseCommand(m_form, DocumentCommand::goneMessage());
    const QString question = tr("确定删除 ") + fields->name + tr(" 文件吗？");
    if (Dialogs::current().question(m_form, m_form->windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
        QMessageBox::Yes)
        return;
    tellingRefusal<DocumentRefused>(m_form, [&] { command.remove(id); });
    window->discardOnClose = true;
    window->close();
}
