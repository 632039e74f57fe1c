#pragma once

#include "store/KindedError.h"

enum class StoreErrorKind {
    FileMissing,
    NotADatabase,
    WrongPassword,
    MissingTable,
    MissingColumn,
    IncompatibleColumn,
    TooLong,
    InvalidOperation,
    Engine,
    // Another program holds the library's write lock beyond the wait.
    Busy,
    // The row a write meant is no longer in the file (another program
    // deleted it), or the write touched another number of rows.
    RowGone,
};

// The one error type of the material store. Its message is meant for the
// user: it says what is wrong in plain words and is shown as it stands.
class StoreError : public KindedError<StoreErrorKind> {
public:
    using KindedError::KindedError;
};
