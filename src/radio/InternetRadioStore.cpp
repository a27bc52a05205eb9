/*
 * Holds the station list in memory, loads it from its file at once or through a pool task, and
 * writes changes back after a delay. finishLoading is the gate between loading and use: the
 * editing methods pass it before they touch the list, and stations() does while a load is pending.
 * A successful edit puts the list in order where needed and ends in stationsDidChange, which
 * raises the revision, restarts the save timer and emits the signals. The list and m_idByKey must
 * change together, because add asks the index whether a stream is new.
 */
#include "InternetRadioStore.h"

#include "InternetRadioDefaultStations.h"
#include "RadioStationMerge.h"
#include "RadioStationFile.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskUuid.h>
#include <platform/VeskPreferences.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QPointer>
#include <QThreadPool>

#include <condition_variable>
#include <limits>
#include <mutex>

namespace vesk {

namespace {

// When two stations share a key, the later one replaces the earlier, so the index names the last
// holder.
QHash<QString, QUuid> keyIndexOf(const QList<InternetRadioStation>& stations)
{
    QHash<QString, QUuid> index;
    index.reserve(stations.size());
    for (const InternetRadioStation& station : stations)
        index.insert(station.urlKey(), station.id);
    return index;
}

} // namespace

// The reading of the file, shared by the pool task and the main thread:
// whichever begins first reads, the other waits for it or leaves.
struct InternetRadioStore::PendingLoad {
    enum class Stage { waiting, reading, read };
    std::mutex mutex;
    std::condition_variable done;
    Stage stage = Stage::waiting; // guarded by mutex
    QList<InternetRadioStation> stations;
    QHash<QString, QUuid> idByKey;

    // Reads the file when nobody began to; whether this call read it.
    bool readOnce(const QString& path)
    {
        {
            std::lock_guard lock(mutex);
            if (stage != Stage::waiting)
                return false;
            stage = Stage::reading;
        }
        // Read without the mutex, so a second caller finds the stage at reading and gets false at
        // once instead of blocking here for the whole read.
        QList<InternetRadioStation> read = RadioStationFile::load(path);
        QHash<QString, QUuid> index = keyIndexOf(read);
        {
            std::lock_guard lock(mutex);
            stations = std::move(read);
            idByKey = std::move(index);
            stage = Stage::read;
        }
        done.notify_all();
        return true;
    }

    void waitUntilRead()
    {
        std::unique_lock lock(mutex);
        // The predicate lets a caller that arrives after the read pass straight through, and sends
        // a spurious wake-up back to waiting.
        done.wait(lock, [this] { return stage == Stage::read; });
    }
};

InternetRadioStore::InternetRadioStore(QString filePath, VeskPreferences& preferences, QObject* parent)
    : InternetRadioStore(filePath, preferences, true, parent)
{
}

InternetRadioStore::InternetRadioStore(
    QString filePath, VeskPreferences& preferences, LoadInBackground, QObject* parent)
    : InternetRadioStore(filePath, preferences, isShortFile(filePath), parent)
{
}

InternetRadioStore::InternetRadioStore(
    const QString& filePath, VeskPreferences& preferences, bool readAtOnce, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_preferences(preferences)
    , m_pendingLoad(readAtOnce ? nullptr : std::make_shared<PendingLoad>())
    , m_persistenceGeneration(makeUuid())
{
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMilliseconds);
    connect(&m_saveTimer, &QTimer::timeout, this, &InternetRadioStore::writeDelayedSave);
    if (readAtOnce) {
        m_stations = RadioStationFile::load(m_filePath);
        applyDefaultSeedsIfNeeded();
        rebuildKeyIndex();
        return;
    }
    QPointer<InternetRadioStore> self(this);
    // The task owns a share of the pending load and a copy of the path, so it never touches the
    // store, which may be destroyed meanwhile. The result is posted to the application object, and
    // the store pointer is tested there, on the main thread.
    QThreadPool::globalInstance()->start([self, pending = m_pendingLoad, path = m_filePath] {
        if (!pending->readOnce(path))
            return;
        QMetaObject::invokeMethod(QCoreApplication::instance(),
            [self, pending] {
                // The list may have been taken in meanwhile, by a caller
                // that could not wait.
                if (self && self->m_pendingLoad == pending)
                    self->finishLoading(true);
            },
            Qt::QueuedConnection);
    });
}

// A missing file has size 0 and so counts as short. With a primary of 10,000 bytes and a backup of
// 300,000, the larger one exceeds 262,144 and the load goes to the pool.
bool InternetRadioStore::isShortFile(const QString& filePath)
{
    // The backup is read when the primary is not usable.
    const qint64 bytes
        = std::max(QFileInfo(filePath).size(), QFileInfo(VeskAtomicPersistence::backupPath(filePath)).size());
    return bytes <= kReadAtOnceBytes;
}

void InternetRadioStore::finishLoading(bool announceNow)
{
    if (!m_pendingLoad)
        return;
    // The member is emptied before anything else, so the list counts as loaded from here on and
    // the pool's queued call, which compares this pointer, finds nothing left to do.
    const std::shared_ptr<PendingLoad> pending = std::move(m_pendingLoad);
    m_pendingLoad.reset();
    if (!pending->readOnce(m_filePath))
        pending->waitUntilRead();
    // Taken without the mutex: once the stage is read, the reading side does not touch these two
    // again.
    m_stations = std::move(pending->stations);
    m_idByKey = std::move(pending->idByKey);
    // The index that came with the load describes an empty list when the defaults were put in, so
    // it has to be built anew.
    if (applyDefaultSeedsIfNeeded())
        rebuildKeyIndex();
    if (announceNow) {
        Q_EMIT loaded();
        return;
    }
    // Not from inside the call that needed the list.
    QMetaObject::invokeMethod(this, [this] { Q_EMIT loaded(); }, Qt::QueuedConnection);
}

const QList<InternetRadioStation>& InternetRadioStore::stations() const
{
    // The list is the store's from the start; reading it in is no change.
    if (m_pendingLoad)
        const_cast<InternetRadioStore*>(this)->finishLoading();
    return m_stations;
}

void InternetRadioStore::rebuildKeyIndex()
{
    m_idByKey = keyIndexOf(m_stations);
}

InternetRadioStore::~InternetRadioStore() = default;

InternetRadioStore::Writer& InternetRadioStore::writer()
{
    if (!m_writer) {
        // The closure holds its own copy of the path, so a write on the background thread reads
        // nothing from the store.
        m_writer = std::make_unique<Writer>([path = m_filePath](const QList<InternetRadioStation>& stations) {
            return RadioStationFile::write(stations, path);
        });
    }
    return *m_writer;
}

bool InternetRadioStore::applyDefaultSeedsIfNeeded()
{
    // A stored 2 ends the matter, so a user who later deletes every station keeps an empty list; a
    // missing value or 1 goes on to look at the list.
    if (m_preferences.integerValue(kSeedVersionKey).value_or(0) > 1)
        return false;
    if (!m_stations.isEmpty()) {
        m_preferences.setInteger(kSeedVersionKey, kSettledSeedVersion);
        return false;
    }
    m_stations = defaultRadioStations();
    sortRadioStations(m_stations);
    // A fresh token: the seeding write happens whatever was written before.
    if (writer().writeSynchronously(m_stations, makeUuid()))
        m_preferences.setInteger(kSeedVersionKey, kSettledSeedVersion);
    return true;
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
    finishLoading();
    const QString key = station.urlKey();
    if (const auto known = m_idByKey.constFind(key); known != m_idByKey.constEnd()) {
        // The id is compared first, which spares computing a key for the other stations. An index
        // entry that matches no station falls through, and the stream is treated as new.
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
    // Tested after the known-stream branch, so a full list still accepts refreshes of the stations
    // it has.
    if (m_stations.size() >= RadioStationFile::kMaximumStations)
        return RadioStationAddOutcome::listFull;
    m_idByKey.insert(key, station.id);
    // During an import the list may be out of order, and a sorted insert needs an ordered list, so
    // the station is appended and everything sorted.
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
    finishLoading();
    const qsizetype removed = m_stations.removeIf([&](const InternetRadioStation& s) { return ids.contains(s.id); });
    if (removed > 0) {
        // Without this, the key of a removed station would still be listed as known. Removal keeps
        // the remaining order, so no sort is needed.
        rebuildKeyIndex();
        stationsDidChange();
    }
}

void InternetRadioStore::toggleFavorite(const QUuid& id)
{
    finishLoading();
    for (InternetRadioStation& station : m_stations) {
        if (station.id == id) {
            station.isFavorite = !station.isFavorite;
            sortAndReport();
            // Sorting moves the elements under the loop, so it must not continue after it.
            return;
        }
    }
}

void InternetRadioStore::assignPreset(std::optional<qint64> preset, const QUuid& id)
{
    finishLoading();
    auto target = std::find_if(
        m_stations.begin(), m_stations.end(), [&](const InternetRadioStation& s) { return s.id == id; });
    if (target == m_stations.end())
        return;
    if (!preset || *preset < 1 || *preset > InternetRadioStation::kMaximumPreset) {
        target->presetNumber.reset();
    } else {
        // Clears the number everywhere before setting it, so it has one holder: if A has preset 3
        // and B is given 3, A ends with none.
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
    for (const InternetRadioStation& station : stations()) {
        if (station.presetNumber == preset)
            return station;
    }
    return std::nullopt;
}

// Starting over at 1 avoids signed overflow, which is undefined, and never returns to the initial
// 0.
qint64 InternetRadioStore::nextRevision(qint64 revision)
{
    return revision == std::numeric_limits<qint64>::max() ? 1 : revision + 1;
}

void InternetRadioStore::stationsDidChange()
{
    // Raised before the signals go out, so a slot that asks for revision() sees the new number.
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
    // Starting a running timer begins its 350 ms again: changes at 0, 200 and 300 ms lead to one
    // save at 650 ms.
    m_saveTimer.start();
}

void InternetRadioStore::writeDelayedSave()
{
    // Passes the list as it stands when the timer fires, with the newest generation.
    writer().enqueue(m_stations, m_persistenceGeneration);
}

void InternetRadioStore::saveNow()
{
    // A list still being read cannot have changed: the file holds it.
    if (m_pendingLoad)
        return;
    const QUuid token = m_persistenceGeneration;
    // The pending delayed save would write this same list again.
    m_saveTimer.stop();
    m_persistenceGeneration = makeUuid();
    writer().writeSynchronously(m_stations, token);
}

quint64 InternetRadioStore::completedWriteCount() const
{
    // Asking for the count does not create a writer; before the first write there is none and the
    // answer is 0.
    return m_writer ? m_writer->completedWriteCount() : 0;
}

} // namespace vesk

#include "moc_InternetRadioStore.cpp"
