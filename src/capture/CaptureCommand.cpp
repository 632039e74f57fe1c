#include "capture/CaptureCommand.h"

#include "store/MastData.h"
#include "store/StoreError.h"
#include "topics/TopicChoice.h"

#include <QCoreApplication>
#include <algorithm>

namespace {

// The ancestor columns of a link row, from level 1 down.
const char* const kPathColumns[] = {"aztid", "bztid", "cztid", "dztid"};

bool isTrimmed(QChar c) {
    return c.unicode() <= 0x20 || c.isSpace() || c.category() == QChar::Other_Control;
}

[[noreturn]] void refuse(const QString& message) {
    throw StoreError(StoreError::Kind::InvalidOperation, message);
}

} // namespace

bool CaptureCommand::isBlankTitle(const QString& title) {
    return std::all_of(title.begin(), title.end(), isTrimmed);
}

qint64 CaptureCommand::run(const CaptureText& text, const TopicChoice& topic) {
    // On any error the transaction rolls back, and the datasets that took
    // rows in read their rows again.
    Connection::Transaction transaction(m_data->connection());
    const qint64 id = write(text, topic);
    transaction.commit();
    return id;
}

qint64 CaptureCommand::write(const CaptureText& text, const TopicChoice& topic) {
    Dataset* links = m_data->levelLinkTable(topic.level);
    if (!links || topic.path.size() != topic.level || topic.path.last() != topic.topicId)
        refuse(QCoreApplication::translate("CaptureCommand",
                                           "所选专题不在第一至第四级专题之中。此次收集未保存。"));

    // The topic may have gone meanwhile (another program on the library).
    Dataset* level = m_data->levelTable(topic.level);
    if (!level->locate("id", {topic.topicId}) || !level->refreshRow() ||
        level->asInteger("id") != topic.topicId)
        refuse(QCoreApplication::translate("CaptureCommand",
                                           "所选专题已不在资料库中（可能已被另一个程序删除）。"
                                           "此次收集未保存，窗口中的内容仍保留。"));

    Dataset* main = m_data->ADOTmain;
    main->insert();
    // An empty body is stored as an empty text, not as no text at all.
    main->setValue("text", text.plainText.isNull() ? QStringLiteral("") : text.plainText);
    main->setValue("name", text.title);
    main->post();
    const qint64 id = main->asInteger("id");

    // The new document has no rich text yet, so editing its (empty) detail
    // starts a richfile row whose fileid the master fills in.
    Dataset* rich = m_data->ADOTfile;
    rich->edit();
    rich->setValue("richtext", text.richText);
    rich->post();

    if (!main->locate("id", {id}))
        refuse(QCoreApplication::translate("CaptureCommand",
                                           "新文件 %1 写入后找不到了。此次收集未保存。")
                   .arg(id));

    links->append();
    // The link table follows its level table, which the selection window
    // left on the chosen topic; if it does not, the link would go astray.
    if (links->asInteger("ztid") != topic.topicId)
        refuse(QCoreApplication::translate("CaptureCommand",
                                           "专题表未定位在所选专题上。此次收集未保存。"));
    links->setValue("fileid", id);
    for (int depth = 1; depth <= topic.level; ++depth)
        links->setValue(kPathColumns[depth - 1], topic.ancestor(depth));
    links->post();
    return id;
}
