/*
 * Decodes a binary property list into one QVariant tree by following references from the root
 * object. read() checks size and signature before it creates the parser; readTrailer() must then
 * succeed before parse(), because it sets the table position, widths and flags that parse() relies
 * on. parse() finds an object through the offset table, decodes leaves and hands containers to
 * readContainer(), which calls parse() again for the children. The visit counter and active flags
 * are shared by the whole recursion. A failure travels up as false and becomes one decoding error.
 */
#include "VeskBinaryPropertyListReader.h"

#include <QVariantList>
#include <QVariantMap>

#include <cstring>
#include <vector>

namespace vesk {

namespace {

constexpr qint64 kHeaderBytes = 8;
constexpr qint64 kTrailerBytes = 32;

VeskError malformed()
{
    return VeskError::decoding(QStringLiteral("The property list is damaged or too large."));
}

class Parser {
public:
    Parser(const QByteArray& bytes, const VeskBinaryPropertyListReader::Limits& limits)
        : m_data(reinterpret_cast<const quint8*>(bytes.constData()))
        , m_size(static_cast<quint64>(bytes.size()))
        , m_limits(limits)
    {
    }

    bool readTrailer(quint64& root)
    {
        // The unsigned subtraction needs at least 32 bytes of input, which read() has already
        // required. Two single-byte widths are followed by three eight-byte numbers, all at fixed
        // places counted from the end.
        const quint8* trailer = m_data + m_size - kTrailerBytes;
        m_offsetSize = trailer[6];
        m_referenceSize = trailer[7];
        m_objectCount = bigEndian(trailer + 8, 8);
        root = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_referenceSize < 1 || m_referenceSize > 8)
            return false;
        if (m_objectCount == 0 || root >= m_objectCount)
            return false;
        const quint64 objectArea = m_size - kTrailerBytes;
        if (m_offsetTable < kHeaderBytes || m_offsetTable > objectArea)
            return false;
        // Checked by division, so that a huge claimed count cannot overflow.
        if (m_objectCount > (objectArea - m_offsetTable) / m_offsetSize)
            return false;
        // The count has just been shown to fit the table, so a small input cannot make this
        // allocation large.
        m_active.assign(m_objectCount, false);
        return true;
    }

    bool parse(quint64 index, int depth, QVariant& out)
    {
        // The counter rises on each visit, not for each distinct object, so an object referenced
        // twice is charged twice. The root is depth 0, so a maximumDepth of 32 admits 33 levels.
        if (depth > m_limits.maximumDepth || ++m_visited > static_cast<quint64>(m_limits.maximumObjects))
            return false;
        if (index >= m_objectCount || m_active[index])
            return false;
        // This read stays inside the input because the index is below m_objectCount and
        // readTrailer() has fitted that many entries between the table's start and the trailer.
        const quint64 offset = bigEndian(m_data + m_offsetTable + index * m_offsetSize, m_offsetSize);
        if (offset < kHeaderBytes || offset >= m_offsetTable)
            return false;
        const quint8 marker = m_data[offset];
        // The high four bits choose the kind and the low four hold a size or count: 0x53 is type 5
        // with info 3, an ASCII string of three characters.
        const quint8 type = marker >> 4;
        const quint8 info = marker & 0x0F;
        quint64 position = offset + 1;
        switch (type) {
        case 0x0:
            if (info == 0x8 || info == 0x9) {
                out = QVariant(info == 0x9);
                return true;
            }
            return false;
        case 0x1:
            return readInteger(info, position, out);
        case 0x2: {
            if (info != 2 && info != 3)
                return false;
            const quint64 width = quint64(1) << info;
            if (!available(position, width))
                return false;
            const quint64 bits = bigEndian(m_data + position, static_cast<int>(width));
            if (info == 2) {
                const quint32 narrow = static_cast<quint32>(bits);
                float number = 0;
                std::memcpy(&number, &narrow, sizeof number);
                out = QVariant(static_cast<double>(number));
            } else {
                double number = 0;
                std::memcpy(&number, &bits, sizeof number);
                out = QVariant(number);
            }
            return true;
        }
        case 0x4: {
            quint64 length = 0;
            // readCount() moves position past any separate count bytes, so it must run before
            // available() tests the payload that follows them.
            if (!readCount(info, position, length) || !available(position, length))
                return false;
            out = QVariant(QByteArray(reinterpret_cast<const char*>(m_data + position), static_cast<qsizetype>(length)));
            return true;
        }
        case 0x5: {
            quint64 length = 0;
            if (!readCount(info, position, length) || !available(position, length))
                return false;
            const char* text = reinterpret_cast<const char*>(m_data + position);
            // fromLatin1() would turn bytes of 0x80 and up into characters, but this type carries
            // ASCII only, so they fail the read.
            for (quint64 i = 0; i < length; ++i) {
                if (static_cast<quint8>(text[i]) >= 0x80)
                    return false;
            }
            out = QVariant(QString::fromLatin1(text, static_cast<qsizetype>(length)));
            return true;
        }
        case 0x6: {
            quint64 units = 0;
            // The count is in 16-bit units, so a count of 3 takes six bytes. Capping it at half
            // the input size keeps the doubled value within m_size.
            if (!readCount(info, position, units) || units > m_size / 2 || !available(position, units * 2))
                return false;
            QString text(static_cast<qsizetype>(units), Qt::Uninitialized);
            for (quint64 i = 0; i < units; ++i)
                text[static_cast<qsizetype>(i)] = QChar(static_cast<char16_t>(bigEndian(m_data + position + i * 2, 2)));
            out = QVariant(text);
            return true;
        }
        case 0xA:
        case 0xD:
            return readContainer(index, type == 0xD, info, position, depth, out);
        default:
            // Dates, UIDs, sets and unknown markers have no use in our state.
            return false;
        }
    }

private:
    static quint64 bigEndian(const quint8* at, int width)
    {
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | at[i];
        return value;
    }

    // Objects live between the header and the offset table.
    bool available(quint64 position, quint64 length) const
    {
        // Compares with the room left instead of adding position and length, a sum that could wrap
        // for a huge length.
        return position <= m_offsetTable && length <= m_offsetTable - position;
    }

    bool readInteger(quint8 info, quint64& position, QVariant& out)
    {
        if (info > 4)
            return false;
        const quint64 width = quint64(1) << info;
        if (!available(position, width))
            return false;
        if (info == 4) {
            // The value must fit 64 bits. A high half of 0 gives a non-negative number, held as
            // quint64 from 2^63 up; a high half of all ones is accepted only as the sign extension
            // of a negative qint64.
            const quint64 high = bigEndian(m_data + position, 8);
            const quint64 low = bigEndian(m_data + position + 8, 8);
            position += width;
            if (high == 0)
                out = low > static_cast<quint64>(INT64_MAX) ? QVariant(low) : QVariant(static_cast<qint64>(low));
            else if (high == ~quint64(0) && low > static_cast<quint64>(INT64_MAX))
                out = QVariant(static_cast<qint64>(low));
            else
                return false;
            return true;
        }
        const quint64 value = bigEndian(m_data + position, static_cast<int>(width));
        position += width;
        // One to four bytes are unsigned; eight are two's complement.
        out = QVariant(static_cast<qint64>(value));
        return true;
    }

    bool readCount(quint8 info, quint64& position, quint64& count)
    {
        // Counts 0 to 14 sit in the marker itself; 15 means that an integer object follows. The
        // bytes 0x5F 0x10 0x14 thus start a string of 20 characters, with position left on the
        // first of them.
        if (info != 0x0F) {
            count = info;
            return true;
        }
        if (!available(position, 1))
            return false;
        const quint8 marker = m_data[position];
        // Sixteen-byte integers are excluded, so the value read below fits qint64.
        if ((marker >> 4) != 0x1 || (marker & 0x0F) > 3)
            return false;
        ++position;
        QVariant value;
        if (!readInteger(marker & 0x0F, position, value))
            return false;
        const qint64 number = value.toLongLong();
        if (number < 0)
            return false;
        count = static_cast<quint64>(number);
        return true;
    }

    bool readContainer(quint64 index, bool isDictionary, quint8 info, quint64 position, int depth, QVariant& out)
    {
        quint64 entries = 0;
        if (!readCount(info, position, entries))
            return false;
        if (entries > static_cast<quint64>(m_limits.maximumObjects))
            return false;
        const quint64 references = isDictionary ? entries * 2 : entries;
        if (!available(position, references * m_referenceSize))
            return false;
        // Dictionary references list the keys first, then the values: with 3 entries, the key at
        // reference 1 has its value at reference 4.
        auto reference = [&](quint64 i) { return bigEndian(m_data + position + i * m_referenceSize, m_referenceSize); };

        // Set only while the children are read and cleared afterwards, so two parents may share a
        // container, while one reached from within itself fails in parse().
        m_active[index] = true;
        bool ok = true;
        if (isDictionary) {
            QVariantMap map;
            for (quint64 i = 0; ok && i < entries; ++i) {
                QVariant key;
                QVariant value;
                ok = parse(reference(i), depth + 1, key) && key.typeId() == QMetaType::QString
                    && parse(reference(entries + i), depth + 1, value);
                // A repeated key replaces the earlier value, so the last one read wins.
                if (ok)
                    map.insert(key.toString(), value);
            }
            out = QVariant(map);
        } else {
            QVariantList list;
            list.reserve(static_cast<qsizetype>(entries));
            for (quint64 i = 0; ok && i < entries; ++i) {
                QVariant value;
                ok = parse(reference(i), depth + 1, value);
                list.append(value);
            }
            out = QVariant(list);
        }
        m_active[index] = false;
        return ok;
    }

    // Borrowed from the caller's QByteArray, which must stay alive and unchanged while the parser
    // is in use.
    const quint8* m_data;
    quint64 m_size;
    VeskBinaryPropertyListReader::Limits m_limits;
    int m_offsetSize = 0;
    int m_referenceSize = 0;
    quint64 m_objectCount = 0;
    quint64 m_offsetTable = 0;
    quint64 m_visited = 0;
    // Containers being read: meeting one again is a cycle.
    std::vector<bool> m_active;
};

} // namespace

VeskResult<QVariant> VeskBinaryPropertyListReader::read(const QByteArray& bytes, const Limits& limits)
{
    if (bytes.size() > limits.maximumBytes || bytes.size() < kHeaderBytes + kTrailerBytes
        || !bytes.startsWith("bplist00"))
        return malformed();
    Parser parser(bytes, limits);
    quint64 root = 0;
    QVariant value;
    if (!parser.readTrailer(root) || !parser.parse(root, 0, value))
        return malformed();
    return value;
}

} // namespace vesk
