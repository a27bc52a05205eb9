/*
 * Converts a title record to and from a JSON object and compares records. Reading takes one key at
 * a time through helpers that return either a value or a decoding error naming the key, and it
 * stops at the first failure, so the caller gets a complete record or an error. Both directions
 * share the key constants; changing one makes records stored earlier fail to load.
 */
#include "TrackMetadata.h"

#include "VeskText.h"

#include <QJsonValue>

namespace vesk {

namespace {

const QString kPathKey = QStringLiteral("path");
const QString kTitleKey = QStringLiteral("title");
const QString kSubtitleKey = QStringLiteral("subtitle");
const QString kArtworkSearchTermKey = QStringLiteral("artworkSearchTerm");
const QString kLastUsedKey = QStringLiteral("lastUsed");

VeskError missingKey(const QString& key)
{
    return VeskError::decoding(
        QStringLiteral("The saved title record has no \u201C%1\u201D value.").arg(key));
}

VeskError wrongType(const QString& key, const QString& expected)
{
    return VeskError::decoding(
        QStringLiteral("The saved title record\u2019s \u201C%1\u201D value isn\u2019t %2.").arg(key, expected));
}

VeskResult<QString> readText(const QJsonObject& object, const QString& key)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        return missingKey(key);
    if (!found->isString())
        return wrongType(key, QStringLiteral("a text"));
    return found->toString();
}

VeskResult<QDateTime> readDate(const QJsonObject& object, const QString& key)
{
    VeskResult<QString> text = readText(object, key);
    if (!text.ok()) {
        // readText fails both for a missing key and for a value that is not text; only the second
        // is reworded to ask for a date.
        if (object.contains(key))
            return wrongType(key, QStringLiteral("a date"));
        return text.error();
    }
    const QDateTime date = QDateTime::fromString(*text, Qt::ISODateWithMs);
    if (!date.isValid())
        return wrongType(key, QStringLiteral("a date"));
    // An offset in the text is converted: "2026-12-12T20:18:28.123+02:00" becomes 18:18:28.123
    // UTC.
    return date.toUTC();
}

} // namespace

QJsonObject TrackMetadata::toJson() const
{
    return QJsonObject{
        {kPathKey, path},
        {kTitleKey, title},
        {kSubtitleKey, subtitle},
        {kArtworkSearchTermKey, artworkSearchTerm},
        {kLastUsedKey, lastUsed.toUTC().toString(Qt::ISODateWithMs)},
    };
}

VeskResult<TrackMetadata> TrackMetadata::fromJson(const QJsonObject& object)
{
    TrackMetadata record;
    // Pairing each key with a pointer to its field lets one loop fill the texts; a further text
    // field needs a row here and in toJson.
    for (auto [key, field] : {
             std::pair{&kPathKey, &record.path},
             std::pair{&kTitleKey, &record.title},
             std::pair{&kSubtitleKey, &record.subtitle},
             std::pair{&kArtworkSearchTermKey, &record.artworkSearchTerm},
         }) {
        VeskResult<QString> text = readText(object, *key);
        if (!text.ok())
            return text.error();
        *field = std::move(*text);
    }
    VeskResult<QDateTime> lastUsed = readDate(object, kLastUsedKey);
    if (!lastUsed.ok())
        return lastUsed.error();
    record.lastUsed = *lastUsed;
    return record;
}

// Times compare as instants, so the same moment held in two time zones is equal.
bool operator==(const TrackMetadata& a, const TrackMetadata& b)
{
    return VeskText::canonicallyEqual(a.path, b.path)
        && VeskText::canonicallyEqual(a.title, b.title)
        && VeskText::canonicallyEqual(a.subtitle, b.subtitle)
        && VeskText::canonicallyEqual(a.artworkSearchTerm, b.artworkSearchTerm)
        && a.lastUsed == b.lastUsed;
}

} // namespace vesk
