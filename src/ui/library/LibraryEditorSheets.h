#pragma once

#include "BatchMetadataEditRequest.h"

#include "library/LibraryRelinkTrail.h"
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
// stays. Records relinked while the sheet was open (their file or its
// folder renamed) are found by their new ids; only the changes of records
// removed meanwhile are not saved, and the user is told so through
// AppState::setErrorMessage.

// The batch editor's results set on the records as `library` holds them
// now, each found by its id after `relinks`: only the fields `edit`
// changes; records the library no longer holds are left out. Made in place
// of `edited`, on all cores.
QList<LibraryTrackRecord> batchEditedCurrentRecords(const MusicLibraryStore& library,
    QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit, const LibraryRelinkTrail& relinks = {});

// What the user is told when `removed` of the `edited` records a sheet
// saved were removed from the library while it was open.
QString removedWhileEditingMessage(qsizetype removed, qsizetype edited);

// `library` is the store `state` works over.
TrackLibraryEditorView* presentTrackLibraryEditor(AppState& state, const MusicLibraryStore& library,
    const LibraryTrackRecord& record, QWidget* parent);
BatchMetadataEditorView* presentBatchMetadataEditor(AppState& state, const MusicLibraryStore& library,
    const BatchMetadataEditRequest& request, QWidget* parent);
TrackTechnicalDetailsView* presentTrackTechnicalDetails(AppState& state, const LibraryTrackRecord& record,
    QWidget* parent);

} // namespace vesk
