/*
 * Turns a parsed QJsonObject into the flat set of members that station decoding reads. One pass
 * over the object asks member() which field a key belongs to and fills that field through valueOf,
 * so a key without a field is dropped. Tags take a second step, because valueOf records only that
 * a value is an array and not what it holds.
 */
#include "RadioStationJsonMembers.h"

#include <QJsonArray>
#include <QJsonValue>

#include <cmath>

namespace vesk {

namespace {

RadioStationJsonValue valueOf(const QJsonValue& json)
{
    RadioStationJsonValue value;
    switch (json.type()) {
    case QJsonValue::String:
        value.type = RadioStationJsonValue::Type::string;
        value.text = json.toString();
        break;
    case QJsonValue::Double:
        value.type = RadioStationJsonValue::Type::number;
        // For 0 both calls give 0, so the integer is set to 0; for 1.5 they give 0 and 1, so it
        // stays empty.
        value.number = json.toDouble();
        // Qt gives an integer that fits qint64 exactly and the default for
        // any other number: two defaults tell the two apart.
        if (const qint64 integer = json.toInteger(0); integer != 0 || json.toInteger(1) == 0)
            value.integer = integer;
        break;
    case QJsonValue::Bool:
        value.type = RadioStationJsonValue::Type::boolean;
        value.boolean = json.toBool();
        break;
    case QJsonValue::Array: value.type = RadioStationJsonValue::Type::array; break;
    case QJsonValue::Object: value.type = RadioStationJsonValue::Type::object; break;
    case QJsonValue::Null:
    case QJsonValue::Undefined: break;
    }
    return value;
}

} // namespace

std::optional<qint64> RadioStationJsonValue::integerOf(double number)
{
    constexpr double kTwoToThe63 = 9223372036854775808.0;
    // The upper bound is exclusive because 2^63 is one past the largest qint64, while -2^63 is the
    // smallest. The negated form also refuses NaN, which fails both comparisons, before the cast
    // could meet it.
    if (!(number >= -kTwoToThe63 && number < kTwoToThe63) || std::trunc(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

RadioStationJsonValue* RadioStationJsonMembers::member(std::string_view key)
{
    // The length leaves at most two candidates to compare. A new key has to go under the case of
    // its own length, or it is never found.
    switch (key.size()) {
    case 2: return key == "id" ? &id : nullptr;
    case 4: return key == "name" ? &name : key == "tags" ? &tags : nullptr;
    case 5: return key == "codec" ? &codec : nullptr;
    case 7: return key == "country" ? &country : nullptr;
    case 9: return key == "streamURL" ? &streamURL : key == "dateAdded" ? &dateAdded : nullptr;
    case 10: return key == "faviconURL" ? &faviconURL : key == "isFavorite" ? &isFavorite : nullptr;
    case 11: return key == "homepageURL" ? &homepageURL : key == "bitrateKbps" ? &bitrateKbps : nullptr;
    case 12: return key == "presetNumber" ? &presetNumber : nullptr;
    default: return nullptr;
    }
}

RadioStationJsonMembers RadioStationJsonMembers::fromJsonObject(const QJsonObject& object, qsizetype maximumTags)
{
    RadioStationJsonMembers members;
    for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
        const QByteArray key = it.key().toUtf8();
        if (RadioStationJsonValue* value = members.member(std::string_view(key.constData(), size_t(key.size()))))
            *value = valueOf(it.value());
    }
    if (members.tags.type == RadioStationJsonValue::Type::array) {
        const QJsonArray tags = object.value(QLatin1String("tags")).toArray();
        // The count is kept even when it passes the limit and tagValues stays empty, which tells
        // too many tags from none.
        members.tagCount = tags.size();
        if (members.tagCount <= maximumTags) {
            members.tagValues.reserve(members.tagCount);
            for (const QJsonValue& tag : tags)
                members.tagValues.append(valueOf(tag));
        }
    }
    return members;
}

} // namespace vesk
