/*
 * Stores the station list as one versioned JSON file and reads it back. Writing goes through
 * encode(), which enforces the station and size limits, and then an atomic write. Reading tries
 * RadioStationJsonReader first and turns to the QJsonDocument reader for input that one does not
 * take. load() also drops stations without an accepted stream address and repeated streams, then
 * sorts the rest, using the keys from the fast reader or making them itself.
 */
#include "RadioStationFile.h"

#include "RadioStationJsonReader.h"

#include <core/VeskAppFolders.h>
#include <core/VeskAtomicPersistence.h>
#include <core/VeskBoundedDecoding.h>
#include <core/VeskPersistenceLoad.h>
#include <core/VeskText.h>
#include <core/icu/IcuCollation.h>
#include <library/LibraryParallelRange.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QHashFunctions>

#include <bit>
#include <optional>
#include <vector>

#include <simdjson.h>

namespace vesk::RadioStationFile {

namespace {

// Stations per part when the stream keys are made on several threads.
constexpr qsizetype kMinimumStationsPerPart = 500;

} // namespace

QString defaultPath()
{
    auto folder = VeskAppFolders::dataDirectory();
    const QString base = folder ? *folder : QDir::homePath() + QStringLiteral("/.local/share/Vesk");
    return base + QStringLiteral("/InternetRadio.json");
}

VeskResult<QByteArray> encode(const QList<InternetRadioStation>& stations)
{
    // Only the first kMaximumStations are encoded; later ones are left out without an error.
    const qsizetype count = std::min(stations.size(), kMaximumStations);
    // A list whose texts alone pass the limit cannot make a file within it;
    // refuse it before building the document.
    qint64 textBytes = 0;
    // Addresses are not part of this sum, so getting through the loop does not prove that the file
    // fits. The finished data is measured again below.
    for (qsizetype i = 0; i < count; ++i) {
        const InternetRadioStation& station = stations.at(i);
        textBytes += VeskText::utf8ByteCount(station.name) + VeskText::utf8ByteCount(station.country)
            + VeskText::utf8ByteCount(station.codec);
        for (const QString& tag : station.tags)
            textBytes += VeskText::utf8ByteCount(tag);
        if (textBytes > kMaximumBytes)
            return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace);
    }
    QJsonArray array;
    for (qsizetype i = 0; i < count; ++i)
        array.append(stations.at(i).toJson());
    QJsonObject root;
    root.insert(QStringLiteral("stations"), array);
    root.insert(QStringLiteral("version"), kFormatVersion);
    QByteArray data = QJsonDocument(root).toJson(QJsonDocument::Compact);
    if (data.size() > kMaximumBytes)
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace);
    return data;
}

namespace {

// The general reader, for what the fast one does not take.
VeskResult<QList<InternetRadioStation>> decodeDocument(const QByteArray& data)
{
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject())
        return VeskError::decoding(QStringLiteral("The station file is not a JSON object."));
    const QJsonObject root = document.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // A missing version is refused like a different one, before the station list is looked at.
    if (!version.isDouble() || version.toDouble() != static_cast<double>(kFormatVersion))
        return VeskError::decoding(QStringLiteral("The station file has an unknown version."), QStringLiteral("version"));
    const QJsonValue stations = root.value(QStringLiteral("stations"));
    if (!stations.isArray())
        return VeskError::decoding(QStringLiteral("The station file has no station list."), QStringLiteral("stations"));
    return VeskBoundedDecoding::decodeArray<InternetRadioStation>(
        stations.toArray(), kMaximumStations,
        [](const QJsonValue& value, const QString& path) { return InternetRadioStation::fromJson(value, path); },
        QStringLiteral("stations"));
}

// Decoded stations and, when the fast reader made them, their keys.
struct DecodedList {
    QList<InternetRadioStation> stations;
    // Either empty or parallel to stations, index for index.
    std::vector<RadioStationJsonReader::StationKeys> keys;
};

VeskResult<DecodedList> decodeWithKeys(const QByteArray& data)
{
    DecodedList decoded;
    // The outer value tells whether the fast reader took the input, the inner one whether decoding
    // succeeded. Input it took but found faulty fails here and is not tried again with the general
    // reader.
    if (auto read = RadioStationJsonReader::read(data, kMaximumStations, kFormatVersion, &decoded.keys)) {
        if (!*read)
            return read->error();
        decoded.stations = std::move(**read);
        return decoded;
    }
    auto stations = decodeDocument(data);
    if (!stations)
        return stations.error();
    decoded.stations = std::move(*stations);
    // The fast reader may have filled in some keys before giving up. They are cleared so that
    // load() can't pair them with the general reader's stations.
    decoded.keys.clear();
    return decoded;
}

} // namespace

VeskResult<QList<InternetRadioStation>> decode(const QByteArray& data)
{
    // Same choice of reader as in decodeWithKeys(), without asking for keys.
    if (auto read = RadioStationJsonReader::read(data, kMaximumStations, kFormatVersion))
        return std::move(*read);
    return decodeDocument(data);
}

VeskStatus write(const QList<InternetRadioStation>& stations, const QString& path)
{
    auto data = encode(stations);
    // A failed encoding returns before the write, so the existing file is left as it was.
    if (!data)
        return data.error();
    return VeskAtomicPersistence::write(*data, path, kMaximumBytes);
}

QList<InternetRadioStation> load(const QString& path)
{
    // The last argument passes simdjson's padding, the spare room its parser needs because it may
    // read beyond the end of the text.
    auto loaded = loadPersistedState<DecodedList>(
        path, kMaximumBytes, [](const VeskPersistenceCandidate& candidate) { return decodeWithKeys(candidate.data); },
        qsizetype(simdjson::SIMDJSON_PADDING));
    QList<InternetRadioStation> kept;
    // A failed load gives an empty list, which callers can't tell from a stored empty one.
    if (!loaded.state)
        return kept;
    QList<InternetRadioStation>& stations = loaded.state->stations;
    std::vector<RadioStationJsonReader::StationKeys>& keys = loaded.state->keys;
    const qsizetype count = std::min(stations.size(), kMaximumStations);
    // A differing size means that the fast reader made no usable set. All keys are then rebuilt,
    // so hashes from the two sources are not mixed in one table.
    if (keys.size() != size_t(stations.size())) {
        keys.assign(size_t(stations.size()), {});
        const InternetRadioStation* given = stations.constData();
        // The vector has its full size beforehand and each part writes only its own indices, so
        // the threads need no lock. They read through constData(), which does not detach the list.
        LibraryParallelRange::forEachPart(count, kMinimumStationsPerPart, [&](qsizetype begin, qsizetype end) {
            for (qsizetype i = begin; i < end; ++i) {
                RadioStationJsonReader::StationKeys& made = keys[size_t(i)];
                made.streamKey = acceptedRadioStreamKey(given[i].streamURL);
                if (made.streamKey)
                    made.streamKeyHash = qHash(*made.streamKey, QHashSeed::globalSeed());
                made.nameKey = IcuCollation::sortKey(given[i].name);
            }
        });
    }
    // The first station of each stream key, in file order: an open-addressed
    // table of station indices on the hashes made with the keys.
    const size_t tableSize = std::bit_ceil(size_t(count) * 2 + 1);
    // The size is a power of two above twice the count, so a mask can replace the remainder and
    // probing always meets a free slot. Three stations give 7, rounded up to 8 slots; an empty
    // list gives 1. The value -1 marks a free slot.
    std::vector<qsizetype> table(tableSize, -1);
    kept.reserve(count);
    std::vector<QByteArray> nameKeys;
    nameKeys.reserve(size_t(count));
    for (qsizetype i = 0; i < count; ++i) {
        RadioStationJsonReader::StationKeys& key = keys[size_t(i)];
        // Without a key the stream address was not accepted, and the station is dropped.
        if (!key.streamKey)
            continue;
        size_t slot = key.streamKeyHash & (tableSize - 1);
        bool seen = false;
        // Steps to the next slot, wrapping at the end, until a free one or the same stream turns
        // up. With 8 slots, 7 is followed by 0.
        for (; table[slot] >= 0; slot = (slot + 1) & (tableSize - 1)) {
            const RadioStationJsonReader::StationKeys& other = keys[size_t(table[slot])];
            // Comparing hashes first spares most text comparisons; the key itself decides, since
            // different streams can share a hash.
            if (other.streamKeyHash == key.streamKeyHash && *other.streamKey == *key.streamKey) {
                seen = true;
                break;
            }
        }
        if (seen)
            continue;
        table[slot] = i;
        // The station and its name key are moved out together, which keeps kept and nameKeys
        // parallel for the sort. The stream key stays where it is, because later probes still
        // compare against it.
        kept.append(std::move(stations[i]));
        nameKeys.push_back(std::move(key.nameKey));
    }
    sortRadioStations(kept, std::move(nameKeys));
    return kept;
}

} // namespace vesk::RadioStationFile
