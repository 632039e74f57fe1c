/*
 * Routes every dialog through one process-wide object: current() returns whatever install() last
 * stored, or a function-local RealDialogs when nothing is installed. RealDialogs turns each call
 * into a Qt modal dialog run with exec(), so each call blocks until the dialog closes.
 * install(nullptr) puts the real implementation back for later calls.
 */
#include "ui/Dialogs.h"

#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>

namespace {
// Not owned: install() only stores the pointer, so the installed object must outlive every later
// call to current() or be uninstalled first.
Dialogs* g_installed = nullptr;
} // namespace

Dialogs& Dialogs::current() {
    // Built on first use and kept for the program's life.
    static RealDialogs real;
    return g_installed ? *g_installed : real;
}

void Dialogs::install(Dialogs* dialogs) {
    g_installed = dialogs;
}

void RealDialogs::message(QWidget* parent, const QString& caption, const QString& text,
                          QMessageBox::Icon icon) {
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.setObjectName("MessageBox");
    box.exec();
}

QMessageBox::StandardButton RealDialogs::question(QWidget* parent, const QString& caption,
                                                  const QString& text,
                                                  QMessageBox::StandardButtons buttons) {
    QMessageBox box(QMessageBox::Question, caption, text, buttons, parent);
    box.setObjectName("QuestionBox");
    const int result = box.exec();
    // A result of -1 is reported as Cancel; any other result is taken as the pressed
    // StandardButton's value.
    return result == -1 ? QMessageBox::Cancel : QMessageBox::StandardButton(result);
}

QString RealDialogs::openFile(QWidget* parent, const QString& caption, const QString& directory,
                              const QString& filter, QString* selectedFilter) {
    return QFileDialog::getOpenFileName(parent, caption, directory, filter, selectedFilter);
}

std::optional<QFont> RealDialogs::chooseFont(QWidget* parent, const QFont& initial) {
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, initial, parent);
    // A cancelled dialog gives an empty optional rather than the initial font.
    if (!ok) return std::nullopt;
    return font;
}

int RealDialogs::execModal(QDialog* dialog) {
    return dialog->exec();
}
