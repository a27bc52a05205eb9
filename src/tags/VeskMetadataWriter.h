#pragma once

#include "VeskMetadataPreflight.h"
#include "VeskTagWriteJournal.h"
#include "VeskTagWriteResult.h"

#include "core/VeskResult.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>
#include <vector>

namespace vesk {

struct LibraryTrackRecord;
struct VeskTagPayload;

// Writes library records' tag values, and optionally a front cover, into
// their audio files, keeping every tag it does not manage: MP3 and FLAC by
// a whole-file rewrite of the tag area, MP4, WAV, AIFF and CAF through a
// verified copy. Unsafe files (links, non-regular, read-only, empty) are
// refused before anything is read or copied. Calls block; the suite runs
// each instance on its own serial queue, and cancellation comes from the
// calling task's context.
class VeskMetadataWriter {
public:
    static constexpr qsizetype kMaximumPreflightRecords = 250'000;

    // "mp3", "flac", "m4a", "mp4", "mov", "caf", "aif", "aiff", "wav".
    static bool isWritableExtension(const QString& lowerCaseExtension);

    // Counts what a write would meet over the first 250,000 records; fails
    // only with the cancellation error.
    VeskResult<VeskMetadataPreflight> preflight(const QList<LibraryTrackRecord>& records) const;

    // Writes the tag values the record holds of its own (see tagPayload;
    // names the library only derived from the file's place are not among
    // them) and `artwork` when given, replacing the file's pictures. Every
    // other value the file holds stays, and so do values it holds already
    // (see withoutUnchangedValues). When asked, a dated backup is made right
    // before the file is replaced: never of a file of a format that cannot
    // be written, one that is refused, or one whose tags would not change.
    VeskTagWriteResult writeTags(const LibraryTrackRecord& record, std::optional<QByteArray> artwork,
        bool createBackup) const;
    // Replaces only the file's pictures by `artwork`; its text tags stay.
    VeskTagWriteResult writeArtwork(const LibraryTrackRecord& record, const QByteArray& artwork,
        bool createBackup) const;

    // Many writes as one run, for as long as the returned scope lives. Each
    // write looks for the settled rollback copies a dead write left in its
    // folder, and records itself in the journal of writes under way; within
    // a batch a folder is looked at and recorded by its first write only,
    // in one journal entry that the batch holds until it ends, so that a
    // run over a large folder lists it and syncs its record once, not once
    // per file.
    class Batch {
    public:
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        ~Batch();

    private:
        friend class VeskMetadataWriter;
        explicit Batch(const VeskMetadataWriter& writer);
        const VeskMetadataWriter& m_writer;
    };
    [[nodiscard]] Batch batch() const { return Batch(*this); }

private:
    VeskTagWriteResult write(const QString& recordPath, const VeskTagPayload& payload, bool createBackup) const;
    void sweepRollbackCopies(const QString& folder) const;
    // Records the write of `file` in the journal before it makes any hidden
    // file: in the open batch's entry, else in `single`, its own.
    VeskStatus recordInFlight(const QString& file, std::optional<VeskTagWriteJournal::Entry>& single) const;

    struct BatchState {
        QSet<QString> sweptFolders;
        QSet<QString> journalledFolders;
        // The entries naming those folders; the last one takes the next.
        std::vector<VeskTagWriteJournal::Entry> journal;
    };
    // Absent while no batch is open.
    mutable std::optional<BatchState> m_batch;
};

} // namespace vesk
