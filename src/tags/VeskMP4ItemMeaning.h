#pragma once

#include "VeskMP4ItemList.h"

#include <optional>

namespace vesk {

// One "data" atom of an MP4 item: its kind of value (the low 24 bits of its
// flags) and the value's bytes.
struct VeskMP4Data {
    quint32 type = 0;
    QByteArray value;
};

// The "data" atoms of `item` in order; none when its atoms do not lie
// within it.
std::optional<QList<VeskMP4Data>> mp4DataAtoms(const VeskMP4Item& item);

// The item `key` holding `data`, laid out as a writer lays it out.
VeskMP4Item makeMP4Item(const QByteArray& key, const QList<VeskMP4Data>& data);

// What an MP4 item says, independent of how its atom is laid out: the key,
// and its "data" atoms in order, each as its kind of value and the value
// (text whether UTF-8 or UTF-16, integers whatever their width, track and
// disc pairs without their padding, any other data byte for byte). Locale
// fields and atoms other than "data" inside an item (a cover's "name") carry
// nothing a reader shows and are left out. A genre given by number ("gnre")
// is the text genre item with that genre's name. Two items that compare
// equal this way read the same in every reader.
VeskMP4Item comparableMP4Item(const VeskMP4Item& item);

} // namespace vesk
