#pragma once

#include <QColor>
#include <QIcon>
#include <QString>

// The program's icons, SVG files in the resources drawn in one palette, and the few
// colours and fonts the windows share.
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
// The family that stands for 宋体; a CJK serif font where one is installed.
QString songtiFamily();
// Maps 宋体 and SimSun to an installed CJK font; call once at start.
void installFontSubstitutes();

} // namespace icons
