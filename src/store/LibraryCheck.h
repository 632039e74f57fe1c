#pragma once

#include <QString>
#include <QStringList>

// What a look over a library file found. The verdict says in one word what
// state the file is in; the findings name every fault, one line each.
struct LibraryReport {
    enum class Verdict {
        Sound,         // nothing wrong
        Missing,       // no such file
        Unreadable,    // the file cannot be read (permissions, not a file)
        NotALibrary,   // not a database, or a database of another program
        WrongPassword, // a library, but its password does not match
        Locked,        // another program holds it locked; nothing was checked
        NeedsRecovery, // an interrupted write awaits its roll-back
        Damaged,       // the engine finds the file itself broken
        Faulty,        // the file is whole, but tables or rows are wrong
    };

    Verdict verdict = Verdict::Sound;
    QStringList findings;

    bool isSound() const { return verdict == Verdict::Sound; }
    // The verdict in a few words ("sound", "damaged", "needs recovery", ...).
    QString verdictText() const;
};

// Looks a library file over and says exactly what state it is in. The file
// is never written: it is opened read-only, and a file whose last write was
// interrupted is recovered in a copy, which is then checked in its place.
LibraryReport inspectLibrary(const QString& path);

// The findings of inspectLibrary, plus a line for the verdict when the file
// is not sound for a reason that has no finding of its own. Empty when sound.
QStringList checkLibrary(const QString& path);
