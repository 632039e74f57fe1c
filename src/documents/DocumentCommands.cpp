#include "documents/DocumentCommands.h"

#include "app/MainForm.h"
#include "documents/CaptionId.h"
#include "documents/MDIChild.h"
#include "documents/PictureLoader.h"
#include "links/LinkCommands.h"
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
    window->show();
    struct Finally {
        std::function<void()> run;
        ~Finally() { run(); }
    } always{[&] { finish(window); }};

    if (m_data->ADOTfile->currentPosition() >= 0)
        richtext::readRtf(m_data->ADOTfile->asBytes("richtext"), window->RichEdit1->document());
    window->Edit1->setText(main->asString("name"));
    window->Edit3->setPlainText(main->asString("othersource"));
    const QString cover = main->asString("othersourceb");
    window->Edit5->setText(cover);
    if (!cover.isEmpty() && !window->loadCover(cover)) {
        Dialogs::current().message(m_form, QCoreApplication::applicationName(),
                                   pictures::unsupportedMessage(), QMessageBox::Warning);
        return;
    }
    window->SpeedButton2->setEnabled(!main->asString("othersource").isEmpty());
    window->clearModified();
}

void DocumentCommands::newDocument() {
    if (m_form->isBrowseMode()) m_form->setEditMode();
    Dataset* main = m_data->ADOTmain;
    main->append();
    main->setValue("name", tr("未命名"));
    main->post();
    BitBtn3Click();
}

void DocumentCommands::saveActive() {
    if (TMDIChild* window = activeDocumentWindow()) save(window);
}

bool DocumentCommands::save(TMDIChild* window) {
    m_form->curDocWindow = window;
    if (!window) return false;
    m_form->curDocId = int(window->captionId());
    TMastData& d = *m_data;
    bool ok = runCommand(m_form, [&] {
        d.ADOTmain->locate("id", {m_form->curDocId});
        if (d.ADOTgl2->recordCount() == 0 &&
            Dialogs::current().question(
                m_form, tr("选择"), tr("该文件尚未归类，是否要选择归类 ? \n选『是』，进行选择。"),
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes) {
            m_form->links()->linkWindow(window);
            d.ADOTmain->locate("id", {m_form->curDocId});
        }
    });
    if (!ok) return false;

    // The document's two rows land together or not at all; the rich text
    // goes straight from the editor to the row, never through the clipboard.
    ok = runCommand(m_form, [&] {
        Connection::Transaction transaction(d.connection());
        try {
            d.ADOTmain->edit();
            d.ADOTmain->setValue("text", richtext::storedPlainText(*window->RichEdit1->document()));
            d.ADOTmain->setValue("name", window->Edit1->text());
            d.ADOTmain->setValue("othersource", window->Edit3->toPlainText());
            d.ADOTmain->setValue("othersourceb", window->Edit5->text());
            d.ADOTfile->edit();
            d.ADOTfile->setValue("richtext", richtext::writeRtf(*window->RichEdit1->document()));
            d.ADOTmain->post();
            transaction.commit();
        } catch (...) {
            d.ADOTfile->cancel();
            d.ADOTmain->cancel();
            throw;
        }
    });
    if (!ok) {
        // Rows the datasets took in before the roll-back are read again.
        runCommand(m_form, [&] {
            d.ADOTmain->refresh();
            d.ADOTmain->locate("id", {m_form->curDocId});
        });
        return false;
    }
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
    d.ADOTmain->locate("id", {id});
    const QString question = tr("确定删除 ") + d.ADOTmain->asString("name") + tr(" 文件吗？");
    if (Dialogs::current().question(m_form, m_form->windowTitle(), question,
                                    QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel) !=
        QMessageBox::Yes)
        return;
    // The links, the rich text and the document go together or not at all.
    {
        Connection::Transaction transaction(d.connection());
        d.ADOQgldelete->sql().clear();
        d.ADOQgldelete->sql() << QStringLiteral("delete from gl where fileid=") +
                                     QString::number(id);
        d.ADOQgldelete->execSql();
        if (d.ADOTfile->currentPosition() >= 0 && d.ADOTfile->asInteger("fileid") == id)
            d.ADOTfile->remove();
        if (d.ADOTmain->currentPosition() >= 0 && d.ADOTmain->asInteger("id") == id)
            d.ADOTmain->remove();
        transaction.commit();
    }
    window->discardOnClose = true;
    window->close();
}
