#pragma once

// Scripted answers for every modal thing the program shows, so tests drive the
// windows without ever blocking: questions take the next queued answer, file
// and font dialogs return what the test queued, and every message shown is
// recorded for the test to read.

#include "ui/Dialogs.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QQueue>
#include <QStringList>
#include <functional>

class ScriptedDialogs : public Dialogs {
public:
    struct Shown {
        QString caption;
        QString text;
        QMessageBox::StandardButtons buttons;
    };

    ScriptedDialogs() { Dialogs::install(this); }
    ~ScriptedDialogs() override { Dialogs::install(nullptr); }

    QQueue<QMessageBox::StandardButton> answers;
    QQueue<QString> files;
    QQueue<std::optional<QFont>> fonts;
    // Runs on a modal window instead of its event loop; returns its result.
    QQueue<std::function<int(QDialog*)>> modals;

    QList<Shown> messages;
    QList<Shown> questions;
    int fileDialogs = 0;
    int fontDialogs = 0;
    QStringList lastFilters;

    void message(QWidget*, const QString& caption, const QString& text,
                 QMessageBox::Icon) override {
        messages.append({caption, text, QMessageBox::Ok});
    }
    QMessageBox::StandardButton question(QWidget*, const QString& caption, const QString& text,
                                         QMessageBox::StandardButtons buttons) override {
        questions.append({caption, text, buttons});
        // A question the test did not expect is a fault of the test or of
        // the program; answering it silently would hide either.
        if (answers.isEmpty()) {
            ADD_FAILURE() << "unexpected question: " << caption.toStdString() << " / "
                          << text.toStdString();
            return QMessageBox::Cancel;
        }
        return answers.dequeue();
    }
    QString openFile(QWidget*, const QString&, const QString&, const QString& filter,
                     QString* selectedFilter) override {
        ++fileDialogs;
        lastFilters << filter;
        Q_UNUSED(selectedFilter);
        return files.isEmpty() ? QString() : files.dequeue();
    }
    std::optional<QFont> chooseFont(QWidget*, const QFont&) override {
        ++fontDialogs;
        return fonts.isEmpty() ? std::nullopt : fonts.dequeue();
    }
    int execModal(QDialog* dialog) override {
        if (modals.isEmpty()) {
            ADD_FAILURE() << "unexpected modal window: " << dialog->objectName().toStdString();
            return QDialog::Rejected;
        }
        return modals.dequeue()(dialog);
    }

    QStringList messageTexts() const {
        QStringList out;
        for (const Shown& s : messages)
            out << s.text;
        return out;
    }
};
