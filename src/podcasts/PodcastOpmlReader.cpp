/*
 * Extracts feed addresses from outline documents, first per document and then across files. Each
 * document is decoded, repaired and turned into UTF-8, then streamed through a fresh
 * OutlineReader, which collects addresses as elements open. readFeedURLs runs this file by file,
 * drops repeated addresses by key and gathers a sentence for each refusal. Cancellation is checked
 * before and after each parse, so that it is not mistaken for a bad document.
 */
#include "PodcastOpmlReader.h"

#include "PodcastOpmlError.h"
#include "PodcastWebURL.h"
#include "PodcastXmlDocumentText.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskTaskContext.h>
#include <core/VeskURLHelpers.h>
#include <core/xml/VeskXmlStreamParser.h>

#include <QFileInfo>
#include <QSet>

namespace vesk::PodcastOpmlReader {

namespace {

class OutlineReader final : public VeskXmlHandler {
public:
    OutlineReader() : m_parser(*this, VeskXmlStreamParser::Encoding::Utf8) { }

    VeskResult<QList<QUrl>> run(const QByteArray& document, const QString& fileName)
    {
        const VeskStatus status = m_parser.parse(document);
        // Cancellation comes first, because the next test would otherwise pass off the addresses
        // gathered so far as a result.
        if (!status && status.error().isCancelled())
            return status.error();
        // A failed parse still counts as success once an address was found. Only a failure with
        // nothing collected goes on to the error sentences.
        if (status || m_isFull || !m_urls.isEmpty())
            return std::move(m_urls);
        if (const std::optional<VeskXmlParseFailure>& failure = m_parser.failure())
            return VeskError::decoding(PodcastOpmlError::notValidXML(fileName, failure->line, failure->reason));
        if (m_isTooDeep)
            return VeskError::decoding(PodcastOpmlError::tooDeep(fileName, kMaximumDepth));
        return status.error();
    }

    void startElement(std::string_view name, const VeskXmlAttributes& attributes) override
    {
        // Each element counts, not outlines alone: with opml at level 1 and body at level 2, 126
        // nested outlines still fit.
        if (++m_depth > kMaximumDepth) {
            m_isTooDeep = true;
            // The file name is not known here; run() words the error again with it when
            // m_isTooDeep is set.
            m_parser.stop(VeskError::decoding(PodcastOpmlError::tooDeep({}, kMaximumDepth)));
            return;
        }
        if (QLatin1String(name.data(), static_cast<qsizetype>(name.size()))
                .compare(QLatin1String("outline"), Qt::CaseInsensitive) != 0)
            return;
        std::optional<std::string_view> value = attributes.value("xmlUrl");
        if (!value)
            value = attributes.value("xmlurl");
        if (!value)
            return;
        const QUrl url(QString::fromUtf8(*value), QUrl::StrictMode);
        // Strict parsing turns a malformed address into an empty URL, which counts as relative and
        // is dropped here.
        if (url.isRelative() || !isPodcastWebURL(url))
            return;
        m_urls.append(url);
        // Stopping is the way to end the parse early, and it surfaces as a failed status; m_isFull
        // tells run() to treat it as success.
        if (m_urls.size() >= kMaximumURLsPerFile) {
            m_isFull = true;
            m_parser.stop(VeskError::generic(QStringLiteral("The outline limit was reached.")));
        }
    }

    void endElement(std::string_view) override { --m_depth; }
    void characters(std::string_view) override { }

private:
    VeskXmlStreamParser m_parser;
    QList<QUrl> m_urls;
    int m_depth = 0;
    bool m_isFull = false;
    bool m_isTooDeep = false;
};

// A path the bounded reader passed over because the regular file behind it
// is over the limit (links are never followed, so they are not counted).
bool isTooLarge(const QString& path)
{
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink() && info.size() > kMaximumFileBytes;
}

} // namespace

VeskResult<QList<QUrl>> readOutlineFeedURLs(const QByteArray& document, const QString& fileName)
{
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    const QByteArray text = PodcastXmlDocumentText::repaired(PodcastXmlDocumentText::decode(document)).toUtf8();
    OutlineReader reader;
    return reader.run(text, fileName);
}

QList<QUrl> outlineFeedURLs(const QByteArray& document)
{
    return readOutlineFeedURLs(document).valueOr(QList<QUrl>());
}

PodcastOpmlFeedList readFeedURLs(const QStringList& filePaths, qsizetype limit)
{
    PodcastOpmlFeedList result;
    if (limit < 1 || VeskTaskContext::isCancelled())
        return result;
    QSet<QString> seenKeys;
    // The cap applies to the paths given, so files that are passed over use it up as well.
    for (const QString& path : filePaths.mid(0, kMaximumFiles)) {
        if (VeskTaskContext::isCancelled())
            return {};
        const QString fileName = QFileInfo(path).fileName();
        const std::optional<QByteArray> data = VeskAtomicPersistence::readBoundedFile(path, kMaximumFileBytes);
        if (!data) {
            // The bounded read gives no reason for its refusal, so the size is looked up
            // afterwards to single out files that are too large.
            if (isTooLarge(path))
                result.refusals.append(PodcastOpmlError::tooLarge(fileName));
            continue;
        }
        const VeskResult<QList<QUrl>> urls = readOutlineFeedURLs(*data, fileName);
        // Without this check, a cancellation during the parse would be listed below as a refusal
        // of the file.
        if (VeskTaskContext::isCancelled())
            return {};
        if (!urls) {
            result.refusals.append(urls.error().message);
            continue;
        }
        for (const QUrl& url : *urls) {
            // The key serves only for comparison; the address is kept as it was first written.
            const QString key = normalizedURLKey(QString::fromUtf8(url.toEncoded()));
            if (seenKeys.contains(key))
                continue;
            seenKeys.insert(key);
            result.urls.append(url);
            // Returning here leaves the remaining files unread, so they add no refusals either.
            if (result.urls.size() >= limit)
                return result;
        }
    }
    return result;
}

QList<QUrl> feedURLs(const QStringList& filePaths, qsizetype limit)
{
    return readFeedURLs(filePaths, limit).urls;
}

} // namespace vesk::PodcastOpmlReader
