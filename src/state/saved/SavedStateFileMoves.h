#pragma once

#include "state/moves/FileMoveJournal.h"
#include "state/saved/SavedPlaybackState.h"

#include <QList>
#include <QSet>
#include <QString>

namespace vesk {

// The values saved in the preferences that name files, brought up to the
// moves written down after them (each in order): what a kill between the
// saves of the library and of these values left behind.
namespace SavedStateFileMoves {

void follow(PersistedPlaybackState& state, const QList<FileMoveJournalEntry>& entries);
void follow(PersistedPlaybackProgress& progress, const QList<FileMoveJournalEntry>& entries);
QSet<QString> followed(const QSet<QString>& trackIDs, const QList<FileMoveJournalEntry>& entries);

} // namespace SavedStateFileMoves

} // namespace vesk
