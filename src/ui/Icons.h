#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The program's icons, SVG files in the resources drawn in one palette, and the
// colour the windows share.
namespace icons {

QIcon addTopic();
QIcon addSubtopic();
QIcon deleteTopic();
QIcon renameTopic();
QIcon moveUp();
QIcon moveDown();
QIcon rebuildTree();
QIcon topicPicture(bool open);
QIcon newDocument();
QIcon saveDocument();
QIcon deleteDocument();
QIcon undo();
QIcon cut();
QIcon copy();
QIcon paste();
QIcon bold();
QIcon italic();
QIcon underline();
QIcon strikeout();
QIcon cascade();
QIcon tileHorizontal();
QIcon tileVertical();
QIcon attach();
QIcon picture();
QIcon highlight();
QIcon search();
// The quick-capture window's two size buttons.
QIcon largeWindow();
QIcon smallWindow();

// Background of the tree and the document list.
QColor cream();

} // namespace icons
