#include "fuzz/FuzzSupport.h"

#include "state/saved/RestoredQueue.h"
#include "state/saved/SavedPlaybackState.h"

#include <cmath>

using namespace vesk;

// The saved playback state, read back at every launch. A value it accepts
// keeps every list within its bound and every segment start usable; what
// the saver would store for it must read back as the same record; and the
// rebuild must give one id per track without touching more entries than the
// bound allows.
int veskFuzzSavedPlaybackState(const uint8_t* data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    (void)PersistedPlaybackProgress::decode(input);
    const VeskResult<PersistedPlaybackState> state = PersistedPlaybackState::decode(input);
    if (!state)
        return 0;
    fuzz::require(state->trackPaths.size() <= PersistedPlaybackState::kMaxEntries, "too many entries accepted");
    if (state->virtualTracks) {
        fuzz::require(state->virtualTracks->size() <= PersistedPlaybackState::kMaxEntries, "too many segments accepted");
        for (const PersistedVirtualTrack& segment : *state->virtualTracks) {
            fuzz::require(std::isfinite(segment.segmentStart) && segment.segmentStart >= 0, "a segment start is unusable");
            fuzz::require(!segment.segmentEnd || *segment.segmentEnd > segment.segmentStart, "a segment ends before it starts");
        }
    }

    if (const std::optional<PersistedPlaybackState> fitted = state->fittedToByteBudget()) {
        const std::optional<QByteArray> encoded = fitted->encodeWithinLimit();
        if (encoded) {
            fuzz::require(encoded->size() <= PersistedPlaybackState::kMaxEncodedBytes, "a saved state is over its limit");
            const VeskResult<PersistedPlaybackState> reread = PersistedPlaybackState::decode(*encoded);
            fuzz::require(reread.ok(), "a saved state is refused when read back");
            fuzz::require(reread->trackPaths == fitted->trackPaths && reread->currentIndex == fitted->currentIndex,
                "a saved state reads back changed");
        }
    }

    const RestoredQueue restored = RestoredQueue::rebuild(state->trackPaths,
        state->virtualTracks.value_or(QList<PersistedVirtualTrack>{}), TrackMetadataCache{});
    fuzz::require(restored.tracks.size() == restored.ids.size(), "rebuilt tracks and ids disagree");
    fuzz::require(restored.tracks.size() <= state->trackPaths.size(), "the rebuild made up entries");
    for (const Track& track : restored.tracks)
        fuzz::require(track.url.isLocalFile(), "a rebuilt track is not a local file");
    return 0;
}
