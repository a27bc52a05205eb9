#include "InternetRadioStore.h"

#include "InternetRadioDefaultStations.h"
#include "RadioStationMerge.h"
#include "RadioStationFile.h"

#include <core/VeskUuid.h>
#include <platform/VeskPreferences.h>

#include <limits>

namespace vesk {

InternetRadioStore::InternetRadioStore(QString filePath, VeskPreferences& preferences, QObject* parent)
    : QObject(parent)
    , m_filePath(std::move(filePath))
    , m_preferences(preferences)
    , m_persistenceGeneration(makeUuid())
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMilliseconds);
    connect(&m_saveTimer, &QTimer::timeout, this, &InternetRadioStore::writeDelayedSave);
    m_stations = RadioStationFile::load(m_filePath);
    applyDefaultSeedsIfNeeded();
    rebuildKeyIndex();
}

void InternetRadioStore::rebuildKeyIndex()
{
    m_idByKey.clear();
    m_idByKey.reserve(m_stations.size());
    for (const InternetRadioStation& station : m_stations)
        m_idByKey.insert(station.urlKey(), station.id);
}

InternetRadioStore::~InternetRadioStore() = default;

InternetRadioStore::Writer& InternetRadioStore::writer()
{
    if (!m_writer) {
        m_writer = std::make_unique<Writer>([path = m_filePath](const QList<InternetRadioStation>& stations) {
            return RadioStationFile::write(stations, path);
        });
    }
    return *m_writer;
}

void InternetRadioStore::applyDefaultSeedsIfNeeded()
{
    if (m_preferences.integerValue(kSeedVersionKey).value_or(0) > 1)
        return;
    if (!m_stations.isEmpty()) {
        m_preferences.setInteger(kSeedVersionKey, kSettledSeedVersion);
        return;
    }
    m_stations = defaultRadioStations();
    sortRadioStations(m_stations);
    // A fresh token: the seeding write happens whatever was written before.
    if (writer().writeSynchronously(m_stations, makeUuid()))
        m_preferences.setInteger(kSeedVersionKey, kSettledSeedVersion);
}

void InternetRadioStore::sortAndReport()
{
    sortRadioStations(m_stations);
    m_hasUnsortedStations = false;
    stationsDidChange();
}

RadioStationAddOutcome InternetRadioStore::add(const InternetRadioStation& station)
{
    if (!isAcceptedRadioStreamURL(station.streamURL))
        return RadioStationAddOutcome::rejected;
    const QString key = station.urlKey();
    if (const auto known = m_idByKey.constFind(key); known != m_idByKey.constEnd()) {
        auto saved = std::find_if(m_stations.begin(), m_stations.end(),
            [&](const InternetRadioStation& s) { return s.id == *known && s.urlKey() == key; });
        if (saved != m_stations.end()) {
            InternetRadioStation refreshed = mergedRadioStation(*saved, station);
            if (refreshed == *saved)
                return RadioStationAddOutcome::unchanged;
            *saved = std::move(refreshed);
            sortAndReport();
            return RadioStationAddOutcome::updated;
        }
    }
    if (m_stations.size() >= RadioStationFile::kMaximumStations)
        return RadioStationAddOutcome::listFull;
    m_idByKey.insert(key, station.id);
    if (m_hasUnsortedStations) {
        m_stations.append(station);
        sortAndReport();
    } else {
        // The list is in order: the new station goes straight to its place.
        insertRadioStationSorted(m_stations, station);
        stationsDidChange();
    }
    return RadioStationAddOutcome::added;
}

void InternetRadioStore::removeStations(const QSet<QUuid>& ids)
{
    if (ids.isEmpty())
        return;
    const qsizetype removed = m_stations.removeIf([&](const InternetRadioStation& s) { return ids.contains(s.id); });
    if (removed > 0) {
        rebuildKeyIndex();
        stationsDidChange();
    }
}

void InternetRadioStore::toggleFavorite(const QUuid& id)
{
    for (InternetRadioStation& station : m_stations) {
        if (station.id == id) {
            station.isFavorite = !station.isFavorite;
            sortAndReport();
            return;
        }
    }
}

void InternetRadioStore::assignPreset(std::optional<qint64> preset, const QUuid& id)
{
    auto target = std::find_if(
        m_stations.begin(), m_stations.end(), [&](const InternetRadioStation& s) { return s.id == id; });
    if (target == m_stations.end())
        return;
    if (!preset || *preset < 1 || *preset > InternetRadioStation::kMaximumPreset) {
        target->presetNumber.reset();
    } else {
        for (InternetRadioStation& station : m_stations) {
            if (station.presetNumber == preset)
                station.presetNumber.reset();
        }
        target->presetNumber = preset;
    }
    sortAndReport();
}

std::optional<InternetRadioStation> InternetRadioStore::station(qint64 preset) const
{
    if (preset < 1 || preset > InternetRadioStation::kMaximumPreset)
        return std::nullopt;
    for (const InternetRadioStation& station : m_stations) {
        if (station.presetNumber == preset)
            return station;
    }
    return std::nullopt;
}

qint64 InternetRadioStore::nextRevision(qint64 revision)
{
    return revision == std::numeric_limits<qint64>::max() ? 1 : revision + 1;
}

void InternetRadioStore::stationsDidChange()
{
    m_revision = nextRevision(m_revision);
    schedulePersistence();
    Q_EMIT stationsChanged();
    Q_EMIT revisionChanged(m_revision);
}

void InternetRadioStore::schedulePersistence()
{
    // Each change renews the generation, so only the newest delayed save
    // can write, and a token that was written stays recognisable.
    m_persistenceGeneration = makeUuid();
    m_saveTimer.start();
}

void InternetRadioStore::writeDelayedSave()
{
    writer().enqueue(m_stations, m_persistenceGeneration);
}

void InternetRadioStore::saveNow()
{
    const QUuid token = m_persistenceGeneration;
    m_saveTimer.stop();
    m_persistenceGeneration = makeUuid();
    writer().writeSynchronously(m_stations, token);
}

quint64 InternetRadioStore::completedWriteCount() const
{
    return m_writer ? m_writer->completedWriteCount() : 0;
}

} // namespace vesk
