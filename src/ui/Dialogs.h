#pragma once

#include <QFont>
#include <QMessageBox>
#include <QString>
#include <optional>

class QDialog;
class QWidget;

// Every modal thing the program shows goes through here: message and question
// boxes, file and font dialogs, and modal windows. The running program uses
// real dialogs; tests install scripted answers, so no test ever blocks on a
// modal window.
class Dialogs {
public:
    virtual ~Dialogs() = default;

    // A plain message box with an OK button.
    virtual void message(QWidget* parent, const QString& caption, const QString& text,
                         QMessageBox::Icon icon = QMessageBox::NoIcon) = 0;
    // A question box; returns the button pressed (Cancel when closed).
    virtual QMessageBox::StandardButton question(QWidget* parent, const QString& caption,
                                                 const QString& text,
                                                 QMessageBox::StandardButtons buttons) = 0;
    // A file-open dialog; `filter` is the filter list, `selectedFilter` the
    // one to show first and, on return, the one the user last chose. An
    // empty result means the user cancelled.
    virtual QString openFile(QWidget* parent, const QString& caption, const QString& directory,
                             const QString& filter, QString* selectedFilter) = 0;
    virtual std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) = 0;
    // Shows a modal window and returns its result code.
    virtual int execModal(QDialog* dialog) = 0;

    static Dialogs& current();
    // Installs another implementation (tests); null puts the real one back.
    static void install(Dialogs* dialogs);
};

class RealDialogs : public Dialogs {
public:
    void message(QWidget* parent, const QString& caption, const QString& text,
                 QMessageBox::Icon icon) override;
    QMessageBox::StandardButton question(QWidget* parent, const QString& caption,
                                         const QString& text,
                                         QMessageBox::StandardButtons buttons) override;
    QString openFile(QWidget* parent, const QString& caption, const QString& directory,
                     const QString& filter, QString* selectedFilter) override;
    std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) override;
    int execModal(QDialog* dialog) override;
};
