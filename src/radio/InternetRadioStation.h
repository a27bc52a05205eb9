#pragma once

#include <core/VeskResult.h>

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <optional>
#include <vector>

namespace vesk {

struct RadioStationJsonMembers;

// One saved internet-radio station. Every station is built through
// `make`, which trims and bounds the texts and drops values out of range, so
// a station held anywhere is already normalized.
struct InternetRadioStation {
    static constexpr qsizetype kMaximumNameCharacters = 1024;
    static constexpr qsizetype kMaximumCountryCharacters = 256;
    static constexpr qsizetype kMaximumTags = 256;
    static constexpr qsizetype kMaximumTagCharacters = 256;
    static constexpr qsizetype kMaximumCodecCharacters = 64;
    static constexpr qint64 kMaximumBitrateKbps = 100'000;
    static constexpr qint64 kMaximumPreset = 9;

    QUuid id;
    QString name;
    QUrl streamURL;
    std::optional<QUrl> homepageURL;
    std::optional<QUrl> faviconURL;
    QString country;
    QStringList tags;
    QString codec;
    std::optional<qint64> bitrateKbps;
    std::optional<qint64> presetNumber;
    bool isFavorite = false;
    QDateTime dateAdded;

    friend bool operator==(const InternetRadioStation&, const InternetRadioStation&) = default;

    // The normalizing constructor; `id`, `streamURL`, `isFavorite` and
    // `dateAdded` are taken as given and the stream address is not tested.
    static InternetRadioStation make(const QUuid& id, const QString& name, const QUrl& streamURL,
        const std::optional<QUrl>& homepageURL, const std::optional<QUrl>& faviconURL, const QString& country,
        const QStringList& tags, const QString& codec, std::optional<qint64> bitrateKbps,
        std::optional<qint64> presetNumber, bool isFavorite, const QDateTime& dateAdded);

    // A new station from literal values (new id, added now, no favicon, no
    // preset, not a favourite); nothing when the stream text is not an http or
    // https address with a host.
    static std::optional<InternetRadioStation> fromLiteral(const QString& name, const QString& streamURLString,
        const std::optional<QUrl>& homepageURL, const QString& country, const QStringList& tags,
        const QString& codec, std::optional<qint64> bitrateKbps);

    // The name a station gets when it has none: its stream's host, or
    // "Internet Radio".
    static QString fallbackName(const QUrl& streamURL);
    // Whether `name` was given rather than made up by `fallbackName`.
    bool hasOwnName() const { return name != fallbackName(streamURL); }

    // The address when it passes `isAcceptedRadioStreamURL`, else nothing.
    static std::optional<QUrl> validatedStreamURL(const std::optional<QUrl>& url);

    // Codec (or "Stream") and, with a bitrate, " · 128 kbps".
    QString detailText() const;
    // The list order: favourites first, then presets 1 to 9, then by name
    // in the user's locale, case-insensitively.
    bool sortsBefore(const InternetRadioStation& other) const;
    // The key under which two stations are the same station.
    QString urlKey() const;

    QJsonObject toJson() const;
    // Decodes one station object; an error when a required key is missing,
    // a value has the wrong type, an address does not parse or there are more
    // than 256 tags.
    static VeskResult<InternetRadioStation> fromJson(const QJsonValue& value, const QString& codingPath = {});
    // The same rules on an object's members as read; the tags must have been
    // read when there are at most kMaximumTags.
    static VeskResult<InternetRadioStation> fromJsonMembers(
        const RadioStationJsonMembers& members, const QString& codingPath = {});
};

// The one stream-address test: http or https (any letter case), a non-empty
// host, at most 8192 bytes of UTF-8.
bool isAcceptedRadioStreamURL(const QUrl& url);
// The station key of `url` (see urlKey) when the address passes
// isAcceptedRadioStreamURL, else nothing; encodes the address once for both.
std::optional<QString> acceptedRadioStreamKey(const QUrl& url);
// The same for an address parsed from `writtenAs`: a plain text (see
// isPlainHttpURLText) is the address's encoding and key, so it is not
// encoded again.
std::optional<QString> acceptedRadioStreamKey(const QUrl& url, const QString& writtenAs);

// Sorts `stations` by `InternetRadioStation::sortsBefore`, keeping ties in order.
void sortRadioStations(QList<InternetRadioStation>& stations);
// The same with the collation key of each station's name made beforehand:
// `nameKeys[i]` is `IcuCollation::sortKey(stations[i].name)`.
void sortRadioStations(QList<InternetRadioStation>& stations, std::vector<QByteArray> nameKeys);
// Puts `station` into the sorted list `stations` where sorting the list with
// the station appended would put it.
void insertRadioStationSorted(QList<InternetRadioStation>& stations, InternetRadioStation station);

// The file's date form: ISO 8601 in UTC, whole seconds, trailing "Z".
QString radioDateString(const QDateTime& date);
std::optional<QDateTime> parseRadioDate(const QString& text);

} // namespace vesk
