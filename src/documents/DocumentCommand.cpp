#include "documents/DocumentCommand.h"

#include "store/MastData.h"
#include "store/Schema.h"
#include "store/StoreError.h"

#include <QCoreApplication>

namespace {

QString tr(const char* text) {
    return QCoreApplication::translate("DocumentCommand", text);
}

[[noreturn]] void refuse(const QString& message) {
    throw DocumentRefused{message};
}

// The window's columns in the order they are written.
struct Column {
    const char* name;
    QString DocumentFields::*field;
};
constexpr Column kColumns[] = {
    {"name", &DocumentFields::name},
    {"text", &DocumentFields::text},
    {"othersource", &DocumentFields::othersource},
    {"othersourceb", &DocumentFields::othersourceb},
};

} // namespace

QString DocumentCommand::goneMessage() {
    return tr("该文件已不在资料库中（可能已被另一个程序删除）。此次操作未执行；"
              "窗口中的内容仍保留，可复制到新文件中。");
}

QString DocumentCommand::changedElsewhereMessage() {
    return tr("该文件已被另一个程序修改过。为免覆盖对方的修改，此次保存未执行；"
              "窗口中的内容仍保留。请关闭窗口（不保存）后重新打开该文件。");
}

bool DocumentCommand::locate(qint64 id) {
    Dataset* main = m_data ? m_data->ADOTmain : nullptr;
    if (!main || !main->isActive()) return false;
    try {
        return main->locate(QStringLiteral("id"), {id});
    } catch (const StoreError&) {
        main->cancel();
        throw;
    }
}

bool DocumentCommand::stand(qint64 id) {
    Dataset* main = m_data->ADOTmain;
    return locate(id) && main->refreshRow() && main->asInteger("id") == id;
}

std::optional<DocumentFields> DocumentCommand::fields(qint64 id) {
    if (!stand(id)) return std::nullopt;
    Dataset* main = m_data->ADOTmain;
    return DocumentFields{main->asString("name"), main->asString("text"),
                          main->asString("othersource"), main->asString("othersourceb")};
}

std::optional<StoredDocument> DocumentCommand::read(qint64 id) {
    std::optional<DocumentFields> columns = fields(id);
    if (!columns) return std::nullopt;
    StoredDocument document{*columns, std::nullopt};
    Dataset* rich = m_data->ADOTfile;
    if (rich->isActive()) {
        rich->refresh();
        if (rich->currentPosition() >= 0) document.richText = rich->asBytes("richtext");
    }
    return document;
}

bool DocumentCommand::isClassified(qint64 id) {
    if (!stand(id)) refuse(goneMessage());
    Dataset* links = m_data->ADOTgl2;
    links->refresh();
    return links->recordCount() > 0;
}

qint64 DocumentCommand::create(const QString& title) {
    Dataset* main = m_data->ADOTmain;
    Connection::Transaction transaction(m_data->connection());
    main->append();
    main->setValue("name", title);
    main->post();
    transaction.commit();
    return main->asInteger("id");
}

DocumentSaved DocumentCommand::save(qint64 id, const DocumentEdit& edit) {
    TMastData& d = *m_data;
    // The document's two rows land together or not at all. Under the write
    // lock the row is read again: only the columns the window changed are
    // written, and a column another program changed meanwhile is not
    // written over.
    Connection::Transaction transaction(d.connection());
    if (!stand(id)) refuse(goneMessage());
    Dataset* main = d.ADOTmain;
    bool write[std::size(kColumns)];
    for (size_t i = 0; i < std::size(kColumns); ++i) {
        const auto field = kColumns[i].field;
        write[i] = !edit.base || edit.now.*field != (*edit.base).*field ||
                   (field == &DocumentFields::text && edit.bodyEdited);
        if (write[i] && edit.base) {
            const QString stored = main->asString(kColumns[i].name);
            if (stored != (*edit.base).*field && stored != edit.now.*field)
                refuse(changedElsewhereMessage());
        }
    }
    Dataset* rich = d.ADOTfile;
    rich->refresh();
    // A document without rich text gets it with the first save; its plain
    // text goes with it, so that the two never disagree.
    const bool writeBody = write[1] || rich->recordCount() == 0;
    write[1] = writeBody;

    DocumentSaved saved;
    main->edit();
    for (size_t i = 0; i < std::size(kColumns); ++i)
        if (write[i]) {
            main->setValue(kColumns[i].name, edit.now.*kColumns[i].field);
            saved.columns << QString::fromLatin1(kColumns[i].name);
        }
    if (writeBody) {
        rich->edit();
        rich->setValue("richtext", edit.richText ? edit.richText() : QByteArray());
        saved.richText = true;
    }
    main->post();
    transaction.commit();
    return saved;
}

void DocumentCommand::remove(qint64 id) {
    TMastData& d = *m_data;
    // The links, the rich text and the document go together or not at all.
    Connection::Transaction transaction(d.connection());
    if (!stand(id)) refuse(goneMessage());
    d.ADOQgldelete->sql().clear();
    d.ADOQgldelete->sql() << QStringLiteral("delete from gl where fileid=") + QString::number(id);
    d.ADOQgldelete->execSql();
    d.ADOTfile->refresh();
    if (d.ADOTfile->currentPosition() >= 0 && d.ADOTfile->asInteger("fileid") == id)
        d.ADOTfile->remove();
    d.ADOTmain->remove();
    transaction.commit();
}

void DocumentCommand::setPath(qint64 id, DocumentPath which, const QString& relativePath) {
    const QString field = which == DocumentPath::Attachment ? QStringLiteral("othersource")
                                                            : QStringLiteral("othersourceb");
    // A path that does not fit its column is refused now, naming the limit;
    // stored later it would make every locate of the document fail.
    const schema::Column* column = schema::table(QStringLiteral("mainfile"))->column(field);
    const int length = schema::characterCount(relativePath);
    if (column && length > column->width)
        refuse(tr("所选文件的相对路径有 %1 个字符，超过了可保存的 %2 个字符。"
                  "请把文件放到程序目录中较短的路径下再选择。此次操作被退回。")
                   .arg(length)
                   .arg(column->width));
    Dataset* main = m_data->ADOTmain;
    Connection::Transaction transaction(m_data->connection());
    if (!stand(id)) refuse(tr("该文件已不在资料库中（可能已被另一个程序删除）。此次操作未执行。"));
    main->edit();
    main->setValue(field, relativePath);
    main->post();
    transaction.commit();
}
