#include "annotations/JumpCommand.h"

#include "store/MastData.h"

bool JumpCommand::locate(qint64 documentId) {
    if (documentId <= 0) return false;
    // The datasets hold a snapshot; the file says whether the row still exists.
    Statement exists(m_data->connection(), QStringLiteral("select 1 from mainfile where id = ?"));
    exists.bind(1, documentId);
    if (!exists.step()) return false;
    return m_data->ADOTmain->locate(QStringLiteral("id"), {documentId});
}
