/*
 * Turns the bytes of a store file into a payload. The version is checked before any record is
 * decoded; then one array reader walks the subscriptions, and each of them walks its episodes the
 * same way. The small field readers tell three outcomes apart: a value, nothing, or an error. A
 * path string grows on the way down, so an error names its place, and errors travel back up as
 * return values. The simdjson elements passed around are views into the parser owned by the
 * outermost call.
 */
#include "PodcastStoreJsonReader.h"

#include "PodcastRecordLimits.h"

#include <core/VeskBoundedDecoding.h>
#include <core/VeskPaths.h>
#include <core/json/SimdjsonReading.h>
#include <library/LibraryTimestamp.h>

#include <simdjson.h>

namespace vesk::PodcastStoreJsonReader {

namespace dom = simdjson::dom;
using namespace PodcastRecordLimits;

namespace {

VeskError failure(const QString& path, const char* what)
{
    return VeskError::decoding(QString::fromLatin1(what), path);
}

// The fold runs in argument order and keeps the first failure: if both title and published failed,
// title's error is reported. The pointer leads into the caller's own results, so it must be used
// while they exist; null means that none failed.
template <typename... Results>
const VeskError* firstError(const Results&... results)
{
    const VeskError* found = nullptr;
    ((found = found ? found : (results ? nullptr : &results.error())), ...);
    return found;
}

// The member `name`, or nothing when it is absent or null.
std::optional<dom::element> member(dom::object object, std::string_view name)
{
    dom::element value;
    // Treating null like an absent key lets the callers handle both with one default or one
    // "missing" error.
    if (object[name].get(value) != simdjson::SUCCESS || value.is_null())
        return std::nullopt;
    return value;
}

// An empty outer result is an error, an empty inner optional an absent member. An empty string in
// the file is a present value and stays distinct from both.
VeskResult<std::optional<QString>> optionalString(dom::object object, std::string_view name, const QString& path)
{
    const std::optional<dom::element> value = member(object, name);
    if (!value)
        return std::optional<QString>();
    std::string_view text;
    if (value->get_string().get(text) != simdjson::SUCCESS)
        return failure(path, "Expected a string.");
    return std::optional<QString>(SimdjsonReading::text(text));
}

VeskResult<QUrl> urlFrom(std::string_view text, const QString& path)
{
    // The view is not null-terminated, so its length is passed along. StrictMode makes a malformed
    // address invalid instead of quietly repairing it.
    const QUrl url = QUrl::fromEncoded(QByteArray(text.data(), static_cast<qsizetype>(text.size())), QUrl::StrictMode);
    if (text.empty() || !url.isValid())
        return failure(path, "Invalid URL string.");
    // Some spellings (a "#" inside a fragment) are written back escaped; the
    // record holds the form the next save writes, so that it reads back equal.
    return QUrl::fromEncoded(url.toEncoded(), QUrl::StrictMode);
}

VeskResult<std::optional<QUrl>> optionalURL(dom::object object, std::string_view name, const QString& path)
{
    const std::optional<dom::element> value = member(object, name);
    if (!value)
        return std::optional<QUrl>();
    std::string_view text;
    if (value->get_string().get(text) != simdjson::SUCCESS)
        return failure(path, "Expected a URL string.");
    VeskResult<QUrl> url = urlFrom(text, path);
    if (!url)
        return url.error();
    return std::optional<QUrl>(url.value());
}

// A date that is present but unparsable is an error, not an absent date, so a damaged value can't
// silently turn an episode into an undated one.
VeskResult<std::optional<QDateTime>> optionalDate(dom::object object, std::string_view name, const QString& path)
{
    const std::optional<dom::element> value = member(object, name);
    if (!value)
        return std::optional<QDateTime>();
    std::string_view text;
    if (value->get_string().get(text) != simdjson::SUCCESS)
        return failure(path, "Expected a date string.");
    std::optional<QDateTime> date = LibraryTimestamp::parseFileDateTime(text);
    if (!date)
        return failure(path, "Expected date string to be ISO8601-formatted.");
    return date;
}

VeskResult<PodcastEpisode> readEpisode(dom::element element, const QString& path)
{
    dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return failure(path, "Expected an object.");
    // Each field is read before any is checked, so the order of arguments to firstError alone
    // decides which of several errors is reported.
    auto id = optionalString(object, "id", path + QLatin1String(".id"));
    auto title = optionalString(object, "title", path + QLatin1String(".title"));
    auto media = optionalURL(object, "mediaURL", path + QLatin1String(".mediaURL"));
    auto published = optionalDate(object, "publishedAt", path + QLatin1String(".publishedAt"));
    auto summary = optionalString(object, "summary", path + QLatin1String(".summary"));
    auto downloaded = optionalString(object, "downloadedPath", path + QLatin1String(".downloadedPath"));
    if (const VeskError* error = firstError(id, title, media,
             published, summary, downloaded))
        return *error;
    // The one member an episode can't do without. A null address ends here too, since it reads as
    // absent.
    if (!media.value())
        return failure(path + QLatin1String(".mediaURL"), "Missing required key.");
    std::optional<double> duration;
    if (const auto value = member(object, "duration")) {
        double number = 0;
        // simdjson converts whole numbers here as well, so 1800 is accepted and becomes 1800.0. An
        // absent duration stays empty and is not turned into 0.
        if (value->get_double().get(number) != simdjson::SUCCESS)
            return failure(path + QLatin1String(".duration"), "Expected a number.");
        duration = number;
    }
    bool isPlayed = false;
    if (const auto value = member(object, "isPlayed")) {
        if (value->get_bool().get(isPlayed) != simdjson::SUCCESS)
            return failure(path + QLatin1String(".isPlayed"), "Expected a Boolean.");
    }
    std::optional<QString> downloadedPath = downloaded.value();
    // Unlike a value of the wrong type, an unacceptable path costs only the download record: the
    // episode is kept as not downloaded.
    if (downloadedPath && !VeskPaths::isSafeLocalPath(*downloadedPath))
        downloadedPath.reset();
    return PodcastEpisode::make(id.value().value_or(QString()), title.value().value_or(QString()), *media.value(),
        published.value(), duration, summary.value().value_or(QString()), isPlayed, std::move(downloadedPath));
}

// A list reader over a JSON array for the bounded decoding.
template <typename T, typename Decode>
class ArrayContainer {
public:
    // The iterator is taken from the parameter, and both it and the array are light views, so the
    // parser's document has to outlive this object.
    ArrayContainer(dom::array array, Decode decode, QString path)
        : m_array(array), m_iterator(array.begin()), m_decode(decode), m_path(std::move(path)) {}
    std::optional<qint64> count() const { return SimdjsonReading::count(m_array); }
    bool isAtEnd() const { return m_iterator == m_array.end(); }
    QString codingPath() const { return m_path; }
    // Reads the current element without a check, so isAtEnd must be false beforehand. The iterator
    // moves on before decoding, which means that a failed element has been passed as well.
    VeskResult<T> decodeNext()
    {
        const dom::element element = *m_iterator;
        ++m_iterator;
        // The index belongs to the element just read and counts from 0, giving paths such as
        // "subscriptions[2].episodes[0].title" once the nested readers add their parts.
        return m_decode(element, m_path + QLatin1Char('[') + QString::number(m_index++) + QLatin1Char(']'));
    }

private:
    dom::array m_array;
    dom::array::iterator m_iterator;
    Decode m_decode;
    QString m_path;
    qint64 m_index = 0;
};

// The list itself is required: absent, null and not an array all give the same error. The limit is
// enforced by the bounded decoding, to which the container is handed.
template <typename T, typename Decode>
VeskResult<QList<T>> readArray(dom::object object, std::string_view name, qint64 maximumCount, Decode decode,
    const QString& path)
{
    const std::optional<dom::element> value = member(object, name);
    dom::array array;
    if (!value || value->get_array().get(array) != simdjson::SUCCESS)
        return failure(path, "Expected an array.");
    ArrayContainer<T, Decode> container(array, decode, path);
    return VeskBoundedDecoding::decodeArray<T>(container, maximumCount);
}

VeskResult<PodcastSubscription> readSubscription(dom::element element, const QString& path)
{
    dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return failure(path, "Expected an object.");
    auto idText = optionalString(object, "id", path + QLatin1String(".id"));
    auto feed = optionalURL(object, "feedURL", path + QLatin1String(".feedURL"));
    auto title = optionalString(object, "title", path + QLatin1String(".title"));
    auto author = optionalString(object, "author", path + QLatin1String(".author"));
    auto artwork = optionalURL(object, "artworkURL", path + QLatin1String(".artworkURL"));
    auto added = optionalDate(object, "dateAdded", path + QLatin1String(".dateAdded"));
    auto refreshed = optionalDate(object, "lastRefreshed", path + QLatin1String(".lastRefreshed"));
    if (const VeskError* error = firstError(idText, feed, title,
             author, artwork, added, refreshed))
        return *error;
    if (!feed.value())
        return failure(path + QLatin1String(".feedURL"), "Missing required key.");
    // Used when the file holds no id. Such a record gets a different id on each read until a save
    // writes one down.
    QUuid id = QUuid::createUuid();
    if (idText.value()) {
        id = QUuid::fromString(*idText.value());
        // fromString returns the null UUID for text it can't parse, so an all-zero id is rejected
        // too. The length test admits only the plain form with hyphens: 32 digits and 4 hyphens
        // make 36, while the braced form has 38 characters.
        if (id.isNull() || idText.value()->size() != 36)
            return failure(path + QLatin1String(".id"), "Attempted to decode UUID from invalid UUID string.");
    }
    // Read only after the subscription's own fields have passed, so an error in those is reported
    // before any in its episodes.
    auto episodes = readArray<PodcastEpisode>(object, "episodes", kMaximumEpisodesPerSubscription, readEpisode,
        path + QLatin1String(".episodes"));
    if (!episodes)
        return episodes.error();
    // Missing texts become empty strings and a missing dateAdded becomes the time of reading,
    // while a missing lastRefreshed stays empty.
    return PodcastSubscription::make(id, *feed.value(), title.value().value_or(QString()),
        author.value().value_or(QString()), artwork.value(), std::move(episodes).value(),
        added.value().value_or(QDateTime::currentDateTimeUtc()), refreshed.value());
}

} // namespace

VeskResult<PodcastStorePayload> read(const QByteArray& data)
{
    // Owns the parsed document that every element below points into, so it must live until the
    // payload is built.
    dom::parser parser;
    dom::element root;
    if (SimdjsonReading::parse(parser, data).get(root) != simdjson::SUCCESS)
        return failure(QString(), "The data isn't valid JSON.");
    dom::object object;
    if (root.get_object().get(object) != simdjson::SUCCESS)
        return failure(QString(), "Expected an object.");
    const std::optional<dom::element> version = member(object, "version");
    int64_t versionNumber = 0;
    if (!version || version->get_int64().get(versionNumber) != simdjson::SUCCESS)
        return failure(QStringLiteral("version"), "Expected an integer.");
    // Must match exactly: an older number is refused just like a newer one, since there is no
    // conversion step here. Raising kCurrentVersion alone would therefore make existing files
    // unreadable.
    if (versionNumber != PodcastStorePayload::kCurrentVersion)
        return failure(QStringLiteral("version"), "Unsupported podcast store version.");
    // The path starts without a leading dot because this is the top level; deeper parts are
    // appended to it.
    auto subscriptions = readArray<PodcastSubscription>(object, "subscriptions", kMaximumSubscriptions,
        readSubscription, QStringLiteral("subscriptions"));
    if (!subscriptions)
        return subscriptions.error();
    return PodcastStorePayload::make(std::move(subscriptions).value());
}

} // namespace vesk::PodcastStoreJsonReader
