/*
 * Parses the answer strictly by type but leniently about absence: a missing member leaves its
 * field empty, while a wrong type fails the decoding. The readers return whether the member was
 * acceptable, not whether it held something. No list at all stands for an unusable answer, which
 * callers can tell from an answer without a match.
 */
#include "ArtworkSearchResponse.h"

#include "ArtworkImageURLs.h"

#include "core/VeskBoundedDecoding.h"
#include "core/VeskText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace vesk {

namespace {

VeskError wrongType(const QString& path)
{
    return VeskError::decoding(QStringLiteral("Unexpected value type."), path);
}

// Whether the member is absent or null (true, nothing stored), a text
// (stored), or of another type (false).
bool readText(const QJsonObject& object, const char* key, std::optional<QString>& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = VeskText::prefixGraphemes(value.toString(), ArtworkSearchResult::kMaxTextCharacters);
    return true;
}

// Relies on readText for the type and absence checks, but not for the address itself, since that
// text may have been cut.
bool readURL(const QJsonObject& object, const char* key, std::optional<QUrl>& field)
{
    std::optional<QString> text;
    if (!readText(object, key, text))
        return false;
    if (!text)
        return true;
    // Read whole, before any cut: an address is used as given or not at all.
    const QString whole = object.value(QLatin1String(key)).toString();
    const QUrl url(whole, QUrl::StrictMode);
    // An empty string is not treated like a missing member; it fails the song.
    if (whole.isEmpty() || !url.isValid())
        return false;
    // A well-formed address that validation turns down leaves the field empty and still counts as
    // read, so the song stays usable.
    field = validatedArtworkURL(url);
    return true;
}

VeskResult<ArtworkSearchResult> decodeResult(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path);
    const QJsonObject object = value.toObject();
    ArtworkSearchResult result;
    // The chain stops at the first bad member, and the partly filled result is dropped with it.
    if (!readText(object, "trackName", result.trackName) || !readText(object, "artistName", result.artistName)
        || !readText(object, "collectionName", result.collectionName)
        || !readURL(object, "artworkUrl100", result.artworkUrl100)
        || !readURL(object, "artworkUrl60", result.artworkUrl60))
        return wrongType(path);
    return result;
}

} // namespace

std::optional<QList<ArtworkSearchResult>> ArtworkSearchResponse::decode(const QByteArray& body)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue results = document.object().value(QLatin1String("results"));
    // A missing key reads as undefined, which is no array either, so both cases end here.
    if (!results.isArray())
        return std::nullopt;
    auto decoded = VeskBoundedDecoding::decodeArray<ArtworkSearchResult>(
        results.toArray(), kMaxResults, decodeResult, QStringLiteral("results"));
    if (!decoded)
        return std::nullopt;
    return std::move(decoded).value();
}

} // namespace vesk
