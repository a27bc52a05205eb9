#include "LibraryEditorSheets.h"

#include "BatchMetadataEditorView.h"
#include "library/inspect/LibraryMetadataConversions.h"
#include "TrackLibraryEditorView.h"
#include "TrackTechnicalDetailsView.h"

#include "library/LibraryParallelRange.h"
#include "library/MusicLibraryStore.h"
#include "state/appstate/AppState.h"

#include <QPointer>

#include <atomic>
#include <vector>

namespace vesk {

namespace {

// Parts in which edited records are set on the library's in parallel.
constexpr qsizetype kRecordsPerPart = 4096;

} // namespace

QList<LibraryTrackRecord> batchEditedCurrentRecords(const MusicLibraryStore& library,
    QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit)
{
    const LibraryRecordList& tracks = library.tracks();
    LibraryTrackRecord* records = edited.data();
    std::vector<char> held(static_cast<size_t>(edited.size()), 1);
    std::atomic<bool> anyGone = false;
    LibraryParallelRange::forEachPart(edited.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            LibraryTrackRecord& record = records[i];
            // The edited records mostly are the library's own, in its
            // order: the record at the same place is tried before the id
            // lookup (which folds the id first).
            if (i < tracks.size() && tracks.at(i).id == record.id) {
                record = edit.carryOnto(record, tracks.at(i));
            } else if (const auto current = library.record(record.id)) {
                record = edit.carryOnto(record, *current);
            } else {
                held[static_cast<size_t>(i)] = 0;
                anyGone = true;
            }
        }
    });
    if (anyGone) {
        qsizetype kept = 0;
        for (qsizetype i = 0; i < edited.size(); ++i) {
            if (held[static_cast<size_t>(i)] == 0)
                continue;
            if (kept != i)
                records[kept] = std::move(records[i]);
            ++kept;
        }
        edited.resize(kept);
    }
    return edited;
}

TrackLibraryEditorView* presentTrackLibraryEditor(AppState& state, const MusicLibraryStore& library,
    const LibraryTrackRecord& record, QWidget* parent)
{
    QPointer<AppState> guard(&state);
    auto* sheet = new TrackLibraryEditorView(record,
        [guard, &library](const LibraryTrackRecord& opened, const LibraryTrackRecord& edited) {
            if (!guard)
                return;
            // A record the library no longer holds is not brought back.
            if (const auto current = library.record(opened.id))
                guard->applyEditedLibraryRecords({carryEditedTrackFields(opened, edited, *current)});
        },
        parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->open();
    return sheet;
}

BatchMetadataEditorView* presentBatchMetadataEditor(AppState& state, const MusicLibraryStore& library,
    const BatchMetadataEditRequest& request, QWidget* parent)
{
    QPointer<AppState> guard(&state);
    auto* sheet = new BatchMetadataEditorView(request.records,
        [guard, &library](QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit) {
            if (!guard)
                return;
            guard->applyEditedLibraryRecords(batchEditedCurrentRecords(library, std::move(edited), edit));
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
