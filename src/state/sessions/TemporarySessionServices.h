#pragma once

#include "state/sessions/TemporarySession.h"

namespace vesk {

class TemporarySessions;

// What the temporary sessions ask of the program around them at the moments
// they choose: ending a stream session (with its put-back) and, at quit,
// writing out the stores behind the sessions. The defaults are the sessions'
// own steps; a test double records the calls instead, in order.
class TemporarySessionServices {
public:
    virtual ~TemporarySessionServices() = default;

    // Ends a radio or podcast session and puts back the queue it set aside;
    // with `reload` the saved current track is loaded again. The default is
    // the sessions' own put-back.
    virtual void restoreQueueSnapshot(TemporarySessions& sessions, TemporarySession session, bool reload);
    // Writes the radio stations now, if the radio store was ever created.
    virtual void saveRadioStoreIfCreated(TemporarySessions& sessions);
    // Saves and stops the podcast store, if it was ever created.
    virtual void shutDownPodcastStoreIfCreated() {}
};

} // namespace vesk
