/*
 * Feeds a playlist through a streaming XML parser and hands each location, paired with its track's
 * title, to the caller's sink. The parser calls back into TrackReader, which gathers element text
 * and holds a track's locations until the track ends, because the title may come after them. The
 * sink can end the read early, and run then sorts out whether the parse finished, was stopped,
 * broke off or was cancelled.
 */
#include "RadioXspfReader.h"

#include <core/xml/VeskXmlStreamParser.h>

#include <QStringList>

#include <string>
#include <string_view>

namespace vesk::RadioXspfReader {

namespace {

// Cuts at the last colon, so "x:track" gives "track"; a name without a colon comes back unchanged.
std::string_view localName(std::string_view name)
{
    const std::size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

class TrackReader final : public VeskXmlHandler {
public:
    explicit TrackReader(const EntrySink& sink) : m_parser(*this, VeskXmlStreamParser::Encoding::Utf8), m_sink(sink)
    {
    }

    VeskStatus run(const QByteArray& document)
    {
        const VeskStatus status = m_parser.parse(document);
        const std::optional<VeskXmlParseFailure> failure = m_parser.failure();
        if (!status && !m_isDone && !failure)
            return status.error(); // cancelled
        // Locations outside a track, and those of a track the document broke
        // off in: the tracks before a break are kept.
        flushTrack();
        // A stop asked for by the sink also makes the parse fail, yet counts as success. Past this
        // test `failure` must hold a value, since the first return took the case without one.
        if (status || m_isDone || m_hasLocations)
            return {};
        return VeskError::decoding(QStringLiteral("The XSPF playlist is not valid XML (line %1: %2).")
                                       .arg(failure->line)
                                       .arg(failure->reason));
    }

    void startElement(std::string_view qualifiedName, const VeskXmlAttributes&) override
    {
        ++m_depth;
        const std::string_view name = localName(qualifiedName);
        if (name == "track") {
            // Drops a title read before the first track, such as the playlist's own, so that it
            // can't pass to a track without one.
            flushTrack();
        } else if (name == "location" || name == "title") {
            m_field = name == "location" ? Field::Location : Field::Title;
            m_fieldDepth = m_depth;
            m_text.clear();
        }
    }

    void endElement(std::string_view qualifiedName) override
    {
        // Compared before the depth is lowered: with a title at depth 4, a child's end tag arrives
        // at depth 5 and leaves the field open.
        if (m_field != Field::None && m_depth == m_fieldDepth) {
            if (m_field == Field::Location) {
                // Decoded only once the element is complete, so a multi-byte character split
                // between two `characters` calls stays whole.
                m_locations.append(QString::fromUtf8(m_text));
                // Stays set when flushTrack empties the list, which is how run knows that a broken
                // document had yielded something.
                m_hasLocations = true;
            } else {
                m_title = QString::fromUtf8(m_text);
            }
            m_field = Field::None;
        }
        --m_depth;
        if (localName(qualifiedName) == "track")
            flushTrack();
    }

    // Only the text directly inside a location or title counts, not that of
    // child elements.
    void characters(std::string_view text) override
    {
        if (m_field != Field::None && m_depth == m_fieldDepth)
            m_text.append(text);
    }

private:
    enum class Field { None, Location, Title };

    void flushTrack()
    {
        for (const QString& location : std::as_const(m_locations)) {
            // Once the sink has declined, m_isDone keeps it from being called again, also by the
            // last flush in run.
            if (!m_isDone && !m_sink(location, m_title)) {
                m_isDone = true;
                m_parser.stop(VeskError::generic(QStringLiteral("The playlist was read far enough.")));
            }
        }
        m_locations.clear();
        m_title.clear();
    }

    VeskXmlStreamParser m_parser;
    const EntrySink& m_sink;
    int m_depth = 0;
    Field m_field = Field::None;
    int m_fieldDepth = 0;
    std::string m_text;
    QStringList m_locations;
    QString m_title;
    bool m_hasLocations = false;
    bool m_isDone = false;
};

} // namespace

VeskStatus read(QStringView text, const EntrySink& sink)
{
    TrackReader reader(sink);
    return reader.run(text.toUtf8());
}

} // namespace vesk::RadioXspfReader
