#include "PodcastFeedParser.h"

#include "PodcastFeedError.h"
#include "PodcastFeedValues.h"
#include "PodcastWebURL.h"
#include "PodcastXmlDocumentText.h"

#include <core/VeskTaskContext.h>
#include <core/VeskText.h>

#include <QXmlStreamReader>

namespace vesk::PodcastFeedParser {

namespace {

constexpr qsizetype kMaximumDepth = 128;
constexpr qsizetype kMaximumTextLength = 100'000;
constexpr qsizetype kMaximumEpisodes = 2000;
constexpr qsizetype kMaximumFieldCharacters = 4096;

struct EpisodeBuilder {
    QString guid;
    QString title;
    std::optional<QUrl> mediaURL;
    QString publishedText;
    QString durationText;
    QString summary;
};

void fillOnce(QString& field, const QString& value)
{
    if (field.isEmpty())
        field = value;
}

class FeedReader {
public:
    FeedReader(const QString& document, const QUrl& baseURL) : m_reader(document), m_baseURL(baseURL)
    {
        // On, the reader refuses undeclared prefixes such as "itunes:".
        m_reader.setNamespaceProcessing(false);
    }

    VeskResult<ParsedPodcastFeed> run()
    {
        while (!m_reader.atEnd()) {
            if (VeskTaskContext::isCancelled())
                return VeskError::cancelled();
            switch (m_reader.readNext()) {
            case QXmlStreamReader::DTD:
                if (!m_reader.entityDeclarations().isEmpty())
                    return PodcastFeedError::notValidXML(
                        m_reader.lineNumber(), QStringLiteral("entity declarations are not allowed"));
                break;
            case QXmlStreamReader::StartElement:
                if (m_stack.size() >= kMaximumDepth)
                    return PodcastFeedError::invalidFeed();
                startElement();
                break;
            case QXmlStreamReader::Characters:
                appendText(m_reader.text());
                break;
            case QXmlStreamReader::EndElement:
                endElement();
                if (m_feed.episodes.size() >= kMaximumEpisodes)
                    return finish();
                break;
            default:
                break;
            }
        }
        if (m_reader.hasError() && m_feed.episodes.isEmpty())
            return PodcastFeedError::notValidXML(m_reader.lineNumber(), m_reader.errorString());
        return finish();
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

    QString attribute(QLatin1String name) const
    {
        return m_reader.attributes().value(name).toString();
    }

    std::optional<QUrl> resolvedAttribute(QLatin1String name) const
    {
        if (!m_reader.attributes().hasAttribute(name))
            return std::nullopt;
        return resolveURL(m_reader.attributes().value(name), m_baseURL);
    }

    void startElement()
    {
        const QString name = localName(m_reader.qualifiedName());
        m_stack.append(name);
        m_text.clear();
        if (name == u"item" || name == u"entry") {
            m_episode = EpisodeBuilder();
            return;
        }
        if (m_episode) {
            std::optional<QUrl> media;
            if (name == u"enclosure") {
                media = resolvedAttribute(QLatin1String("url"));
            } else if (name == u"content") {
                const QString type = attribute(QLatin1String("type")).toLower();
                if (!m_reader.attributes().hasAttribute(QLatin1String("type")) || type.startsWith(u"audio/"))
                    media = resolvedAttribute(QLatin1String("url"));
            } else if (name == u"link") {
                if (attribute(QLatin1String("rel")).toLower() == u"enclosure")
                    media = resolvedAttribute(QLatin1String("href"));
            }
            if (media)
                m_episode->mediaURL = media;
            return;
        }
        if (name == u"image" || name == u"thumbnail") {
            const QLatin1String key(
                m_reader.attributes().hasAttribute(QLatin1String("href")) ? "href" : "url");
            if (std::optional<QUrl> artwork = resolvedAttribute(key))
                m_feed.artworkURL = artwork;
        }
    }

    void appendText(QStringView characters)
    {
        const qsizetype room = kMaximumTextLength - m_text.size();
        if (room > 0)
            m_text.append(characters.left(room));
    }

    void endElement()
    {
        const QString name = m_stack.isEmpty() ? QString() : m_stack.last();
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
        if (!m_stack.isEmpty())
            m_stack.removeLast();
        m_text.clear();
    }

    void finishEpisode()
    {
        if (!m_episode->mediaURL)
            return;
        m_feed.episodes.append(PodcastEpisode::make(m_episode->guid, m_episode->title, *m_episode->mediaURL,
            PodcastFeedValues::date(m_episode->publishedText), PodcastFeedValues::duration(m_episode->durationText),
            PodcastFeedValues::plainText(m_episode->summary), false, std::nullopt));
    }

    QXmlStreamReader m_reader;
    QUrl m_baseURL;
    QStringList m_stack;
    QString m_text;
    QString m_feedTitle;
    QString m_feedAuthor;
    std::optional<EpisodeBuilder> m_episode;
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
    const QString document = PodcastXmlDocumentText::repaired(PodcastXmlDocumentText::decode(data, httpCharset));
    FeedReader reader(document, baseURL);
    return reader.run();
}

} // namespace vesk::PodcastFeedParser
