/*
 * Forwards the default steps to the sessions object passed in, keeping no state.
 */
#include "state/sessions/TemporarySessionServices.h"

#include "state/sessions/TemporarySessions.h"

namespace vesk {

void TemporarySessionServices::restoreQueueSnapshot(TemporarySessions& sessions, TemporarySession session, bool reload)
{
    // `reload` becomes `resume`: the saved track plays only if it was playing.
    sessions.restoreQueueSnapshot(session, reload);
}

void TemporarySessionServices::saveRadioStoreIfCreated(TemporarySessions& sessions)
{
    sessions.saveRadioStore();
}

} // namespace vesk
