#include "PodcastFeedParser.h"

#include "PodcastFeedError.h"
#include "PodcastFeedValues.h"
#include "PodcastWebURL.h"
#include "PodcastXmlDocumentText.h"

#include <core/VeskTaskContext.h>
#include <core/VeskText.h>
#include <core/xml/VeskXmlStreamParser.h>

namespace vesk::PodcastFeedParser {

namespace {

constexpr qsizetype kMaximumDepth = 128;
constexpr qsizetype kMaximumTextLength = 100'000;
constexpr qsizetype kMaximumEpisodes = 2000;
constexpr qsizetype kMaximumFieldCharacters = 4096;

// How likely a media candidate is to be something to listen to, by what it
// declares: a later candidate replaces an earlier one only when it ranks at
// least as high, so a cover picture listed after the audio stays a picture.
enum class MediaRank { None, PictureOrText, Other, Audio };

MediaRank mediaRank(const QString& type, const QString& medium)
{
    if (type.startsWith(u"audio/") || medium == u"audio")
        return MediaRank::Audio;
    if (type.startsWith(u"image/") || type.startsWith(u"text/") || medium == u"image")
        return MediaRank::PictureOrText;
    return MediaRank::Other;
}

struct EpisodeBuilder {
    QString guid;
    QString title;
    std::optional<QUrl> mediaURL;
    MediaRank mediaRank = MediaRank::None;
    QString publishedText;
    QString durationText;
    QString summary;
};

void fillOnce(QString& field, const QString& value)
{
    if (field.isEmpty())
        field = value;
}

class FeedReader final : public VeskXmlHandler {
public:
    explicit FeedReader(const QUrl& baseURL)
        : m_parser(*this, VeskXmlStreamParser::Encoding::Utf8), m_baseURL(baseURL) { }

    // `document` is UTF-8 text; a declaration naming another encoding is
    // ignored, the text having been decoded already.
    VeskResult<ParsedPodcastFeed> run(const QByteArray& document)
    {
        const VeskStatus status = m_parser.parse(document);
        if (status || m_reachedEpisodeLimit)
            return finish();
        if (const std::optional<VeskXmlParseFailure>& failure = m_parser.failure()) {
            if (m_feed.episodes.isEmpty())
                return PodcastFeedError::notValidXML(failure->line, failure->reason);
            return finish();
        }
        // Cancellation, or a limit of this reader.
        return status.error();
    }

    void startElement(std::string_view qualifiedName, const VeskXmlAttributes& attributes) override
    {
        if (m_stack.size() >= kMaximumDepth) {
            m_parser.stop(PodcastFeedError::invalidFeed());
            return;
        }
        const QString name = localName(QString::fromUtf8(qualifiedName));
        m_stack.append(name);
        m_text.clear();
        if (m_sourceDepth > 0)
            return;
        if (name == u"item" || name == u"entry") {
            m_episode = EpisodeBuilder();
            return;
        }
        if (m_episode) {
            // An Atom entry's <source> describes the feed the entry was
            // copied from: its id, title, dates and links are not the entry's.
            if (name == u"source") {
                m_sourceDepth = m_stack.size();
                return;
            }
            std::optional<QUrl> media;
            if (name == u"enclosure") {
                media = resolvedAttribute(attributes, "url");
            } else if (name == u"content") {
                const QString type = attribute(attributes, "type").toLower();
                if (!attributes.contains("type") || type.startsWith(u"audio/"))
                    media = resolvedAttribute(attributes, "url");
            } else if (name == u"link") {
                if (attribute(attributes, "rel").toLower() == u"enclosure")
                    media = resolvedAttribute(attributes, "href");
            }
            if (!media)
                return;
            const MediaRank rank
                = mediaRank(attribute(attributes, "type").toLower(), attribute(attributes, "medium").toLower());
            if (rank >= m_episode->mediaRank) {
                m_episode->mediaURL = media;
                m_episode->mediaRank = rank;
            }
            return;
        }
        if (name == u"image" || name == u"thumbnail") {
            const char* key = attributes.contains("href") ? "href" : "url";
            if (std::optional<QUrl> artwork = resolvedAttribute(attributes, key))
                m_feed.artworkURL = artwork;
        }
    }

    void characters(std::string_view text) override
    {
        const qsizetype room = kMaximumTextLength - m_text.size();
        if (room > 0)
            m_text.append(QStringView(QString::fromUtf8(text)).left(room));
    }

    void endElement(std::string_view) override
    {
        const QString name = m_stack.isEmpty() ? QString() : m_stack.last();
        if (m_sourceDepth > 0) {
            if (m_stack.size() == m_sourceDepth)
                m_sourceDepth = 0;
        } else {
            endField(name);
        }
        if (!m_stack.isEmpty())
            m_stack.removeLast();
        m_text.clear();
        if (m_feed.episodes.size() >= kMaximumEpisodes) {
            m_reachedEpisodeLimit = true;
            m_parser.stop(VeskError::generic(QStringLiteral("The episode limit was reached.")));
        }
    }

private:
    ParsedPodcastFeed finish()
    {
        m_feed.title = VeskText::prefixGraphemes(PodcastFeedValues::collapsedWhitespace(m_feedTitle),
            kMaximumFieldCharacters);
        m_feed.author = VeskText::prefixGraphemes(PodcastFeedValues::collapsedWhitespace(m_feedAuthor),
            kMaximumFieldCharacters);
        return std::move(m_feed);
    }

    static QString attribute(const VeskXmlAttributes& attributes, const char* name)
    {
        const std::optional<std::string_view> value = attributes.value(name);
        return value ? QString::fromUtf8(*value) : QString();
    }

    std::optional<QUrl> resolvedAttribute(const VeskXmlAttributes& attributes, const char* name) const
    {
        const std::optional<std::string_view> value = attributes.value(name);
        if (!value)
            return std::nullopt;
        return resolveURL(QString::fromUtf8(*value), m_baseURL);
    }

    void endField(const QString& name)
    {
        const QString value = PodcastFeedValues::collapsedWhitespace(m_text);
        if (!m_episode) {
            if (name == u"title")
                fillOnce(m_feedTitle, value);
            else if (name == u"author" || name == u"creator")
                fillOnce(m_feedAuthor, value);
            else if (name == u"url" && m_stack.size() >= 2 && m_stack[m_stack.size() - 2] == u"image") {
                if (std::optional<QUrl> artwork = resolveURL(value, m_baseURL))
                    m_feed.artworkURL = artwork;
            }
        } else if (name == u"guid" || name == u"id") {
            fillOnce(m_episode->guid, value);
        } else if (name == u"title") {
            fillOnce(m_episode->title, value);
        } else if (name == u"pubdate" || name == u"published" || name == u"updated") {
            fillOnce(m_episode->publishedText, value);
        } else if (name == u"duration") {
            fillOnce(m_episode->durationText, value);
        } else if (name == u"description" || name == u"summary" || name == u"encoded") {
            fillOnce(m_episode->summary, value);
        } else if (name == u"item" || name == u"entry") {
            finishEpisode();
            m_episode.reset();
        }
    }

    void finishEpisode()
    {
        if (!m_episode->mediaURL)
            return;
        m_feed.episodes.append(PodcastEpisode::make(m_episode->guid, m_episode->title, *m_episode->mediaURL,
            PodcastFeedValues::date(m_episode->publishedText), PodcastFeedValues::duration(m_episode->durationText),
            PodcastFeedValues::plainText(m_episode->summary), false, std::nullopt));
    }

    VeskXmlStreamParser m_parser;
    QUrl m_baseURL;
    QStringList m_stack;
    QString m_text;
    QString m_feedTitle;
    QString m_feedAuthor;
    std::optional<EpisodeBuilder> m_episode;
    // The depth of the open <source> of an entry, 0 outside one.
    qsizetype m_sourceDepth = 0;
    bool m_reachedEpisodeLimit = false;
    ParsedPodcastFeed m_feed;
};

} // namespace

QString localName(QStringView qualifiedName)
{
    const QList<QStringView> segments = qualifiedName.split(u':', Qt::SkipEmptyParts);
    if (segments.isEmpty())
        return qualifiedName.toString().toLower();
    return segments.last().toString().toLower();
}

std::optional<QUrl> resolveURL(QStringView text, const QUrl& baseURL)
{
    const QString trimmed = text.trimmed().toString();
    if (trimmed.isEmpty())
        return std::nullopt;
    const QUrl relative(trimmed, QUrl::TolerantMode);
    if (!relative.isValid())
        return std::nullopt;
    const QUrl resolved = baseURL.resolved(relative);
    if (!isPodcastWebURL(resolved))
        return std::nullopt;
    return resolved;
}

VeskResult<ParsedPodcastFeed> parse(const QByteArray& data, const QUrl& baseURL, const QString& httpCharset)
{
    if (VeskTaskContext::isCancelled())
        return VeskError::cancelled();
    const QByteArray document
        = PodcastXmlDocumentText::repaired(PodcastXmlDocumentText::decode(data, httpCharset)).toUtf8();
    FeedReader reader(baseURL);
    return reader.run(document);
}

} // namespace vesk::PodcastFeedParser
