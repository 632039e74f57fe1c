#include "documents/DocumentCommands.h"

#include "app/MainForm.h"
#include "documents/CaptionId.h"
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
    Dataset* main = m_data->ADOTmain;
    const qint64 id = main->asInteger("id");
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

    auto* window = new TMDIChild;
    m_form->mdiArea()->addSubWindow(window);
    window->setWindowTitle(caption_id::captionFor(id, main->asString("name")));
    window->saveHandler = [this](TMDIChild* w) {
        if (!save(w)) throw CommandAbandoned(); // the save has shown why
    };
    // A long body is read before the window shows: an editor on screen would
    // lay out every paragraph as it arrives, and only the first page is
    // needed to show the window.
    BusyCursor busy;
    if (m_data->ADOTfile->currentPosition() >= 0)
        richtext::readRtf(m_data->ADOTfile->asBytes("richtext"), window->RichEdit1->document());
    // The reading left the editor's caret at the end; showing it there would
    // lay out the whole body at once. The caret goes where it belongs below.
    window->RichEdit1->setTextCursor(QTextCursor(window->RichEdit1->document()));
    window->show();
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } always{[&] { finish(window); }};

    window->Edit1->setText(main->asString("name"));
    window->Edit3->setPlainText(main->asString("othersource"));
    const QString cover = main->asString("othersourceb");
    window->Edit5->setText(cover);
    window->stored = TMDIChild::StoredFields{main->asString("name"), main->asString("text"),
                                             main->asString("othersource"), cover};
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
    window->SpeedButton2->setEnabled(!main->asString("othersource").isEmpty());
    window->clearModified();
}

void DocumentCommands::newDocument() {
    if (m_form->isBrowseMode()) m_form->setEditMode();
    Dataset* main = m_data->ADOTmain;
    Connection::Transaction transaction(m_data->connection());
    main->append();
    main->setValue("name", tr("未命名"));
    main->post();
    transaction.commit();
    BitBtn3Click();
}

void DocumentCommands::saveActive() {
    if (TMDIChild* window = activeDocumentWindow()) save(window);
}

QString DocumentCommands::goneMessage() {
    return tr("该文件已不在资料库中（可能已被另一个程序删除）。此次操作未执行；"
              "窗口中的内容仍保留，可复制到新文件中。");
}

void DocumentCommands::refuse(const QString& text) {
    Dialogs::current().message(m_form, QCoreApplication::applicationName(), text,
                               QMessageBox::Warning);
    throw CommandAbandoned();
}

bool DocumentCommands::save(TMDIChild* window) {
    m_form->curDocWindow = window;
    if (!window) return false;
    m_form->curDocId = int(window->captionId());
    TMastData& d = *m_data;
    bool ok = runCommand(m_form, [&] {
        if (!d.ADOTmain->locate("id", {m_form->curDocId})) refuse(goneMessage());
        if (d.ADOTgl2->recordCount() == 0 &&
            Dialogs::current().question(
                m_form, tr("选择"), tr("该文件尚未归类，是否要选择归类 ? \n选『是』，进行选择。"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            m_form->links()->linkWindow(window);
            if (!d.ADOTmain->locate("id", {m_form->curDocId})) refuse(goneMessage());
        }
    });
    if (!ok) return false;

    // The plain text keeps exactly what the RTF keeps, control characters
    // dropped from both alike.
    const TMDIChild::StoredFields now{window->Edit1->text(),
                                      richtext::storedPlainText(*window->RichEdit1->document()),
                                      window->Edit3->toPlainText(), window->Edit5->text()};
    // The document's two rows land together or not at all; the rich text
    // goes straight from the editor to the row, never through the clipboard.
    // Under the write lock the row is read again: only the columns the user
    // changed are written, and a column another program changed meanwhile is
    // not written over.
    ok = runCommand(m_form, [&] {
        // A long body takes a moment to write out as RTF and plain text.
        BusyCursor busy;
        Connection::Transaction transaction(d.connection());
        if (!d.ADOTmain->locate("id", {m_form->curDocId}) || !d.ADOTmain->refreshRow())
            refuse(goneMessage());
        const TMDIChild::StoredFields file{
            d.ADOTmain->asString("name"), d.ADOTmain->asString("text"),
            d.ADOTmain->asString("othersource"), d.ADOTmain->asString("othersourceb")};
        const bool bodyEdited = window->RichEdit1->document()->isModified();
        struct Column {
            const char* name;
            QString TMDIChild::StoredFields::*field;
            bool changedByUser;
        };
        const std::optional<TMDIChild::StoredFields>& base = window->stored;
        auto userChanged = [&](QString TMDIChild::StoredFields::*f) {
            return !base || now.*f != (*base).*f;
        };
        const Column columns[] = {
            {"name", &TMDIChild::StoredFields::name, userChanged(&TMDIChild::StoredFields::name)},
            {"text", &TMDIChild::StoredFields::text,
             bodyEdited || userChanged(&TMDIChild::StoredFields::text)},
            {"othersource", &TMDIChild::StoredFields::othersource,
             userChanged(&TMDIChild::StoredFields::othersource)},
            {"othersourceb", &TMDIChild::StoredFields::othersourceb,
             userChanged(&TMDIChild::StoredFields::othersourceb)},
        };
        if (base) {
            for (const Column& c : columns)
                if (c.changedByUser && file.*c.field != (*base).*c.field &&
                    file.*c.field != now.*c.field)
                    refuse(tr("该文件已被另一个程序修改过。为免覆盖对方的修改，此次保存未执行；"
                              "窗口中的内容仍保留。请关闭窗口（不保存）后重新打开该文件。"));
        }
        d.ADOTfile->refresh();
        const bool writeBody = columns[1].changedByUser || d.ADOTfile->recordCount() == 0;
        d.ADOTmain->edit();
        for (const Column& c : columns)
            if (c.changedByUser || (writeBody && c.field == &TMDIChild::StoredFields::text))
                d.ADOTmain->setValue(c.name, now.*c.field);
        if (writeBody) {
            d.ADOTfile->edit();
            d.ADOTfile->setValue("richtext", richtext::writeRtf(*window->RichEdit1->document()));
        }
        d.ADOTmain->post();
        transaction.commit();
    });
    if (!ok) return false;
    window->stored = now;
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
    const int id = int(window->captionId());
    m_form->curDocId = id;
    TMastData& d = *m_data;
    if (!d.ADOTmain->locate("id", {id})) refuse(goneMessage());
    const QString question = tr("确定删除 ") + d.ADOTmain->asString("name") + tr(" 文件吗？");
    if (Dialogs::current().question(m_form, m_form->windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
        QMessageBox::Yes)
        return;
    // The links, the rich text and the document go together or not at all.
    {
        Connection::Transaction transaction(d.connection());
        if (!d.ADOTmain->locate("id", {id}) || !d.ADOTmain->refreshRow()) refuse(goneMessage());
        d.ADOQgldelete->sql().clear();
        d.ADOQgldelete->sql() << QStringLiteral("delete from gl where fileid=") +
                                     QString::number(id);
        d.ADOQgldelete->execSql();
        d.ADOTfile->refresh();
        if (d.ADOTfile->currentPosition() >= 0 && d.ADOTfile->asInteger("fileid") == id)
            d.ADOTfile->remove();
        d.ADOTmain->remove();
        transaction.commit();
    }
    window->discardOnClose = true;
    window->close();
}
