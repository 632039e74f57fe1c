#pragma once

#include <QSplitter>

// A splitter whose handles are painted silver. (A style sheet would do the
// same, but it also keeps the splitter's font from reaching the widgets in
// it.)
class SilverSplitter : public QSplitter {
public:
    using QSplitter::QSplitter;

protected:
    QSplitterHandle* createHandle() override;
};
