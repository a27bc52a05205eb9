/*
 * Carries a tag or artwork write from the first checks to the format's own rewriter, and counts
 * beforehand what such writes would meet. Both public writes end in write(), which checks the
 * file, sweeps its folder, records the write in the journal and then hands the payload to the MP3,
 * FLAC or container writer. That writer calls back just before it replaces the file, which is when
 * the backup is made. While a Batch lives, m_batch remembers the folders already swept and
 * recorded, so later writes there skip both steps.
 */
#include "VeskMetadataWriter.h"

#include "core/VeskMetadataWriterError.h"
#include "VeskAudioRollbackCopies.h"
#include "VeskContainerTags.h"
#include "VeskFLACRewrite.h"
#include "VeskMP3Rewrite.h"
#include "VeskSourceFile.h"
#include "VeskTagBackup.h"
#include "VeskTagPayload.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskTaskContext.h"
#include "library/LibraryTrackRecord.h"

#include <QFile>
#include <QFileInfo>

#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

constexpr qsizetype kCancellationInterval = 64;

VeskError noPermission(const QString& path)
{
    return VeskError::posix(EACCES, path);
}

VeskError emptyFile(const QString& path)
{
    return VeskError::file(VeskFileErrorCode::fileWriteUnknown, path,
        QStringLiteral("The file \u201C%1\u201D is empty.").arg(QFileInfo(path).fileName()));
}

// Refuses a file that must not be written: a link, anything but a regular
// file, one marked not writable, and an empty one. Returns its size.
VeskResult<qint64> checkWritable(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat status {};
    // lstat looks at the link itself, where stat would report the file behind it and let a link
    // pass.
    if (::lstat(native.constData(), &status) != 0)
        return VeskError::posix(errno, path);
    if (S_ISLNK(status.st_mode) || !S_ISREG(status.st_mode) || ::access(native.constData(), W_OK) != 0)
        return noPermission(path);
    // Opening shows that the file can be read as well, and gives the size of the file actually
    // opened; the descriptor is not needed beyond that.
    auto opened = VeskAtomicPersistence::openRegularFile(path);
    if (!opened)
        return opened.error();
    ::close(opened->descriptor);
    if (opened->size < 1)
        return emptyFile(path);
    return opened->size;
}

// Joins the names as a sentence would: A, B and C become "A, B and C", and two names get just "
// and ".
QString successMessage(const QStringList& notWritten, const QString& extension)
{
    if (notWritten.isEmpty())
        return QStringLiteral("Tags written");
    QString fields = notWritten.first();
    for (qsizetype i = 1; i < notWritten.size(); ++i)
        fields += (i + 1 == notWritten.size() ? QStringLiteral(" and ") : QStringLiteral(", ")) + notWritten.at(i);
    return QStringLiteral("Tags written, except %1, which %2 files cannot hold").arg(fields, extension.toUpper());
}

} // namespace

bool VeskMetadataWriter::isWritableExtension(const QString& lowerCaseExtension)
{
    return lowerCaseExtension == QLatin1String("mp3") || lowerCaseExtension == QLatin1String("flac")
        || isContainerExtension(lowerCaseExtension);
}

VeskResult<VeskMetadataPreflight> VeskMetadataWriter::preflight(const QList<LibraryTrackRecord>& records) const
{
    VeskMetadataPreflight result;
    // Records beyond the cap are left out of every count, selectedCount included.
    const qsizetype count = std::min(records.size(), kMaximumPreflightRecords);
    result.selectedCount = count;
    for (qsizetype i = 0; i < count; ++i) {
        if (i % kCancellationInterval == 0)
            if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
                return cancelled.error();
        const QString path = VeskAtomicPersistence::standardizedPath(records.at(i).path);
        // Tested before the disk is touched, so a file of an unsupported type counts as
        // unsupported even when it is missing.
        if (!isWritableExtension(QFileInfo(path).suffix().toLower())) {
            ++result.unsupportedFormatCount;
            continue;
        }
        auto size = checkWritable(path);
        if (!size) {
            ++result.unavailableOrUnsafeCount;
            continue;
        }
        ++result.writableSupportedCount;
        // Compares against the room left before adding, because a signed overflow would be
        // undefined; the total stays at the maximum instead.
        result.totalWritableBytes = *size > std::numeric_limits<qint64>::max() - result.totalWritableBytes
            ? std::numeric_limits<qint64>::max()
            : result.totalWritableBytes + *size;
    }
    // The loop looks at every 64th record, so this catches a cancellation during the last stretch,
    // and also covers an empty selection.
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    return result;
}

VeskTagWriteResult VeskMetadataWriter::writeTags(const LibraryTrackRecord& record, std::optional<QByteArray> artwork,
    bool createBackup) const
{
    return write(record.path, tagPayload(record, std::move(artwork)), createBackup);
}

VeskTagWriteResult VeskMetadataWriter::writeArtwork(const LibraryTrackRecord& record, const QByteArray& artwork,
    bool createBackup) const
{
    VeskTagPayload payload;
    payload.artworkData = artwork;
    // Keeps the rewriters from treating the empty text fields of this payload as values to write.
    payload.textTags = false;
    return write(record.path, payload, createBackup);
}

VeskMetadataWriter::Batch::Batch(const VeskMetadataWriter& writer)
    : m_writer(writer)
{
    // Starts with empty folder sets and no journal entries. A writer has room for one batch at a
    // time: opening a second would discard the state of the first.
    m_writer.m_batch.emplace();
}

VeskMetadataWriter::Batch::~Batch()
{
    // Every write of the batch has ended: its entries go.
    m_writer.m_batch.reset();
}

void VeskMetadataWriter::sweepRollbackCopies(const QString& folder) const
{
    if (m_batch) {
        // The set's size before and after the insert tells whether the folder is new; an unchanged
        // size means that this batch has swept it.
        const qsizetype swept = m_batch->sweptFolders.size();
        m_batch->sweptFolders.insert(folder);
        if (m_batch->sweptFolders.size() == swept)
            return;
    }
    removeSettledAudioRollbackCopies(folder);
}

// Outside a batch the entry goes to the caller through `single`, which must outlive the write.
// Inside a batch `single` stays empty and the entry belongs to m_batch.
VeskStatus VeskMetadataWriter::recordInFlight(
    const QString& file, std::optional<VeskTagWriteJournal::Entry>& single) const
{
    if (!m_batch) {
        auto entry = VeskTagWriteJournal::begin(file);
        if (!entry)
            return entry.error();
        single = std::move(*entry);
        return {};
    }
    const QString folder = VeskAtomicPersistence::parentDirectory(file);
    if (m_batch->journalledFolders.contains(folder))
        return {};
    std::vector<VeskTagWriteJournal::Entry>& journal = m_batch->journal;
    // Tries the newest entry first and begins another when there is none, it has no room, or the
    // folder cannot be added. Earlier entries stay in the vector, so the folders they name remain
    // recorded.
    if (journal.empty() || !journal.back().hasRoomFor(folder) || !journal.back().addFolder(folder)) {
        auto entry = VeskTagWriteJournal::beginRun(folder);
        if (!entry)
            return entry.error();
        journal.push_back(std::move(*entry));
    }
    // Reached only once the folder is recorded, so after a failure the next write in that folder
    // tries again.
    m_batch->journalledFolders.insert(folder);
    return {};
}

// Reports every outcome in the result, failures too. The order matters: refusals and empty
// payloads return before the folder is swept or the journal touched, and the journal entry exists
// before a rewriter runs.
VeskTagWriteResult VeskMetadataWriter::write(const QString& recordPath, const VeskTagPayload& payload,
    bool createBackup) const
{
    VeskTagWriteResult result;
    result.id = QUuid::createUuid();
    result.path = VeskAtomicPersistence::standardizedPath(recordPath);
    // Works on the shared result, so a backup path set before a later failure is still reported
    // with it.
    auto failed = [&](const VeskError& error) {
        result.succeeded = false;
        result.message = error.isCancelled() ? QStringLiteral("Cancelled") : error.message;
        return result;
    };

    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return failed(cancelled.error());
    if (auto checked = checkWritable(result.path); !checked)
        return failed(checked.error());
    const QString suffix = QFileInfo(result.path).suffix();
    const QString extension = suffix.toLower();
    if (!isWritableExtension(extension))
        return failed(VeskMetadataWriterError::unsupportedFormat(suffix.toUpper()));
    // With nothing to set, the write succeeds as up to date without opening a rewriter.
    if (!setsAnyValue(payload)) {
        result.succeeded = true;
        result.upToDate = true;
        result.message = successMessage({}, extension);
        return result;
    }
    sweepRollbackCopies(VeskAtomicPersistence::parentDirectory(result.path));
    if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return failed(cancelled.error());
    // Recorded before any hidden copy is made beside the file, so that the
    // next start clears what a write killed on the way leaves there.
    std::optional<VeskTagWriteJournal::Entry> inFlight;
    // In a single write, inFlight holds the entry until this function returns, whichever way it
    // leaves.
    if (auto recorded = recordInFlight(result.path, inFlight); !recorded)
        return failed(recorded.error());

    // The backup is made of the very file the format writer read, once that
    // writer has found the file sound and its tags about to change; a writer
    // that never gets there leaves the file as it was.
    bool replacing = false;
    // The flag is set before the backup choice is looked at, since upToDate depends on it even
    // when no backup is wanted.
    const VeskBeforeReplacing backUp = [&](const VeskSourceFile& source) -> VeskStatus {
        replacing = true;
        if (!createBackup)
            return {};
        if (auto cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
        auto backup = backupOriginal(source);
        if (!backup)
            return backup.error();
        result.backupPath = *backup;
        // A long backup may outlast a cancellation, so the task is asked once more; a failure
        // returned here stops the rewriter before it replaces the file.
        return VeskTaskContext::checkCancellation();
    };
    QStringList notWritten;
    if (extension == QLatin1String("mp3")) {
        if (auto written = rewriteMP3(result.path, payload, backUp); !written)
            return failed(written.error());
    } else if (extension == QLatin1String("flac")) {
        if (auto written = rewriteFLAC(result.path, payload, backUp); !written)
            return failed(written.error());
    } else {
        // Only this writer returns names of fields the format cannot hold; for MP3 and FLAC the
        // list stays empty.
        auto written = writeContainerTags(result.path, payload, backUp);
        if (!written)
            return failed(written.error());
        notWritten = *written;
    }
    result.succeeded = true;
    // The callback not having run means that the rewriter found nothing to change.
    result.upToDate = !replacing;
    result.message = successMessage(notWritten, extension);
    return result;
}

} // namespace vesk
