/*
 * Serialises a QVariant tree in two passes. Flattener first turns the tree into a list of nodes,
 * giving each value an index and storing children as indices; write() then emits the nodes in that
 * order, records where each begins, and adds the offset table and trailer. The split is needed
 * because the width of a reference depends on the final node count. Equal values are not shared,
 * so a repeated string is written each time.
 */
#include "VeskBinaryPropertyListWriter.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <cstring>
#include <vector>

namespace vesk {

namespace {

// One object of the flattened list: its marker and payload when it is a
// leaf, or the marker and the indices of its children when it is a container
// (dictionaries list their keys, then their values).
struct Node {
    QByteArray leaf;
    // 0 marks a leaf; write() relies on this to choose between copying the bytes and writing child
    // references.
    quint8 containerMarker = 0;
    std::vector<quint64> children;
};

constexpr int kMaximumDepth = 64;

void appendBigEndian(QByteArray& out, quint64 value, int width)
{
    for (int shift = (width - 1) * 8; shift >= 0; shift -= 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

int widthFor(quint64 value)
{
    if (value <= 0xFF)
        return 1;
    if (value <= 0xFFFF)
        return 2;
    if (value <= 0xFFFFFFFFu)
        return 4;
    return 8;
}

QByteArray integerObject(quint64 bits, bool forceEightBytes)
{
    QByteArray out;
    const int width = forceEightBytes ? 8 : widthFor(bits);
    // The marker holds the width as a power of two: 300 needs two bytes, so it becomes 0x11 0x01
    // 0x2C.
    const int exponent = width == 1 ? 0 : width == 2 ? 1 : width == 4 ? 2 : 3;
    out.append(static_cast<char>(0x10 | exponent));
    appendBigEndian(out, bits, width);
    return out;
}

void appendMarkerAndCount(QByteArray& out, quint8 type, quint64 count)
{
    // A low half of 15 announces a separate count, so 14 ASCII characters start with 0x5E, but 15
    // start with 0x5F 0x10 0x0F.
    if (count < 15) {
        out.append(static_cast<char>((type << 4) | count));
        return;
    }
    out.append(static_cast<char>((type << 4) | 0x0F));
    out.append(integerObject(count, false));
}

QByteArray stringObject(const QString& text)
{
    QByteArray out;
    bool ascii = true;
    for (const QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii) {
        appendMarkerAndCount(out, 0x5, static_cast<quint64>(text.size()));
        out.append(text.toLatin1());
        return out;
    }
    // The count is in UTF-16 code units, so a surrogate pair counts as two.
    appendMarkerAndCount(out, 0x6, static_cast<quint64>(text.size()));
    for (const QChar c : text)
        appendBigEndian(out, c.unicode(), 2);
    return out;
}

class Flattener {
public:
    std::vector<Node> nodes;

    bool add(const QVariant& value, int depth, quint64& index)
    {
        if (depth > kMaximumDepth)
            return false;
        // The slot is taken before the children are added, so a parent precedes its children and
        // the root gets index 0. Adding children may move the vector's storage, so the code
        // subscripts nodes again afterwards instead of keeping a reference to the slot.
        index = nodes.size();
        nodes.emplace_back();
        switch (value.typeId()) {
        case QMetaType::QVariantMap: {
            const QVariantMap map = value.toMap();
            // Sized once up front, because each recursive call writes its index through a
            // reference to an element here.
            std::vector<quint64> children(static_cast<size_t>(map.size()) * 2);
            size_t i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                if (!add(QVariant(it.key()), depth + 1, children[i]))
                    return false;
            }
            // Values fill the second half of children in the same order as the keys, which pairs
            // child i with child size + i.
            i = 0;
            for (auto it = map.cbegin(); it != map.cend(); ++it, ++i) {
                if (!add(it.value(), depth + 1, children[map.size() + i]))
                    return false;
            }
            nodes[index].containerMarker = 0xD;
            nodes[index].children = std::move(children);
            return true;
        }
        case QMetaType::QVariantList: {
            const QVariantList list = value.toList();
            std::vector<quint64> children(static_cast<size_t>(list.size()));
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!add(list.at(i), depth + 1, children[static_cast<size_t>(i)]))
                    return false;
            }
            nodes[index].containerMarker = 0xA;
            nodes[index].children = std::move(children);
            return true;
        }
        case QMetaType::QString:
            nodes[index].leaf = stringObject(value.toString());
            return true;
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            appendMarkerAndCount(nodes[index].leaf, 0x4, static_cast<quint64>(data.size()));
            nodes[index].leaf.append(data);
            return true;
        }
        case QMetaType::Bool:
            nodes[index].leaf = QByteArray(1, value.toBool() ? '\x09' : '\x08');
            return true;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::Short:
        case QMetaType::Char:
        case QMetaType::SChar: {
            const qint64 number = value.toLongLong();
            // Negative integers are always eight bytes wide in this format.
            nodes[index].leaf = integerObject(static_cast<quint64>(number), number < 0);
            return true;
        }
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::UShort:
        case QMetaType::UChar: {
            const quint64 number = value.toULongLong();
            if (number > static_cast<quint64>(INT64_MAX)) {
                // Unsigned beyond the signed range takes the 16-byte form.
                nodes[index].leaf.append('\x14');
                // The zero high half keeps the number positive; in the eight-byte form it would
                // read back as negative.
                appendBigEndian(nodes[index].leaf, 0, 8);
                appendBigEndian(nodes[index].leaf, number, 8);
            } else {
                nodes[index].leaf = integerObject(number, false);
            }
            return true;
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            const double number = value.toDouble();
            quint64 bits = 0;
            std::memcpy(&bits, &number, sizeof bits);
            nodes[index].leaf.append('\x23');
            appendBigEndian(nodes[index].leaf, bits, 8);
            return true;
        }
        default:
            return false;
        }
    }
};

} // namespace

VeskResult<QByteArray> VeskBinaryPropertyListWriter::write(const QVariant& root)
{
    Flattener flattener;
    quint64 rootIndex = 0;
    if (!flattener.add(root, 0, rootIndex))
        return VeskError::generic(QStringLiteral("The value cannot be written as a property list."));

    const quint64 count = flattener.nodes.size();
    // The largest index is count - 1, so 256 nodes still fit one-byte references. The count is at
    // least 1, since add() has stored the root.
    const int referenceSize = widthFor(count - 1);
    QByteArray out("bplist00");
    std::vector<quint64> offsets;
    offsets.reserve(count);
    for (const Node& node : flattener.nodes) {
        offsets.push_back(static_cast<quint64>(out.size()));
        if (node.containerMarker == 0) {
            out.append(node.leaf);
            continue;
        }
        // A dictionary's count is in pairs, while its children hold two indices for each pair.
        const quint64 entries = node.containerMarker == 0xD ? node.children.size() / 2 : node.children.size();
        appendMarkerAndCount(out, node.containerMarker, entries);
        for (const quint64 child : node.children)
            appendBigEndian(out, child, referenceSize);
    }
    const quint64 offsetTable = static_cast<quint64>(out.size());
    // Every object starts before the table, so a width that holds the table's position holds each
    // offset too. For {"a": 1} the objects start at 8, 11 and 13 and the table at 15, so one byte
    // is enough.
    const int offsetSize = widthFor(offsetTable);
    for (const quint64 offset : offsets)
        appendBigEndian(out, offset, offsetSize);
    // The trailer must come to exactly 32 bytes, because a reader finds its fields by counting
    // back from the end: six zeros, two widths, then three eight-byte numbers.
    out.append(QByteArray(6, '\0'));
    out.append(static_cast<char>(offsetSize));
    out.append(static_cast<char>(referenceSize));
    appendBigEndian(out, count, 8);
    appendBigEndian(out, rootIndex, 8);
    appendBigEndian(out, offsetTable, 8);
    return out;
}

} // namespace vesk
