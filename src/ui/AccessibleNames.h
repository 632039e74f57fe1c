#pragma once

#include <QObject>

// Copies each widget's objectName into its accessibleDescription when the
// widget is polished or shown, so automation and accessibility tools can
// address windows and controls by stable names. Tool buttons made from an
// action take the action's name. accessibleName is left alone: it carries
// the caption or label text those tools read.
class AccessibleNames : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    static void install();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
