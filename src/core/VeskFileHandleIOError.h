#pragma once

#include "VeskError.h"

#include <QtGlobal>

namespace vesk {

// A read that had to return an exact number of bytes met the end of the file
// first. Callers that know what the bytes were may report their own message.
struct VeskFileHandleIOError {
    qint64 expected = 0;
    qint64 actual = 0;

    QString description() const;
    VeskError toError() const;
    // Whether `error` is a truncated read made by `readExactBytes`.
    static bool isTruncated(const VeskError& error);

    friend bool operator==(const VeskFileHandleIOError&, const VeskFileHandleIOError&) = default;
};

} // namespace vesk
