#include "ui/Icons.h"

#include <QLatin1String>

// The resources live in a static library, so nothing would pull them into the
// program unless something names them; this does, once. It must stay outside
// any namespace.
static void initIconResources() {
    Q_INIT_RESOURCE(resources);
}

namespace icons {

namespace {

// Each icon is a small SVG file in the resources, drawn on a 24 by 24 grid in
// one palette (navy ink, green for adding, red for removing); Qt's SVG icon
// engine renders it sharp at whatever size a tool bar asks for.
QIcon fromResource(const char* name) {
    static const bool loaded = (initIconResources(), true);
    Q_UNUSED(loaded);
    return QIcon(QStringLiteral(":/icons/%1.svg").arg(QLatin1String(name)));
}

} // namespace

// The topic tool bar.
QIcon addTopic() {
    return fromResource("add-topic");
}
QIcon addSubtopic() {
    return fromResource("add-subtopic");
}
QIcon deleteTopic() {
    return fromResource("delete-topic");
}
QIcon renameTopic() {
    return fromResource("rename-topic");
}
QIcon moveUp() {
    return fromResource("move-up");
}
QIcon moveDown() {
    return fromResource("move-down");
}
QIcon rebuildTree() {
    return fromResource("rebuild-tree");
}

// The tree's two node pictures, drawn on a 16 by 16 grid.
QIcon topicPicture(bool open) {
    return fromResource(open ? "topic-open" : "topic-closed");
}

// The main and edit tool bars.
QIcon newDocument() {
    return fromResource("new-document");
}
QIcon saveDocument() {
    return fromResource("save-document");
}
QIcon deleteDocument() {
    return fromResource("delete-document");
}
QIcon undo() {
    return fromResource("undo");
}
QIcon cut() {
    return fromResource("cut");
}
QIcon copy() {
    return fromResource("copy");
}
QIcon paste() {
    return fromResource("paste");
}
QIcon bold() {
    return fromResource("bold");
}
QIcon italic() {
    return fromResource("italic");
}
QIcon underline() {
    return fromResource("underline");
}
QIcon strikeout() {
    return fromResource("strikeout");
}
QIcon cascade() {
    return fromResource("cascade");
}
QIcon tileHorizontal() {
    return fromResource("tile-horizontal");
}
QIcon tileVertical() {
    return fromResource("tile-vertical");
}

// The document window's side panel.
QIcon attach() {
    return fromResource("attach");
}
QIcon picture() {
    return fromResource("picture");
}
QIcon highlight() {
    return fromResource("highlight");
}

// The search tab's search button.
QIcon search() {
    return fromResource("search");
}

// The quick-capture window's size buttons, drawn on a 16 by 16 grid.
QIcon largeWindow() {
    return fromResource("window-large");
}
QIcon smallWindow() {
    return fromResource("window-small");
}

QColor cream() {
    return QColor(0xff, 0xfb, 0xf0);
}

} // namespace icons
