#include "state/saved/FavoriteTrackIDsPersistence.h"

#include "state/queue/QueuePreferences.h"

#include "platform/VeskPreferences.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace vesk {

namespace {

void storeFavorites(VeskPreferences& preferences, const QVariantList& favorites, qint64 appliedFileMoves)
{
    std::optional<QVariant> moves;
    if (appliedFileMoves > 0)
        moves = QVariant::fromValue<qint64>(appliedFileMoves);
    (void)preferences.setValues(
        {{QueuePreferences::kFavoriteTrackIDsKey, QVariant(favorites)}, {QueuePreferences::kFavoriteTrackIDsMovesKey, moves}});
}

} // namespace

FavoriteTrackIDsPersistence::FavoriteTrackIDsPersistence(const QSet<QString>& favorites, VeskPreferences& preferences,
    VeskOperationSlot& slot, std::function<qint64()> appliedFileMoves, QObject* parent)
    : QObject(parent)
    , m_favorites(favorites)
    , m_preferences(preferences)
    , m_slot(slot)
    , m_appliedFileMoves(std::move(appliedFileMoves))
{
}

FavoriteTrackIDsPersistence::~FavoriteTrackIDsPersistence()
{
    // Background writes check the gate under its lock; once renewed, none of
    // them touches the preferences any more.
    m_writeGate->renew();
}

void FavoriteTrackIDsPersistence::scheduleFavoritePersistence()
{
    const VeskOperationSlot::Ticket request = m_slot.start();
    const QUuid gateID = m_writeGate->renew();
    QPointer<FavoriteTrackIDsPersistence> self(this);
    // A burst of toggles within the pause leads to one write, of the set as
    // it is when the pause ends.
    QTimer::singleShot(kFavoritePersistenceDelayMs, Qt::PreciseTimer, this, [self, request, gateID] {
        if (!self || request.stopToken.stop_requested() || !self->m_slot.isCurrent(request.id))
            return;
        self->m_slot.finish(request.id);
        const QVariantList favorites = QueuePreferences::favoritesList(self->m_favorites);
        const qint64 appliedFileMoves = self->m_appliedFileMoves ? self->m_appliedFileMoves() : 0;
        std::shared_ptr<PlaybackStateWriteGate> gate = self->m_writeGate;
        // The preferences outlive this, whose destructor renews the gate, so
        // a write that still lands finds them there.
        VeskPreferences* preferences = &self->m_preferences;
        QThreadPool::globalInstance()->start([gate, gateID, favorites, preferences, appliedFileMoves] {
            gate->writeIfCurrent(gateID, [&] { storeFavorites(*preferences, favorites, appliedFileMoves); });
        });
    });
}

void FavoriteTrackIDsPersistence::storeFavoritesNow()
{
    m_slot.cancel();
    const QUuid gateID = m_writeGate->renew();
    const QVariantList favorites = QueuePreferences::favoritesList(m_favorites);
    const qint64 appliedFileMoves = m_appliedFileMoves ? m_appliedFileMoves() : 0;
    m_writeGate->writeIfCurrent(gateID, [&] { storeFavorites(m_preferences, favorites, appliedFileMoves); });
}

void FavoriteTrackIDsPersistence::writeFavoritesNow()
{
    storeFavoritesNow();
    // The process ends right after; what the preferences hold must be on
    // disk. A failed write keeps the values pending and is the store's to report.
    (void)m_preferences.flush();
}

} // namespace vesk
