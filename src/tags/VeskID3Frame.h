#pragma once

#include <QByteArray>

namespace vesk {

// One frame of an ID3v2 tag: its four-character identifier and its body (all
// bytes after the 10-byte frame header), kept unchanged between reading and
// writing.
struct VeskID3Frame {
    QByteArray id;
    QByteArray payload;

    friend bool operator==(const VeskID3Frame&, const VeskID3Frame&) = default;
};

} // namespace vesk
