/*
 * Runs user commands inside a try block, so an error ends in a warning box titled with the
 * application name instead of leaving the event loop. CommandAbandoned passes silently, and
 * BusyCursor pairs setting the override cursor with restoring it.
 */
#include "ui/CommandRunner.h"

#include "store/StoreError.h"
#include "ui/Dialogs.h"

#include <QApplication>
#include <QCursor>

namespace {

QString captionFor(QWidget* parent) {
    Q_UNUSED(parent);
    return QCoreApplication::applicationName();
}

} // namespace

void refuseCommand(QWidget* parent, const QString& text) {
    Dialogs::current().message(parent, captionFor(parent), text, QMessageBox::Warning);
    // Thrown after the box, so the surrounding runner returns false without showing a second
    // message.
    throw CommandAbandoned();
}

bool runCommand(QWidget* parent, const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const CommandAbandoned&) {
    } catch (const StoreError& e) {
        // A StoreError shows its message(); any other std::exception shows what(), decoded from
        // the local 8-bit encoding.
        Dialogs::current().message(parent, captionFor(parent), e.message(), QMessageBox::Warning);
    } catch (const std::exception& e) {
        Dialogs::current().message(parent, captionFor(parent), QString::fromLocal8Bit(e.what()),
                                   QMessageBox::Warning);
    }
    return false;
}

bool runCommandWithMessage(QWidget* parent, const QString& failureMessage,
                           const std::function<void()>& command) {
    try {
        command();
        return true;
    } catch (const CommandAbandoned&) {
    } catch (const std::exception&) {
        // Any std::exception shows only the fixed failure text; the error's own text is dropped.
        Dialogs::current().message(parent, captionFor(parent), failureMessage);
    }
    return false;
}

BusyCursor::BusyCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

BusyCursor::~BusyCursor() {
    QApplication::restoreOverrideCursor();
}
