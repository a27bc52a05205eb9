/*
 * Finds the metadata items of an MP4 file by descending through the atoms "moov", "udta", "meta"
 * and "ilst", reading just atom headers on the way. The item list is then read as a whole and cut
 * into items, each keeping its complete atom bytes and a key. A file without "moov" is an error,
 * while a missing atom further down gives an empty list.
 */
#include "VeskMP4ItemList.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskPositionedRead.h"

namespace vesk {

namespace {

constexpr qint64 kMaximumItemListBytes = 0x4000000 + 0x1000000;

// Offsets are absolute file positions, and `end` is the first byte after the atom.
struct Atom {
    QByteArray type;
    qint64 offset = 0;     // of the header
    qint64 bodyOffset = 0; // after the header
    qint64 end = 0;
};

VeskError badLength()
{
    return VeskMetadataWriterError::malformedFile(QStringLiteral("MP4 atom length"));
}

// The child atom of type `type` between `from` and `to`, or none.
VeskResult<std::optional<Atom>> findChild(int descriptor, qint64 from, qint64 to, const QByteArray& type)
{
    qint64 position = from;
    while (position + 8 <= to) {
        auto header = readAt(descriptor, position, 8, 16, QStringLiteral("MP4 atom length"));
        if (!header)
            return header.error();
        Atom atom;
        atom.type = header->mid(4, 4);
        atom.offset = position;
        qint64 length = bigEndian32At(*header, 0);
        atom.bodyOffset = position + 8;
        // A length of 1 means that a 64-bit length follows the type, making the header 16 bytes
        // long; 0 means that the atom runs to the end of the range.
        if (length == 1) {
            auto wide = readAt(descriptor, position + 8, 8, 8, QStringLiteral("MP4 atom length"));
            if (!wide)
                return wide.error();
            const quint64 value = bigEndian64At(*wide, 0);
            // Compared as unsigned before the cast, so a huge length cannot turn negative.
            if (value > quint64(to - position))
                return badLength();
            length = qint64(value);
            atom.bodyOffset = position + 16;
        } else if (length == 0) {
            length = to - position;
        }
        // An atom must cover its own header and stay within its parent. This also makes each step
        // move forward, so the search ends.
        if (length < atom.bodyOffset - position || length > to - position)
            return badLength();
        atom.end = position + length;
        if (atom.type == type)
            return std::optional<Atom>(atom);
        position = atom.end;
    }
    // Not finding the type is a success with an empty value, which callers tell apart from an
    // error.
    return std::optional<Atom>();
}

// Where the children of "meta" begin. It is a full atom, four bytes of
// version and flags before its children, but some writers leave those out;
// then a child's header follows at once, which a known child type shows.
VeskResult<qint64> metaChildrenOffset(int descriptor, const Atom& meta)
{
    // Too short for a child's header; the search from the returned offset then finds nothing.
    if (meta.end - meta.bodyOffset < 8)
        return meta.bodyOffset + 4;
    auto first = readAt(descriptor, meta.bodyOffset, 8, 8, QStringLiteral("MP4 atom length"));
    if (!first)
        return first.error();
    static const QByteArray kChildren[] = {"hdlr", "ilst", "mhdr", "ctry", "lang"};
    // Without version and flags, bytes 4 to 7 are the first child's type; with them, they are its
    // length and match no known type.
    const QByteArray type = first->mid(4, 4);
    for (const QByteArray& child : kChildren)
        if (type == child)
            return meta.bodyOffset;
    return meta.bodyOffset + 4;
}

// Builds a key that tells freeform items apart: "mean" with the text a and "name" with the text b
// give "----:a:b". Other children are passed over, and a bad inner length ends the walk with the
// key gathered so far.
QByteArray freeformKey(const QByteArray& atom)
{
    // "----" holds "mean" and "name" atoms (each with four bytes of version
    // and flags before its text), then its data.
    QByteArray key("----");
    // Skips the header of the "----" atom itself.
    qsizetype position = 8;
    while (position + 12 <= atom.size()) {
        const qint64 length = bigEndian32At(atom, position);
        if (length < 12 || position + length > atom.size())
            break;
        const QByteArray type = atom.mid(position + 4, 4);
        if (type == "mean" || type == "name")
            key += ':' + atom.mid(position + 12, length - 12);
        position += length;
    }
    return key;
}

} // namespace

VeskResult<QList<VeskMP4Item>> readMP4Items(int descriptor, qint64 size)
{
    QList<VeskMP4Item> items;
    auto moov = findChild(descriptor, 0, size, "moov");
    if (!moov)
        return moov.error();
    if (!*moov)
        return VeskMetadataWriterError::malformedFile(QStringLiteral("MP4 without a movie atom"));
    auto udta = findChild(descriptor, (*moov)->bodyOffset, (*moov)->end, "udta");
    if (!udta || !*udta)
        return udta ? VeskResult<QList<VeskMP4Item>>(items) : udta.error();
    auto meta = findChild(descriptor, (*udta)->bodyOffset, (*udta)->end, "meta");
    if (!meta || !*meta)
        return meta ? VeskResult<QList<VeskMP4Item>>(items) : meta.error();
    auto children = metaChildrenOffset(descriptor, **meta);
    if (!children)
        return children.error();
    auto ilst = findChild(descriptor, *children, (*meta)->end, "ilst");
    if (!ilst || !*ilst)
        return ilst ? VeskResult<QList<VeskMP4Item>>(items) : ilst.error();
    auto body = readAt(descriptor, (*ilst)->bodyOffset, (*ilst)->end - (*ilst)->bodyOffset, kMaximumItemListBytes,
        QStringLiteral("MP4 item list length"));
    if (!body)
        return body.error();
    qsizetype position = 0;
    while (position + 8 <= body->size()) {
        // Only 32-bit lengths are taken here, so the special values 0 and 1 are refused as too
        // short.
        const qint64 length = bigEndian32At(*body, position);
        if (length < 8 || length > body->size() - position)
            return badLength();
        VeskMP4Item item;
        item.atom = body->mid(position, length);
        item.key = item.atom.mid(4, 4);
        if (item.key == "----")
            item.key = freeformKey(item.atom);
        items.append(item);
        position += length;
    }
    return items;
}

} // namespace vesk
