#pragma once

#include "VeskResult.h"

#include <QByteArray>
#include <QVariant>

namespace vesk {

// Writes a value as a binary property list (format "bplist00"). Accepted
// values: QVariantMap (string keys), QVariantList, QString, QByteArray, bool,
// integers and double; anything else fails the whole write.
class VeskBinaryPropertyListWriter {
public:
    static VeskResult<QByteArray> write(const QVariant& root);
};

} // namespace vesk
