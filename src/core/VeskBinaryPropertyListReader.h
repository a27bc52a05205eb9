#pragma once

#include "VeskResult.h"

#include <QByteArray>
#include <QVariant>

namespace vesk {

// Reads a binary property list (format "bplist00") from bytes that come
// from outside. Every offset and count is checked against the input, nesting
// and the number of objects visited are bounded (a list whose references
// share objects cannot multiply the work), and a container that contains
// itself is refused. Dictionaries become QVariantMap (string keys only),
// arrays QVariantList, strings QString, data QByteArray, integers qint64 (or
// quint64 beyond its range), reals double, booleans bool; dates, UIDs and
// sets are refused.
class VeskBinaryPropertyListReader {
public:
    struct Limits {
        qint64 maximumBytes = 8 * 1024 * 1024;
        int maximumDepth = 32;
        qint64 maximumObjects = 65536;
    };

    static VeskResult<QVariant> read(const QByteArray& bytes, const Limits& limits);
    static VeskResult<QVariant> read(const QByteArray& bytes) { return read(bytes, Limits {}); }
};

} // namespace vesk
