// The journal of moved files: what it holds, how a move is appended, and
// how the file is rewritten without the moves every place holds.

#include "state/moves/FileMoveJournal.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskFileSystemFaults.h"
#include "core/VeskPersistenceLoad.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

// The file as the writer knows it; shared with the pool thread that
// rewrites it. Appends on the main thread and the end of a rewrite take the
// lock; the rewrite's long part (encoding, writing, syncing the new
// content) runs without it.
struct FileMoveJournal::Disk : std::enable_shared_from_this<FileMoveJournal::Disk> {
    std::mutex lock;
    std::condition_variable idle;
    QString path;
    // Open for appending; -1 when the next write must rewrite the file
    // whole (none yet, the form of an earlier version, a torn or failed
    // write at its end).
    int descriptor = -1;
    // What the reader would find: the file's bytes, and the entries and
    // pairs left once its lines are taken in order.
    qint64 bytes = 0;
    qsizetype entries = 0;
    qsizetype pairs = 0;
    bool rewriting = false;
    bool rewriteAgain = false;
    // The lines appended while a rewrite runs: they go into the new file too.
    struct Line {
        QByteArray bytes;
        qsizetype entries = 0;
        qsizetype pairs = 0;
    };
    QList<Line> sinceSnapshot;
    // Changes whenever the descriptor is closed: a sync of the one before
    // that failed tells nothing of the file now.
    quint64 descriptorGeneration = 0;
    // Whether a sync of the lines appended runs on the pool, and whether
    // more were appended since it began.
    bool syncing = false;
    bool syncAgain = false;

    ~Disk() { closeDescriptor(); }

    // The file rewritten as `snapshot`, with the lines appended meanwhile
    // after them. The new content is written and synced beside the file
    // without the lock; the lock is held only to add the lines appended
    // since, put the new file in place and sync the folder, so that an
    // append waits at most for that. The file before is kept as the backup.
    void rewriteWith(const QList<FileMoveJournalEntry>& snapshot, qint64 lastSequence)
    {
        QByteArray data = FileMoveJournal::encode(snapshot, lastSequence);
        qsizetype newEntries = snapshot.size();
        qsizetype newPairs = 0;
        for (const FileMoveJournalEntry& entry : snapshot)
            newPairs += FileMoveJournal::pairCount(entry);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString folder = path.left(slash);
        const QString name = path.mid(slash + 1);
        const QString staged = folder + QStringLiteral("/.") + name + QStringLiteral(".rewrite");
        const QString backupStaged = folder + QStringLiteral("/.") + name + QStringLiteral(".backup-rewrite");
        const int file = ::open(QFile::encodeName(staged).constData(),
            O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (file < 0)
            return;
        qsizetype taken = 0;
        const auto takeLines = [&] {
            for (; taken < sinceSnapshot.size(); ++taken) {
                data.append(sinceSnapshot[taken].bytes);
                newEntries += sinceSnapshot[taken].entries;
                newPairs += sinceSnapshot[taken].pairs;
            }
        };
        {
            std::lock_guard guard(lock);
            takeLines();
        }
        qsizetype written = 0;
        bool sound = writeAll(file, data, written) && ::fdatasync(file) == 0;
        // The backup: the file as it is, under its second name (its lines
        // appended until the new file takes its place go there too).
        if (sound) {
            (void)::unlink(QFile::encodeName(backupStaged).constData());
            if (::link(QFile::encodeName(path).constData(), QFile::encodeName(backupStaged).constData()) == 0)
                (void)::rename(QFile::encodeName(backupStaged).constData(),
                    QFile::encodeName(VeskAtomicPersistence::backupPath(path)).constData());
        }
        std::lock_guard guard(lock);
        if (sound) {
            const qsizetype before = data.size();
            takeLines();
            sound = (data.size() == before || (writeAll(file, data, written) && ::fdatasync(file) == 0))
                && VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::rename, path) == 0
                && ::rename(QFile::encodeName(staged).constData(), QFile::encodeName(path).constData()) == 0;
        }
        if (!sound) {
            ::close(file);
            (void)::unlink(QFile::encodeName(staged).constData());
            return;
        }
        (void)VeskAtomicPersistence::synchronizeDirectory(folder);
        closeDescriptor();
        descriptor = file;
        bytes = data.size();
        entries = newEntries;
        pairs = newPairs;
    }

    // Writes what of `data` from `written` on is not written yet.
    static bool writeAll(int file, const QByteArray& data, qsizetype& written)
    {
        while (written < data.size()) {
            const ssize_t count = ::write(file, data.constData() + written, size_t(data.size() - written));
            if (count < 0 && errno == EINTR)
                continue;
            if (count <= 0)
                return false;
            written += count;
        }
        return true;
    }

    void closeDescriptor()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
        ++descriptorGeneration;
    }
    // Opens the file for appending; its size is the file's.
    bool openForAppending()
    {
        closeDescriptor();
        const int opened = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW);
        if (opened < 0)
            return false;
        struct stat st {};
        if (::fstat(opened, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(opened);
            return false;
        }
        descriptor = opened;
        bytes = st.st_size;
        return true;
    }
    // One write of the line, and a sync of the file on the pool; a failure
    // leaves the file to be rewritten whole (a part of the line may stand
    // at its end). The line is in the file once this returns, for any
    // reader and through the process's kill: only the wait for the disk,
    // which a disk busy with a whole library's moves makes last a quarter
    // of a second, is not the caller's. Caller holds the lock.
    bool append(const QByteArray& line)
    {
        if (descriptor < 0)
            return false;
        int error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::write, path);
        for (qsizetype offset = 0; error == 0 && offset < line.size();) {
            const ssize_t written = ::write(descriptor, line.constData() + offset, size_t(line.size() - offset));
            if (written < 0 && errno == EINTR)
                continue;
            if (written <= 0)
                error = written < 0 ? errno : ENOSPC;
            else
                offset += written;
        }
        if (error == 0)
            error = VeskFileSystemFaults::injectedFailure(VeskFileSystemFaults::Call::fsync, path);
        if (error != 0) {
            closeDescriptor();
            return false;
        }
        bytes += line.size();
        syncSoon();
        return true;
    }

    // Caller holds the lock.
    void syncSoon()
    {
        if (syncing) {
            syncAgain = true;
            return;
        }
        syncing = true;
        QThreadPool::globalInstance()->start([self = shared_from_this()] { self->syncAppended(); });
    }

    void syncAppended()
    {
        std::unique_lock guard(lock);
        do {
            syncAgain = false;
            if (descriptor < 0)
                break;
            // The lock is not held across the sync: an append meanwhile
            // only asks for another.
            const int file = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
            const quint64 generation = descriptorGeneration;
            guard.unlock();
            const bool synced = file >= 0 && ::fdatasync(file) == 0;
            if (file >= 0)
                ::close(file);
            guard.lock();
            if (!synced && generation == descriptorGeneration)
                closeDescriptor();
        } while (syncAgain);
        syncing = false;
    }
};

QString FileMoveJournal::defaultPath()
{
    const VeskResult<QString> folder = VeskAppFolders::dataDirectory();
    return folder ? *folder + QStringLiteral("/FileMoves.json") : QString();
}

FileMoveJournal::FileMoveJournal(QString path, OrganizerRunMoves organizerRunMoves)
    : m_path(std::move(path))
    , m_disk(std::make_shared<Disk>())
{
    m_disk->path = m_path;
    if (m_path.isEmpty())
        return;
    qsizetype acceptedBytes = 0;
    bool lineForm = false;
    VeskPersistenceLoadResult<Contents> loaded = loadPersistedState<Contents>(
        m_path, kMaximumFileBytes, [&](const VeskPersistenceCandidate& candidate) {
            VeskResult<Contents> contents = decode(candidate.data);
            if (contents) {
                acceptedBytes = candidate.data.size();
                lineForm = contents->lineForm;
            }
            return contents;
        });
    if (!loaded.state)
        return;
    m_entries = std::move(loaded.state->entries);
    m_onDisk = QList<bool>(m_entries.size(), true);
    for (FileMoveJournalEntry& entry : m_entries) {
        if (entry.organizerManifest.isEmpty() || !organizerRunMoves)
            continue;
        std::optional<FileMoveStep> step = organizerRunMoves(entry.organizerManifest);
        if (!step)
            continue;
        // The run's own moves, or those of a whole undo of it.
        if (organizerStepDigest(*step) == entry.organizerDigest)
            entry.steps = {std::move(*step)};
        else if (FileMoveStep back = reversedStep(*step); organizerStepDigest(back) == entry.organizerDigest)
            entry.steps = {std::move(back)};
    }
    m_lastSequence = loaded.state->lastSequence;
    // A file of the line form read whole, from the primary, is appended to;
    // any other is rewritten whole at the first write (a torn line at its
    // end is cut off so).
    if (lineForm && !loaded.report.usedBackup && loaded.state->wholeBytes == acceptedBytes
        && m_disk->openForAppending() && m_disk->bytes == acceptedBytes) {
        m_disk->entries = m_entries.size();
        for (const FileMoveJournalEntry& entry : std::as_const(m_entries))
            m_disk->pairs += pairCount(entry);
    } else {
        m_disk->closeDescriptor();
    }
}

FileMoveJournal::~FileMoveJournal()
{
    waitForRewrite();
}

void FileMoveJournal::noteSequenceInUse(qint64 sequence)
{
    m_lastSequence = std::max(m_lastSequence, sequence);
}

FileMoveJournal::Noted FileMoveJournal::note(QList<FileMoveStep> steps, QStringList watchedFolders, bool held)
{
    FileMoveJournalEntry entry;
    entry.held = held;
    entry.steps = std::move(steps);
    entry.watchedFolders = std::move(watchedFolders);
    return note(std::move(entry));
}

FileMoveJournal::Noted FileMoveJournal::note(FileMoveJournalEntry entry)
{
    entry.sequence = entry.held ? 0 : m_lastSequence + 1;
    makeRoomFor(entry, std::nullopt, 0);
    m_lastSequence = std::max(m_lastSequence, entry.sequence);
    m_entries.append(std::move(entry));
    m_onDisk.append(false);
    const bool written = writeDown(std::nullopt, 0);
    return Noted{m_entries.last().sequence, written};
}

FileMoveJournal::Noted FileMoveJournal::followHeld(const QList<FileMoveStep>& steps, const QStringList& watchedFolders,
    std::optional<FileMoveJournalEntry> followedAs)
{
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const FileMoveJournalEntry& held = m_entries[index];
        if (!held.held || held.steps != steps || held.watchedFolders != watchedFolders)
            continue;
        // The file lists the followed entry in the held one's stead: its
        // place among the held entries in the file names it.
        std::optional<qsizetype> takesHeld;
        qsizetype heldPairs = 0;
        if (m_onDisk[index]) {
            takesHeld = 0;
            for (qsizetype before = 0; before < index; ++before)
                if (m_entries[before].held && m_onDisk[before])
                    ++*takesHeld;
            heldPairs = pairCount(held);
        }
        FileMoveJournalEntry entry = m_entries.takeAt(index);
        m_onDisk.removeAt(index);
        entry.held = false;
        entry.sequence = m_lastSequence + 1;
        if (followedAs) {
            entry.steps = std::move(followedAs->steps);
            entry.replaced = std::move(followedAs->replaced);
            entry.displaced = std::move(followedAs->displaced);
            entry.outOfSight = std::move(followedAs->outOfSight);
            entry.outOfSightIdentities = std::move(followedAs->outOfSightIdentities);
        }
        // Making room takes no held entry: the place among them stands.
        makeRoomFor(entry, takesHeld, heldPairs);
        m_lastSequence = entry.sequence;
        // Followed entries stay listed in the order they were followed.
        m_entries.append(std::move(entry));
        m_onDisk.append(false);
        return Noted{m_lastSequence, writeDown(takesHeld, heldPairs)};
    }
    return {};
}

QList<FileMoveJournalEntry> FileMoveJournal::followedAfter(qint64 sequence) const
{
    QList<FileMoveJournalEntry> after;
    for (const FileMoveJournalEntry& entry : m_entries)
        if (!entry.held && entry.sequence > sequence)
            after.append(entry);
    std::stable_sort(after.begin(), after.end(),
        [](const FileMoveJournalEntry& a, const FileMoveJournalEntry& b) { return a.sequence < b.sequence; });
    return after;
}

QList<FileMoveJournalEntry> FileMoveJournal::heldEntries() const
{
    QList<FileMoveJournalEntry> held;
    for (const FileMoveJournalEntry& entry : m_entries)
        if (entry.held)
            held.append(entry);
    return held;
}

bool FileMoveJournal::replaceHeldSteps(const QList<QList<FileMoveStep>>& steps)
{
    qsizetype next = 0;
    for (FileMoveJournalEntry& entry : m_entries)
        if (entry.held && next < steps.size())
            entry.steps = steps[next++];
    return rewriteWhole();
}

bool FileMoveJournal::forgetInMemory(qint64 sequence)
{
    // What the last user's move left out of sight outlives the move: a
    // start after an end that cut the chain looks for those files by it,
    // whether the places hold the move or not. Its steps go.
    qsizetype lastOutOfSight = -1;
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const FileMoveJournalEntry& entry = m_entries[index];
        if (!entry.held && !entry.watchedFolders.isEmpty() && entry.outOfSight
            && (lastOutOfSight < 0 || entry.sequence > m_entries[lastOutOfSight].sequence))
            lastOutOfSight = index;
    }
    bool forgot = false;
    if (lastOutOfSight >= 0 && m_entries[lastOutOfSight].sequence <= sequence
        && !m_entries[lastOutOfSight].outOfSight->isEmpty()) {
        FileMoveJournalEntry& kept = m_entries[lastOutOfSight];
        if (!kept.steps.isEmpty() || !kept.replaced.isEmpty() || !kept.displaced.isEmpty()) {
            kept.steps.clear();
            kept.replaced.clear();
            kept.displaced.clear();
            forgot = true;
        }
    } else {
        lastOutOfSight = -1;
    }
    for (qsizetype index = m_entries.size() - 1; index >= 0; --index) {
        if (index != lastOutOfSight && !m_entries[index].held && m_entries[index].sequence <= sequence) {
            m_entries.removeAt(index);
            m_onDisk.removeAt(index);
            forgot = true;
        }
    }
    return forgot;
}

void FileMoveJournal::forgetFollowedUpTo(qint64 sequence)
{
    if (!forgetInMemory(sequence) || m_path.isEmpty())
        return;
    m_savingEveryPlaceFreedTooLittle = false;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        startRewrite();
        return;
    }
    // Once a burst of moves is over (or has gone on for a while): a rewrite
    // for each would hold up the appends of the next ones while it puts the
    // new file in place.
    m_rewriteDue = true;
    const quint64 generation = ++m_rewriteGeneration;
    const int delay = int(m_rewriteDelay.delayAfterChange(VeskSaveDelay::now()));
    QTimer::singleShot(delay, application, [this, alive = std::weak_ptr<int>(m_alive), generation] {
        if (!alive.expired() && generation == m_rewriteGeneration && m_rewriteDue)
            startRewrite();
    });
}

qint64 FileMoveJournal::fileBytes() const
{
    std::lock_guard guard(m_disk->lock);
    return m_disk->bytes;
}

void FileMoveJournal::waitForRewrite()
{
    if (m_rewriteDue)
        startRewrite();
    waitForRunningRewrite();
}

void FileMoveJournal::waitForRunningRewrite() const
{
    std::unique_lock guard(m_disk->lock);
    m_disk->idle.wait(guard, [&] { return !m_disk->rewriting; });
}

namespace {

// Whether a whole file of these entries stays within what the reader takes.
std::optional<QByteArray> wholeWithinLimits(const QList<FileMoveJournalEntry>& entries, qint64 lastSequence)
{
    if (entries.size() > FileMoveJournal::kMaximumEntries)
        return std::nullopt;
    qsizetype pairs = 0;
    for (const FileMoveJournalEntry& entry : entries)
        pairs += FileMoveJournal::pairCount(entry);
    if (pairs > FileMoveJournal::kMaximumPairs)
        return std::nullopt;
    QByteArray data = FileMoveJournal::encode(entries, lastSequence);
    if (data.size() > FileMoveJournal::kMaximumFileBytes)
        return std::nullopt;
    return data;
}

} // namespace

void FileMoveJournal::makeRoomFor(const FileMoveJournalEntry& entry, std::optional<qsizetype> takesHeld,
    qsizetype heldPairs)
{
    if (m_path.isEmpty() || !m_saveEveryPlace)
        return;
    {
        std::lock_guard guard(m_disk->lock);
        if (m_disk->descriptor >= 0
            && m_disk->bytes + encodeLine(entry, takesHeld).size() <= kMaximumFileBytes
            && m_disk->entries + (takesHeld ? 0 : 1) <= kMaximumEntries
            && m_disk->pairs + pairCount(entry) - heldPairs <= kMaximumPairs)
            return;
    }
    QList<FileMoveJournalEntry> whole = m_entries;
    whole.append(entry);
    if (wholeWithinLimits(whole, std::max(m_lastSequence, entry.sequence)))
        return;
    // Too much for the file: every place saves what it holds now, before
    // this move is followed, so that the moves they hold can go. When that
    // freed too little, the places are not asked again (each asking saves
    // the whole library) until they hold more moves.
    if (m_savingEveryPlaceFreedTooLittle)
        return;
    const qint64 held = m_saveEveryPlace();
    if (held > 0)
        (void)forgetInMemory(std::min(held, m_lastSequence));
    whole = m_entries;
    whole.append(entry);
    m_savingEveryPlaceFreedTooLittle = !wholeWithinLimits(whole, std::max(m_lastSequence, entry.sequence));
}

bool FileMoveJournal::writeDown(std::optional<qsizetype> takesHeld, qsizetype heldPairs)
{
    if (m_path.isEmpty())
        return false;
    const FileMoveJournalEntry& entry = m_entries.last();
    bool appendable = false;
    {
        std::lock_guard guard(m_disk->lock);
        appendable = m_disk->descriptor >= 0;
    }
    // Encoded without the lock: a run's move is large.
    if (appendable) {
        const QByteArray line = encodeLine(entry, takesHeld);
        std::lock_guard guard(m_disk->lock);
        Disk& disk = *m_disk;
        const qsizetype entries = disk.entries + (takesHeld ? 0 : 1);
        const qsizetype pairs = disk.pairs + pairCount(entry) - heldPairs;
        if (disk.descriptor >= 0 && disk.bytes + line.size() <= kMaximumFileBytes && entries <= kMaximumEntries
            && pairs <= kMaximumPairs && disk.append(line)) {
            disk.entries = entries;
            disk.pairs = pairs;
            if (disk.rewriting)
                disk.sinceSnapshot.append(Disk::Line{line, takesHeld ? 0 : 1, pairCount(entry) - heldPairs});
            m_onDisk.last() = true;
            return true;
        }
    }
    return rewriteWhole();
}

bool FileMoveJournal::rewriteWhole()
{
    // The whole file is written from memory: what a rewrite due would drop
    // goes with it.
    m_rewriteDue = false;
    waitForRunningRewrite();
    // What the file holds already, and the moves that reached it not: all
    // of them, or nothing new when that passes the reader's limits (the
    // file stays as it is, every line of it still read).
    const std::optional<QByteArray> data = wholeWithinLimits(m_entries, m_lastSequence);
    if (!data)
        return false;
    std::lock_guard guard(m_disk->lock);
    m_disk->closeDescriptor();
    if (!VeskAtomicPersistence::write(*data, m_path, kMaximumFileBytes).ok())
        return false;
    if (m_disk->openForAppending()) {
        m_disk->entries = m_entries.size();
        m_disk->pairs = 0;
        for (const FileMoveJournalEntry& entry : std::as_const(m_entries))
            m_disk->pairs += pairCount(entry);
    }
    m_onDisk.fill(true);
    return true;
}

void FileMoveJournal::startRewrite()
{
    m_rewriteDue = false;
    m_rewriteDelay.saved();
    if (m_path.isEmpty())
        return;
    {
        std::lock_guard guard(m_disk->lock);
        if (m_disk->rewriting) {
            m_disk->rewriteAgain = true;
            return;
        }
        // A file that is not appended to is rewritten by the next move.
        if (m_disk->descriptor < 0)
            return;
        m_disk->rewriting = true;
        m_disk->sinceSnapshot.clear();
    }
    // The entries the file holds: a move that could not be written stays
    // out of it.
    QList<FileMoveJournalEntry> snapshot;
    for (qsizetype index = 0; index < m_entries.size(); ++index)
        if (m_onDisk[index])
            snapshot.append(m_entries[index]);
    const std::shared_ptr<Disk> disk = m_disk;
    const auto rewrite = [disk, snapshot, lastSequence = m_lastSequence] {
        disk->rewriteWith(snapshot, lastSequence);
        std::lock_guard guard(disk->lock);
        disk->rewriting = false;
        const bool again = std::exchange(disk->rewriteAgain, false);
        disk->idle.notify_all();
        return again;
    };
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) {
        (void)rewrite();
        return;
    }
    std::weak_ptr<int> alive = m_alive;
    QThreadPool::globalInstance()->start([rewrite, alive, this, application] {
        if (!rewrite())
            return;
        // Entries were forgotten while it ran: the file goes again.
        QMetaObject::invokeMethod(application, [alive, this] {
            if (!alive.expired())
                startRewrite();
        }, Qt::QueuedConnection);
    });
}

} // namespace vesk
