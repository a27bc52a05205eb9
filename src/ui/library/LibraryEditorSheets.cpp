#include "LibraryEditorSheets.h"

#include "BatchMetadataEditorView.h"
#include "LibraryMetadataConversions.h"
#include "TrackLibraryEditorView.h"
#include "TrackTechnicalInspectorView.h"

#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"

#include <QPointer>

namespace vesk {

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
            QList<LibraryTrackRecord> records;
            records.reserve(edited.size());
            const MusicLibraryStore& library = guard->library();
            for (const LibraryTrackRecord& record : edited) {
                if (const auto current = library.record(record.id))
                    records.append(edit.carryOnto(record, *current));
            }
            guard->applyEditedLibraryRecords(records);
        },
        parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

TrackTechnicalInspectorView* presentTrackTechnicalInspector(AppState& state, const LibraryTrackRecord& record,
    QWidget* parent)
{
    auto* sheet = new TrackTechnicalInspectorView(record, state, parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

} // namespace vesk
