#pragma once

#include <QtGlobal>

class TMastData;

// Puts ADOTmain on a document that a bookmark or an annotation entry points
// at, before the document is opened there. Those entries live for the whole
// run, so their document may have been deleted since, here or by another
// program working on the same library.
class JumpCommand {
public:
    explicit JumpCommand(TMastData* data) : m_data(data) {}

    // True when the document is still in the library file and ADOTmain now
    // stands on it; false (nothing moved, nothing written) when it is gone.
    bool locate(qint64 documentId);

private:
    TMastData* m_data;
};
