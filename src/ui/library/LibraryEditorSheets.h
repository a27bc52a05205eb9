#pragma once

#include "BatchMetadataEditRequest.h"

#include "library/LibraryTrackRecord.h"

class QWidget;

namespace vesk {

class AppState;
struct BatchMetadataEdit;
class MusicLibraryStore;
class BatchMetadataEditorView;
class TrackLibraryEditorView;
class TrackTechnicalDetailsView;

// The library window's editor sheets, opened window-modal over `parent`
// and deleted when they close. What they save goes through
// AppState::applyEditedLibraryRecords, set on each record as the library
// holds it at that moment: only the fields the sheet changed are taken from
// it, so a play counted (or a favourite marked) while the sheet was open
// stays.
// The batch editor's results set on the records as `library` holds them
// now: only the fields `edit` changes; records the library no longer holds
// are left out. Made in place of `edited`, on all cores.
QList<LibraryTrackRecord> batchEditedCurrentRecords(const MusicLibraryStore& library,
    QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit);

// `library` is the store `state` works over.
TrackLibraryEditorView* presentTrackLibraryEditor(AppState& state, const MusicLibraryStore& library,
    const LibraryTrackRecord& record, QWidget* parent);
BatchMetadataEditorView* presentBatchMetadataEditor(AppState& state, const MusicLibraryStore& library,
    const BatchMetadataEditRequest& request, QWidget* parent);
TrackTechnicalDetailsView* presentTrackTechnicalDetails(AppState& state, const LibraryTrackRecord& record,
    QWidget* parent);

} // namespace vesk
