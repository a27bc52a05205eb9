#include "LibraryEditorSheets.h"

#include "BatchMetadataEditorView.h"
#include "LibraryMetadataConversions.h"
#include "TrackLibraryEditorView.h"
#include "TrackTechnicalDetailsView.h"

#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"

#include <QPointer>

namespace vesk {

QList<LibraryTrackRecord> batchEditedCurrentRecords(const MusicLibraryStore& library,
    const QList<LibraryTrackRecord>& edited, const BatchMetadataEdit& edit)
{
    // The edited records mostly come in the library's own order: a cursor
    // over its records finds each without the id lookup (which folds the id
    // first); any other record is looked up.
    const QList<LibraryTrackRecord>& tracks = library.tracks();
    QList<LibraryTrackRecord> records;
    records.reserve(edited.size());
    qsizetype cursor = 0;
    for (const LibraryTrackRecord& record : edited) {
        if (cursor < tracks.size() && tracks.at(cursor).id == record.id) {
            records.append(edit.carryOnto(record, tracks.at(cursor)));
            ++cursor;
        } else if (const auto current = library.record(record.id)) {
            records.append(edit.carryOnto(record, *current));
        }
    }
    return records;
}

TrackLibraryEditorView* presentTrackLibraryEditor(AppState& state, const LibraryTrackRecord& record, QWidget* parent)
{
    QPointer<AppState> guard(&state);
    auto* sheet = new TrackLibraryEditorView(record,
        [guard](const LibraryTrackRecord& opened, const LibraryTrackRecord& edited) {
            if (!guard)
                return;
            // A record the library no longer holds is not brought back.
            if (const auto current = guard->library().record(opened.id))
                guard->applyEditedLibraryRecords({carryEditedTrackFields(opened, edited, *current)});
        },
        parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

BatchMetadataEditorView* presentBatchMetadataEditor(AppState& state, const BatchMetadataEditRequest& request,
    QWidget* parent)
{
    QPointer<AppState> guard(&state);
    auto* sheet = new BatchMetadataEditorView(request.records,
        [guard](const QList<LibraryTrackRecord>& edited, const BatchMetadataEdit& edit) {
            if (!guard)
                return;
            guard->applyEditedLibraryRecords(batchEditedCurrentRecords(guard->library(), edited, edit));
        },
        parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

TrackTechnicalDetailsView* presentTrackTechnicalDetails(AppState& state, const LibraryTrackRecord& record,
    QWidget* parent)
{
    auto* sheet = new TrackTechnicalDetailsView(record, state, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace vesk
