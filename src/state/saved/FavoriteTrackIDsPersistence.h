#pragma once

#include "state/saved/PlaybackStateWriteGate.h"

#include "core/VeskOperationSlot.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>

namespace vesk {

class VeskPreferences;

// Writing the favourite track ids into the preferences: a burst of changes
// within a short pause leads to one background write of the set as it is
// when the pause ends; at termination they are written at once. Only the
// newest write lands; once this is gone, no write still running touches
// the preferences.
//
// Main thread only. `favorites` (the set to write), the preferences and the
// slot must outlive this.
class FavoriteTrackIDsPersistence : public QObject {
public:
    static constexpr int kFavoritePersistenceDelayMs = 300;

    // `appliedFileMoves` answers the sequence of the last move of files the
    // set follows, written beside it (see FileMoveJournal); none: 0.
    FavoriteTrackIDsPersistence(const QSet<QString>& favorites, VeskPreferences& preferences, VeskOperationSlot& slot,
        std::function<qint64()> appliedFileMoves = {}, QObject* parent = nullptr);
    ~FavoriteTrackIDsPersistence() override;

    void scheduleFavoritePersistence();
    // Cancels the pending write and puts the set in the preferences now,
    // for the caller to write to disk with whatever else it saves.
    void storeFavoritesNow();
    // The same, then flushes the preferences to disk.
    void writeFavoritesNow();

private:
    const QSet<QString>& m_favorites;
    VeskPreferences& m_preferences;
    VeskOperationSlot& m_slot;
    std::function<qint64()> m_appliedFileMoves;
    std::shared_ptr<PlaybackStateWriteGate> m_writeGate = std::make_shared<PlaybackStateWriteGate>();
};

} // namespace vesk
