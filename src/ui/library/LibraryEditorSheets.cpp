/*
 * Opens the library's editor sheets and merges what they save into the records the store holds at
 * that moment. The two editing sheets get a save callback that checks that the AppState still
 * lives, follows ids through a relink trail it shares with the code that watches the store, and
 * hands the merged records to the AppState. The batch merge runs in parallel, then closes the gaps
 * left by removed records on the calling thread. The details sheet gets no such callback and is
 * simply shown.
 */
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

// The result keeps the order of `edited` and is shorter by the records not found, which is how the
// batch sheet's callback counts the removed ones.
QList<LibraryTrackRecord> batchEditedCurrentRecords(const MusicLibraryStore& library,
    QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit, const LibraryRelinkTrail& relinks)
{
    const LibraryRecordList& tracks = library.tracks();
    // data() detaches the list once, here on the calling thread. The parts then write through the
    // plain pointer, each to its own indices.
    LibraryTrackRecord* records = edited.data();
    // A char per record, not std::vector<bool>: its packed bits would have neighbouring parts
    // write to the same word at once.
    std::vector<char> held(static_cast<size_t>(edited.size()), 1);
    std::atomic<bool> anyGone = false;
    LibraryParallelRange::forEachPart(edited.size(), kRecordsPerPart, [&](qsizetype begin, qsizetype end) {
        for (qsizetype i = begin; i < end; ++i) {
            LibraryTrackRecord& record = records[i];
            // A renamed file has a new id in the store. Looking it up by the id the sheet was
            // opened with would take it for a removed record.
            const QString id = relinks.followed(record.id);
            // The edited records mostly are the library's own, in its
            // order: the record at the same place is tried before the id
            // lookup (which folds the id first).
            if (i < tracks.size() && tracks.at(i).id == id) {
                record = edit.carryOnto(record, tracks.at(i));
            } else if (const auto current = library.record(id)) {
                record = edit.carryOnto(record, *current);
            } else {
                held[static_cast<size_t>(i)] = 0;
                anyGone = true;
            }
        }
    });
    if (anyGone) {
        // Moves the held records forward in order: with held = 1, 0, 1 the first stays, the third
        // goes to place 1 and `kept` ends at 2.
        qsizetype kept = 0;
        for (qsizetype i = 0; i < edited.size(); ++i) {
            if (held[static_cast<size_t>(i)] == 0)
                continue;
            // A record already in its place is skipped, as a move onto itself could lose its
            // contents.
            if (kept != i)
                records[kept] = std::move(records[i]);
            ++kept;
        }
        edited.resize(kept);
    }
    return edited;
}

QString removedWhileEditingMessage(qsizetype removed, qsizetype edited)
{
    // Tested before `removed`, since a lone lost track would otherwise read "1 of the 1 tracks".
    if (edited == 1)
        return QStringLiteral("The track was removed from the library while it was being edited; "
                              "its changes were not saved.");
    if (removed == 1)
        return QStringLiteral("1 of the %1 tracks was removed from the library while it was being edited; "
                              "its changes were not saved.")
            .arg(edited);
    return QStringLiteral("%1 of the %2 tracks were removed from the library while they were being edited; "
                          "their changes were not saved.")
        .arg(removed)
        .arg(edited);
}

TrackLibraryEditorView* presentTrackLibraryEditor(AppState& state, const MusicLibraryStore& library,
    const LibraryTrackRecord& record, QWidget* parent)
{
    // The callback runs long after this function has returned. The QPointer turns null if the
    // AppState is deleted first; `library` is held by plain reference and has to outlive the
    // sheet.
    QPointer<AppState> guard(&state);
    auto relinks = std::make_shared<LibraryRelinkTrail>();
    auto* sheet = new TrackLibraryEditorView(record,
        [guard, &library, relinks](const LibraryTrackRecord& opened, const LibraryTrackRecord& edited) {
            if (!guard)
                return;
            // A record the library no longer holds is not brought back.
            if (const auto current = library.record(relinks->followed(opened.id)))
                guard->applyEditedLibraryRecords({carryEditedTrackFields(opened, edited, *current)});
            else
                guard->setErrorMessage(removedWhileEditingMessage(1, 1));
        },
        parent);
    LibraryRelinkTrail::follow(relinks, library, sheet);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    // open() returns at once, so the returned pointer is good only until the sheet closes and
    // deletes itself.
    sheet->open();
    return sheet;
}

BatchMetadataEditorView* presentBatchMetadataEditor(AppState& state, const MusicLibraryStore& library,
    const BatchMetadataEditRequest& request, QWidget* parent)
{
    QPointer<AppState> guard(&state);
    auto relinks = std::make_shared<LibraryRelinkTrail>();
    auto* sheet = new BatchMetadataEditorView(request.records,
        [guard, &library, relinks](QList<LibraryTrackRecord> edited, const BatchMetadataEdit& edit) {
            if (!guard)
                return;
            // Read before `edited` is moved away. With 10 edited and 8 still held, the 8 are saved
            // and the message speaks of 2.
            const qsizetype count = edited.size();
            const QList<LibraryTrackRecord> current
                = batchEditedCurrentRecords(library, std::move(edited), edit, *relinks);
            guard->applyEditedLibraryRecords(current);
            if (current.size() < count)
                guard->setErrorMessage(removedWhileEditingMessage(count - current.size(), count));
        },
        parent);
    LibraryRelinkTrail::follow(relinks, library, sheet);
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
