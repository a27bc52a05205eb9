#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>
#include <string_view>

namespace vesk {

class RadioStationDecodeCache;

// One member of a station object as the JSON text gives it, before the
// station's rules check it. A null counts as absent, as for an optional key.
struct RadioStationJsonValue {
    enum class Type : quint8 { absent, string, number, boolean, array, object };

    Type type = Type::absent;
    QString text;
    // A number as a double, and its exact integer value when it is an
    // integer within qint64's range (an integer beyond a double's precision
    // keeps its exact value); no integer for a fraction or a larger number.
    double number = 0;
    std::optional<qint64> integer;
    bool boolean = false;

    bool isPresent() const { return type != Type::absent; }

    // The integer that `number` is, when it is one within qint64's range
    // (where converting it is defined).
    static std::optional<qint64> integerOf(double number);
};

// The members of one station object that decoding reads; any other key is
// ignored, and a key given twice keeps its last value. Filled either from a
// `QJsonObject` or by the station file's fast reader, so that both decode
// through the same rules.
struct RadioStationJsonMembers {
    RadioStationJsonValue id;
    RadioStationJsonValue name;
    RadioStationJsonValue streamURL;
    RadioStationJsonValue homepageURL;
    RadioStationJsonValue faviconURL;
    RadioStationJsonValue country;
    RadioStationJsonValue codec;
    RadioStationJsonValue bitrateKbps;
    RadioStationJsonValue presetNumber;
    RadioStationJsonValue isFavorite;
    RadioStationJsonValue dateAdded;
    // For an array: its length, and its elements when there are no more
    // than the reader was asked to read.
    RadioStationJsonValue tags;
    qsizetype tagCount = 0;
    QList<RadioStationJsonValue> tagValues;
    // The reader's cache, when it keeps one: decoding parses the home page
    // and favicon addresses through it.
    RadioStationDecodeCache* cache = nullptr;

    // The member read for `key`, or nullptr for a key decoding ignores.
    RadioStationJsonValue* member(std::string_view key);

    // Reads `object`'s members, and its tags when there are at most
    // `maximumTags`.
    static RadioStationJsonMembers fromJsonObject(const QJsonObject& object, qsizetype maximumTags);
};

} // namespace vesk
