#pragma once

#include <QByteArray>

namespace vesk {

// One FLAC metadata block: its type (0..126) and body without the header.
struct VeskFLACBlock {
    quint8 type = 0;
    QByteArray data;

    friend bool operator==(const VeskFLACBlock&, const VeskFLACBlock&) = default;
};

} // namespace vesk
