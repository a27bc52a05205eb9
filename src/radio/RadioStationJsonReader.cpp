/*
 * Parses a station list with simdjson and decodes its stations in parallel. read checks the root,
 * the version and the count on the calling thread, then splits the list into parts; a part turns
 * each element into members, decodes them by the station's own rules and writes the result to that
 * station's slot. Each part has its own cache, so the parts share only the parsed document, which
 * they just read, and the first error, which a mutex guards. An empty optional means the text was
 * not taken at all, while an error inside it concerns one station.
 */
#include "RadioStationJsonReader.h"

#include "RadioStationDecodeCache.h"
#include "RadioStationJsonMembers.h"

#include <core/icu/IcuCollation.h>
#include <core/json/SimdjsonReading.h>
#include <library/LibraryParallelRange.h>

#include <QHashFunctions>

#include <simdjson.h>

#include <mutex>
#include <vector>

namespace vesk::RadioStationJsonReader {

namespace dom = simdjson::dom;

namespace {

// Stations per part of the parallel decode: enough that handing a part to
// another thread costs far less than decoding it.
constexpr qsizetype kMinimumStationsPerPart = 500;

// `shared`: the text is one that repeats across a list, taken from the cache.
RadioStationJsonValue valueOf(dom::element element, RadioStationDecodeCache* shared = nullptr)
{
    RadioStationJsonValue value;
    // Each case has already matched the element's type, so the value_unsafe calls cannot ask for
    // the wrong one.
    switch (element.type()) {
    case dom::element_type::STRING: {
        const std::string_view text = element.get_string().value_unsafe();
        value.type = RadioStationJsonValue::Type::string;
        value.text = shared ? shared->text(text) : SimdjsonReading::text(text);
        break;
    }
    case dom::element_type::INT64: {
        const qint64 integer = element.get_int64().value_unsafe();
        value.type = RadioStationJsonValue::Type::number;
        value.integer = integer;
        value.number = double(integer);
        break;
    }
    case dom::element_type::UINT64:
        // Past qint64: never an integer the station takes.
        value.type = RadioStationJsonValue::Type::number;
        value.number = double(element.get_uint64().value_unsafe());
        break;
    case dom::element_type::DOUBLE:
        value.type = RadioStationJsonValue::Type::number;
        value.number = element.get_double().value_unsafe();
        // A number written as 128.0 or 1e3 arrives as a double and still counts as the integer 128
        // or 1000; 128.5 leaves the integer empty.
        value.integer = RadioStationJsonValue::integerOf(value.number);
        break;
    case dom::element_type::BOOL:
        value.type = RadioStationJsonValue::Type::boolean;
        value.boolean = element.get_bool().value_unsafe();
        break;
    case dom::element_type::ARRAY: value.type = RadioStationJsonValue::Type::array; break;
    case dom::element_type::OBJECT: value.type = RadioStationJsonValue::Type::object; break;
    // The type stays absent, so a null reads like a missing key.
    case dom::element_type::NULL_VALUE: break;
    }
    return value;
}

RadioStationJsonMembers membersOf(dom::object object, RadioStationDecodeCache& cache)
{
    RadioStationJsonMembers members;
    members.cache = &cache;
    dom::array tags;
    // A hit replaces the whole value, so a later null also clears what an earlier copy of the key
    // gave.
    for (const dom::key_value_pair field : object) {
        RadioStationJsonValue* member = members.member(field.key);
        if (!member)
            continue;
        const bool repeats = member == &members.country || member == &members.codec
            || member == &members.homepageURL || member == &members.faviconURL;
        *member = valueOf(field.value, repeats ? &cache : nullptr);
        // When the last "tags" is not an array, this handle may still point at an earlier one; the
        // type check after the loop keeps it from being read.
        if (member == &members.tags && member->type == RadioStationJsonValue::Type::array)
            tags = field.value.get_array().value_unsafe();
    }
    if (members.tags.type == RadioStationJsonValue::Type::array) {
        members.tagCount = qsizetype(tags.size());
        if (members.tagCount <= InternetRadioStation::kMaximumTags) {
            members.tagValues.reserve(members.tagCount);
            for (const dom::element tag : tags)
                members.tagValues.append(valueOf(tag, &cache));
        }
    }
    return members;
}

VeskResult<InternetRadioStation> decodeStation(
    dom::element element, qsizetype index, RadioStationDecodeCache& cache, StationKeys* keys)
{
    const auto path = [index] { return QStringLiteral("stations[") + QString::number(index) + QLatin1Char(']'); };
    dom::object object;
    if (element.get_object().get(object) != simdjson::SUCCESS)
        return VeskError::decoding(QStringLiteral("Expected an object at %1.").arg(path()), path());
    const RadioStationJsonMembers members = membersOf(object, cache);
    // The coding path only shows in an error: it is made only then, and the
    // station decoded again with it to give the error its place.
    VeskResult<InternetRadioStation> station = InternetRadioStation::fromJsonMembers(members);
    if (!station)
        return InternetRadioStation::fromJsonMembers(members, path());
    if (keys) {
        // The stream address was parsed from this text.
        keys->streamKey = acceptedRadioStreamKey(station->streamURL, members.streamURL.text);
        // A refused address leaves the hash at 0, so the hash means something only when streamKey
        // is set.
        if (keys->streamKey)
            keys->streamKeyHash = qHash(*keys->streamKey, QHashSeed::globalSeed());
        keys->nameKey = IcuCollation::sortKey(station->name);
    }
    return station;
}

} // namespace

std::optional<VeskResult<QList<InternetRadioStation>>> read(const QByteArray& data, qsizetype maximumStations,
    qint64 formatVersion, std::vector<StationKeys>* keys)
{
    // The parser owns the document that the elements and their texts point into, so it has to
    // live, without parsing anything else, until the last part is decoded.
    dom::parser parser;
    dom::object root;
    if (SimdjsonReading::parseObject(parser, data).get(root) != simdjson::SUCCESS)
        return std::nullopt;
    // A key given twice counts with its last value, as for QJsonDocument.
    std::optional<dom::element> version;
    std::optional<dom::element> stationList;
    for (const dom::key_value_pair field : root) {
        if (field.key == "version")
            version = field.value;
        else if (field.key == "stations")
            stationList = field.value;
    }
    double versionNumber = 0;
    // get_double also converts integer elements, so 1 and 1.0 both match version 1, while the
    // string "1" does not.
    if (!version || version->get_double().get(versionNumber) != simdjson::SUCCESS
        || versionNumber != double(formatVersion))
        return std::nullopt;
    dom::array array;
    if (!stationList || stationList->get_array().get(array) != simdjson::SUCCESS)
        return std::nullopt;
    const qsizetype count = qsizetype(SimdjsonReading::count(array));
    // Checked before any space is reserved per station; a list of exactly maximumStations still
    // passes.
    if (count > maximumStations)
        return std::nullopt;

    // simdjson reaches an array's element by walking from its start, so the small element handles
    // are copied out first to let each part begin at its own index.
    std::vector<dom::element> elements;
    elements.reserve(size_t(count));
    for (const dom::element element : array)
        elements.push_back(element);

    // All the slots exist before the parts start, and data() detaches the list here, on one
    // thread. The parts then write different slots through a plain pointer and need no lock.
    QList<InternetRadioStation> stations(count);
    InternetRadioStation* slots = stations.data();
    if (keys) {
        // Cleared before resizing, so a reused vector carries no keys over from an earlier list.
        keys->clear();
        keys->resize(size_t(count));
    }
    StationKeys* keySlots = keys ? keys->data() : nullptr;
    std::mutex errorLock;
    // One past the last index, so the first failure of any station is lower and gets recorded.
    qsizetype errorIndex = count;
    std::optional<VeskError> error;
    // The lambda holds references to locals that are read right after the call, so forEachPart
    // must not return before every part is done.
    LibraryParallelRange::forEachPart(count, kMinimumStationsPerPart, [&](qsizetype begin, qsizetype end) {
        RadioStationDecodeCache cache;
        for (qsizetype i = begin; i < end; ++i) {
            VeskResult<InternetRadioStation> station
                = decodeStation(elements[size_t(i)], i, cache, keySlots ? keySlots + i : nullptr);
            if (station) {
                slots[i] = std::move(station).value();
                continue;
            }
            // The list is refused at its first undecodable station.
            std::lock_guard lock(errorLock);
            // If stations 700 and 120 fail in different parts, the error of 120 is kept whichever
            // comes first, so the result does not depend on thread timing.
            if (i < errorIndex) {
                errorIndex = i;
                error = station.error();
            }
            // The rest of this part has higher indexes and cannot give an earlier error. Other
            // parts go on, since one of them may hold a lower index.
            return;
        }
    });
    // After an error the keys vector still has one entry per station, but only some are filled.
    if (error)
        return VeskResult<QList<InternetRadioStation>>(*error);
    return VeskResult<QList<InternetRadioStation>>(std::move(stations));
}

} // namespace vesk::RadioStationJsonReader
