#pragma once

#include "core/VeskOperationSlot.h"

namespace vesk {

// The long operations the application state can have running, one slot
// each. Starting an operation renews its id and cancels the one before;
// cancelling leaves no id current, so a result still arriving is dropped.
// The subsystems that run these operations (intake, restore, exports,
// artwork, outputs) start them in their slot; clearing and termination
// cancel them all.
struct AppStateOperations {
    VeskOperationSlot open;
    VeskOperationSlot librarySelectionPreflight;
    VeskOperationSlot cueQueueBuild;
    VeskOperationSlot musicLibraryXMLRead;
    VeskOperationSlot libraryImport;
    VeskOperationSlot radioPlaylistImport;
    VeskOperationSlot preview;
    VeskOperationSlot preparedAudio;
    VeskOperationSlot preparedAudioCacheCleanup;
    VeskOperationSlot upcomingPreparedAudio;
    VeskOperationSlot restorePlaybackState;
    VeskOperationSlot metadataPersistence;
    VeskOperationSlot playbackStateSave;
    VeskOperationSlot playbackProgressSave;
    VeskOperationSlot relinkMissingFiles;
    VeskOperationSlot exportPlaylist;
    VeskOperationSlot libraryExport;
    VeskOperationSlot audioOutputRefresh;
    VeskOperationSlot audioOutputSwitch;
    VeskOperationSlot favoritePersistence;
};

} // namespace vesk
