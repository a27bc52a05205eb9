#include "PodcastOpmlReader.h"

#include "PodcastWebURL.h"
#include "PodcastXmlDocumentText.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskTaskContext.h>
#include <core/VeskURLHelpers.h>

#include <QSet>
#include <QXmlStreamReader>

namespace vesk::PodcastOpmlReader {

namespace {
constexpr qsizetype kMaximumDepth = 128;
}

QList<QUrl> outlineFeedURLs(const QByteArray& document)
{
    const QString text = PodcastXmlDocumentText::repaired(PodcastXmlDocumentText::decode(document));
    QXmlStreamReader reader(text);
    reader.setNamespaceProcessing(false);
    QList<QUrl> urls;
    qsizetype depth = 0;
    while (!reader.atEnd()) {
        if (VeskTaskContext::isCancelled())
            return urls;
        switch (reader.readNext()) {
        case QXmlStreamReader::DTD:
            if (!reader.entityDeclarations().isEmpty())
                return urls;
            break;
        case QXmlStreamReader::StartElement: {
            if (++depth > kMaximumDepth)
                return urls;
            if (reader.qualifiedName().compare(QLatin1String("outline"), Qt::CaseInsensitive) != 0)
                break;
            const QXmlStreamAttributes attributes = reader.attributes();
            const QLatin1String key(attributes.hasAttribute(QLatin1String("xmlUrl")) ? "xmlUrl" : "xmlurl");
            if (!attributes.hasAttribute(key))
                break;
            const QUrl url(attributes.value(key).toString(), QUrl::StrictMode);
            if (url.isRelative() || !isPodcastWebURL(url))
                break;
            urls.append(url);
            if (urls.size() >= kMaximumURLsPerFile)
                return urls;
            break;
        }
        case QXmlStreamReader::EndElement:
            --depth;
            break;
        default:
            break;
        }
    }
    return urls;
}

QList<QUrl> feedURLs(const QStringList& filePaths, qsizetype limit)
{
    QList<QUrl> result;
    if (limit < 1 || VeskTaskContext::isCancelled())
        return result;
    QSet<QString> seenKeys;
    for (const QString& path : filePaths.mid(0, kMaximumFiles)) {
        if (VeskTaskContext::isCancelled())
            return {};
        const std::optional<QByteArray> data = VeskAtomicPersistence::readBoundedFile(path, kMaximumFileBytes);
        if (!data)
            continue;
        const QList<QUrl> urls = outlineFeedURLs(*data);
        if (VeskTaskContext::isCancelled())
            return {};
        for (const QUrl& url : urls) {
            const QString key = normalizedURLKey(QString::fromUtf8(url.toEncoded()));
            if (seenKeys.contains(key))
                continue;
            seenKeys.insert(key);
            result.append(url);
            if (result.size() >= limit)
                return result;
        }
    }
    return result;
}

} // namespace vesk::PodcastOpmlReader
