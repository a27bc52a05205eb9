#pragma once

#include "state/moves/MovedPaths.h"

#include "core/VeskResult.h"
#include "core/VeskSaveDelay.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vesk {

// One move written down before anything that names the moved files
// changes: its steps, and where it stands.
struct FileMoveJournalEntry {
    // The order in which moves reached the records and queues, from 1; a
    // held entry has none yet.
    qint64 sequence = 0;
    // Seen while another mover held the watched folders (an organization
    // and its undo): it waits until what that mover did is followed, so it
    // is followed after it, in this run or at the next start.
    bool held = false;
    QList<FileMoveStep> steps;
    // The watched folders when a user's move was seen: a file whose chain
    // ends where their scan does not reach (a hidden name, one of the
    // program's working files) stays where it was, gone for the scan.
    // Empty for the moves of the program's own movers.
    QStringList watchedFolders;
    // Where a user's rename put a file on the place of another recorded
    // file, one of the two records goes (paths before the move): the one
    // renamed over, or, when the arriving one held nothing of the user's (a
    // converter's temporary copy), the arriving one. Their records, playlist
    // places and queue entries go before the steps are followed.
    QStringList replaced;
    // Files gone to a name out of the scan's sight whose places another
    // file's record took (paths before the move): their records follow them
    // there all the same.
    QStringList displaced;
    // A run of the library organizer whose manifest lists its moves, or a
    // whole undo of one (each of those moves turned round, in the same
    // order): the file names that manifest and the digest of the one step
    // instead of listing the pairs again (see organizerStepDigest); the
    // digest tells which of the two it was. Empty otherwise.
    QString organizerManifest;
    QString organizerDigest;
    // A user's move: the files out of the scan's sight once it was followed
    // (the path each record kept, where the file is), so that a start after
    // an end that cut a rename chain knows where it stood. None when they
    // are those of the user's move before (the list is not written again
    // with every move).
    std::optional<QList<QPair<QString, QString>>> outOfSight;
    // Of those, what was known of each file as it went (see
    // LibraryFileIdentity), by the path its record kept: the start looks for
    // the file by it, also when the library was last saved before the file
    // was written anew. Written beside the list, and only with it.
    QHash<QString, QString> outOfSightIdentities;

    friend bool operator==(const FileMoveJournalEntry&, const FileMoveJournalEntry&) = default;
};

// The moves that may not have reached every place that names files: the
// library file, the saved queue and position, the favourites. Each of those
// stores the sequence of the last move it holds beside its data, written
// with it; at the next start each takes the moves after its own, in order,
// so that a kill between two saves never leaves them naming different
// files. A move goes from here once every place holds it.
//
// Kept as "FileMoves.json" in Vesk's data folder: a first line naming the
// form and the last sequence, then one line per move. A move is appended,
// one write and one sync of that line, before it is followed, so that what
// is written already is never written again; a kill that tears the last
// line leaves every line before it. Forgetting moves rewrites the file
// whole, crash-safely, on a pool thread. The writer never makes a file the
// reader would refuse: a move that would pass the limits first has every
// place save (see setSaveEveryPlace) so that the moves they hold go. The
// form of earlier versions, one document, is still read. Main thread only;
// the reader may run anywhere.
class FileMoveJournal {
public:
    static constexpr qint64 kMaximumFileBytes = 64LL * 1024 * 1024;
    static constexpr qsizetype kMaximumEntries = 10000;
    static constexpr qsizetype kMaximumPairs = 1000000;
    // The file is rewritten without forgotten moves this long after the
    // last of them was forgotten, and no later than the longest wait after
    // the first.
    static constexpr int kRewriteDelayMilliseconds = 1000;
    static constexpr int kLongestRewriteWaitMilliseconds = 5000;

    // "FileMoves.json" in $XDG_DATA_HOME/Vesk; empty when there is no such
    // folder (nothing is written down then).
    static QString defaultPath();

    // The moves an organizer run's manifest lists, as the one step the run
    // was followed as (a whole undo of it, as that step reversed); none
    // when it cannot be read.
    using OrganizerRunMoves = std::function<std::optional<FileMoveStep>(const QString& manifestPath)>;

    // Reads the journal at `path` (or its backup); an unreadable one starts
    // empty. An empty path keeps everything in memory. The moves of an
    // organizer run, or of a whole undo of it, come from its manifest
    // through `organizerRunMoves`; one that cannot be read, or lists other
    // moves than those followed, is left without its step (the organizer
    // follows its run, or its undo, again at the start while its records
    // wait for it).
    explicit FileMoveJournal(QString path, OrganizerRunMoves organizerRunMoves = {});
    // Rewrites the file when a rewrite is due, and waits for it.
    ~FileMoveJournal();
    FileMoveJournal(const FileMoveJournal&) = delete;
    FileMoveJournal& operator=(const FileMoveJournal&) = delete;

    const QList<FileMoveJournalEntry>& entries() const { return m_entries; }
    // The sequence of the last move followed, written down or not.
    qint64 lastSequence() const { return m_lastSequence; }
    // No move ever followed can have a sequence at or below `sequence`
    // (a place that names files holds it already).
    void noteSequenceInUse(qint64 sequence);

    // Writes a move down, durably, before it is followed: with the next
    // sequence, or held. Answers the entry's sequence (0 for a held one)
    // and whether it reached the disk.
    struct Noted {
        qint64 sequence = 0;
        bool written = false;
    };
    Noted note(QList<FileMoveStep> steps, QStringList watchedFolders, bool held);
    Noted note(FileMoveJournalEntry entry);
    // The first held entry of these steps is followed now: it takes the
    // next sequence (none held so: nothing, sequence 0), and, when given,
    // the steps, replaced and displaced files it is followed with.
    Noted followHeld(const QList<FileMoveStep>& steps, const QStringList& watchedFolders,
        std::optional<FileMoveJournalEntry> followedAs = std::nullopt);
    // The entries followed after `sequence`, in order.
    QList<FileMoveJournalEntry> followedAfter(qint64 sequence) const;
    QList<FileMoveJournalEntry> heldEntries() const;
    // The held entries take these steps, in their order (one list each),
    // and the file is rewritten whole; whether it reached the disk.
    bool replaceHeldSteps(const QList<QList<FileMoveStep>>& steps);
    // Every place holds the moves up to `sequence`: they go, and the file
    // is rewritten without them on a pool thread, once no more have gone
    // for a moment. What the last user's move left out of sight stays, in
    // an entry of no steps, while anything is (see outOfSight).
    void forgetFollowedUpTo(qint64 sequence);

    // Called when a move would take the file past the reader's limits:
    // every place that names files saves now, and the answer is the
    // sequence all of them hold on disk (0 when some could not save).
    void setSaveEveryPlace(std::function<qint64()> saveEveryPlace) { m_saveEveryPlace = std::move(saveEveryPlace); }
    // Starts a rewrite that is due now, and waits for it (the file is then
    // as this run left it).
    void waitForRewrite();
    // The size of the file as written so far (0 when nothing is).
    qint64 fileBytes() const;

    // ---- The file's form ----
    // The whole file: the first line and a line per entry.
    static QByteArray encode(const QList<FileMoveJournalEntry>& entries, qint64 lastSequence);
    // One appended line: an entry, or a followed entry that takes the place
    // of the `takesHeld`th held entry (from 0) as the file lists them.
    static QByteArray encodeLine(const FileMoveJournalEntry& entry, std::optional<qsizetype> takesHeld = std::nullopt);
    struct Contents {
        QList<FileMoveJournalEntry> entries;
        qint64 lastSequence = 0;
        // The bytes of whole lines read: less than the data when a line
        // after them was torn by a kill (it is left out).
        qsizetype wholeBytes = 0;
        // Written in lines (appended to), not as one document.
        bool lineForm = false;
        friend bool operator==(const Contents& a, const Contents& b)
        {
            return a.entries == b.entries && a.lastSequence == b.lastSequence;
        }
    };
    // Refuses anything but a journal within the limits whose paths are safe
    // absolute paths and whose sequences rise; a torn last line is left out.
    static VeskResult<Contents> decode(const QByteArray& data);
    // The pairs an entry counts for the limits, as the file lists it (its
    // steps' pairs unless an organizer run's manifest holds them, replaced
    // and displaced paths).
    static qsizetype pairCount(const FileMoveJournalEntry& entry);
    // 64 lower-case hexadecimal digits: the SHA-256 of the step's pairs.
    static QString organizerStepDigest(const FileMoveStep& step);

private:
    struct Disk;
    // Takes the followed entries up to `sequence` out of memory; whether any went.
    bool forgetInMemory(qint64 sequence);
    // Before `entry` is taken in: when it would take the file past the
    // reader's limits, every place saves and the moves they hold go.
    void makeRoomFor(const FileMoveJournalEntry& entry, std::optional<qsizetype> takesHeld, qsizetype heldPairs);
    // Appends `entry` (the last of m_entries) or, when that would pass the
    // limits or the file is not fit to append to, rewrites the file whole.
    bool writeDown(std::optional<qsizetype> takesHeld, qsizetype heldPairs);
    bool rewriteWhole();
    void startRewrite();
    void waitForRunningRewrite() const;

    QString m_path;
    QList<FileMoveJournalEntry> m_entries;
    // Whether each of m_entries is in the file (a move that could not be
    // written is followed all the same).
    QList<bool> m_onDisk;
    qint64 m_lastSequence = 0;
    std::shared_ptr<Disk> m_disk;
    std::function<qint64()> m_saveEveryPlace;
    bool m_savingEveryPlaceFreedTooLittle = false;
    // Tells a rewrite finishing on its thread that this journal is there.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
    quint64 m_rewriteGeneration = 0;
    bool m_rewriteDue = false;
    VeskSaveDelay m_rewriteDelay{kRewriteDelayMilliseconds, kLongestRewriteWaitMilliseconds};
};

} // namespace vesk
