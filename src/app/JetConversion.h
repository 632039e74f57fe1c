#pragma once

#include <QString>

// The start-up offer to convert a library of the old program. A user who
// copies an old vorn.dat (a Jet 4.0 file) beside the program is told what it
// is and may have it converted; the old file is kept beside the new one as
// vorn.dat.jet and never deleted.
enum class JetOffer {
    NotJet,    // `path` is not a Jet file (or does not exist): start as usual
    Converted, // `path` is now the converted library
    Declined,  // the user said No or cancelled: nothing was touched
    Failed,    // the conversion failed and was reported: nothing was touched
};

// Asks through the dialogs seam and, on Yes, converts with a progress window.
JetOffer offerJetConversion(const QString& path);

// The name the old file is kept under.
QString keptJetPath(const QString& path);
