#pragma once

#include <QString>

namespace vesk {

// What an organizer verification compares: a file's size and its SHA-256
// as 64 lower-case hexadecimal digits.
struct VeskFileDigest {
    qint64 byteCount = 0;
    QString sha256;

    friend bool operator==(const VeskFileDigest&, const VeskFileDigest&) = default;
};

} // namespace vesk
