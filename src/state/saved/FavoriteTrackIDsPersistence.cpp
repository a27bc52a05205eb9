#include "state/saved/FavoriteTrackIDsPersistence.h"

#include "state/queue/QueuePreferences.h"

#include "platform/VeskPreferences.h"

#include <QPointer>
#include <QThreadPool>
#include <QTimer>

namespace vesk {

FavoriteTrackIDsPersistence::FavoriteTrackIDsPersistence(const QSet<QString>& favorites, VeskPreferences& preferences,
    VeskOperationSlot& slot, QObject* parent)
    : QObject(parent)
    , m_favorites(favorites)
    , m_preferences(preferences)
    , m_slot(slot)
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
        std::shared_ptr<PlaybackStateWriteGate> gate = self->m_writeGate;
        // The preferences outlive this, whose destructor renews the gate, so
        // a write that still lands finds them there.
        VeskPreferences* preferences = &self->m_preferences;
        QThreadPool::globalInstance()->start([gate, gateID, favorites, preferences] {
            gate->writeIfCurrent(gateID, [&] {
                preferences->setArray(QueuePreferences::kFavoriteTrackIDsKey, favorites);
            });
        });
    });
}

void FavoriteTrackIDsPersistence::writeFavoritesNow()
{
    m_slot.cancel();
    const QUuid gateID = m_writeGate->renew();
    const QVariantList favorites = QueuePreferences::favoritesList(m_favorites);
    m_writeGate->writeIfCurrent(gateID, [&] {
        m_preferences.setArray(QueuePreferences::kFavoriteTrackIDsKey, favorites);
    });
    // The process ends right after; what the preferences hold must be on
    // disk. A failed write keeps the values pending and is the store's to report.
    (void)m_preferences.flush();
}

} // namespace vesk
