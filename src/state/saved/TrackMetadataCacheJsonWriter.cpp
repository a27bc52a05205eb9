/*
 * Serialises title cache entries by appending them to one buffer reserved in advance. Both write
 * overloads add up expectedBytes, give the sum to an Emitter, pass it the members one by one and
 * call finish; they differ only in where the members and their order come from. The Emitter keeps
 * the state of the open object in m_first, so finish comes once, after the last entry, and moves
 * the buffer out.
 */
#include "state/saved/TrackMetadataCacheJsonWriter.h"

#include "state/saved/ReferenceDateSeconds.h"

#include <array>
#include <charconv>
#include <string_view>

namespace vesk::TrackMetadataCacheJsonWriter {

namespace {

// Keys, punctuation and the number of one entry.
constexpr qsizetype kEntryOverheadBytes = 96;

class Emitter {
public:
    explicit Emitter(qsizetype expectedBytes) { m_out.reserve(expectedBytes); }

    QByteArray take() { return std::move(m_out); }

    // Appends without escaping, so the bytes must already be valid JSON at this place; text from
    // an entry goes through string instead.
    void raw(std::string_view bytes) { m_out.append(bytes.data(), static_cast<qsizetype>(bytes.size())); }

    // A JSON string from the text's UTF-8 form (QString::toUtf8 writes U+FFFD
    // for an unpaired surrogate). Quotes, reverse solidus, solidus and
    // control characters are escaped; everything else is written as is.
    void string(const QString& value)
    {
        static constexpr char kHex[] = "0123456789abcdef";
        m_scratch = value.toUtf8();
        m_out.append('"');
        // Going byte by byte is enough: in UTF-8 the bytes of a multi-byte character are all 0x80
        // or above, so none matches a case below or counts as a control character.
        for (const char byte : std::as_const(m_scratch)) {
            // Where char is signed, bytes from 0x80 up would be negative and pass the test for
            // control characters.
            const auto c = static_cast<unsigned char>(byte);
            switch (c) {
            case '"': raw("\\\""); break;
            case '\\': raw("\\\\"); break;
            case '/': raw("\\/"); break;
            case '\b': raw("\\b"); break;
            case '\f': raw("\\f"); break;
            case '\n': raw("\\n"); break;
            case '\r': raw("\\r"); break;
            case '\t': raw("\\t"); break;
            default:
                if (c < 0x20) {
                    const std::array<char, 6> escaped{'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
                    raw(std::string_view(escaped.data(), escaped.size()));
                } else {
                    m_out.append(byte);
                }
            }
        }
        m_out.append('"');
    }

    // The shortest text that reads back as the same double.
    void number(double value)
    {
        // The longest shortest form of a double takes 24 characters, so 32 are enough. to_chars
        // writes no terminator; result.ptr marks the end.
        std::array<char, 32> buffer{};
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
        raw(std::string_view(buffer.data(), static_cast<size_t>(result.ptr - buffer.data())));
    }

    void entry(const QString& key, const TrackMetadata& e)
    {
        m_out.append(m_first ? '{' : ',');
        m_first = false;
        string(key);
        raw(":{\"path\":");
        string(e.path);
        raw(",\"title\":");
        string(e.title);
        raw(",\"subtitle\":");
        string(e.subtitle);
        raw(",\"artworkSearchTerm\":");
        string(e.artworkSearchTerm);
        raw(",\"lastUsed\":");
        number(ReferenceDateSeconds::fromDate(e.lastUsed));
        m_out.append('}');
    }

    QByteArray finish()
    {
        // Without entries the opening brace was never written, so both are added here.
        raw(m_first ? std::string_view("{}") : std::string_view("}"));
        return take();
    }

private:
    QByteArray m_out;
    QByteArray m_scratch;
    bool m_first = true;
};

qsizetype expectedBytes(const TrackMetadata& e)
{
    // A guess for the reserve only: sizes are UTF-16 units, and escapes or non-ASCII text can make
    // the buffer grow beyond it. The path counts twice, as key and as member. A path of 8 units
    // and a title of 5, with the other texts empty, give 16 + 5 + 96 = 117.
    return 2 * e.path.size() + e.title.size() + e.subtitle.size() + e.artworkSearchTerm.size() + kEntryOverheadBytes;
}

} // namespace

QByteArray write(const TrackMetadataCache& entries)
{
    qsizetype expected = 2;
    for (const TrackMetadata& e : entries)
        expected += expectedBytes(e);
    Emitter emitter(expected);
    for (auto it = entries.constBegin(); it != entries.constEnd(); ++it)
        emitter.entry(it.key(), it.value());
    return emitter.finish();
}

// The iterators must stay valid during the call, so the cache they point into must not be modified
// meanwhile.
QByteArray write(const std::vector<TrackMetadataCache::const_iterator>& members)
{
    qsizetype expected = 2;
    for (const auto& member : members)
        expected += expectedBytes(member.value());
    Emitter emitter(expected);
    for (const auto& member : members)
        emitter.entry(member.key(), member.value());
    return emitter.finish();
}

} // namespace vesk::TrackMetadataCacheJsonWriter
