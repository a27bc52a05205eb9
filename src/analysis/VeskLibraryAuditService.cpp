/*
 * Audits library records by sorting their files into missing, failed and decodable ones, then
 * grouping the decodable ones by a digest of their audio. audit() first reduces the records to
 * distinct paths, then examines them one by one through decodedPCMDigest(), and sorts the lists at
 * the end so that the record order does not show in them. A mutex serializes audits and report
 * writing on one service, and the stop token reaches the decoding code through a task scope.
 */
#include "VeskLibraryAuditService.h"

#include "VeskDecodedAudioReader.h"

#include "core/VeskAtomicPersistence.h"
#include "core/VeskPosixCalls.h"
#include "core/VeskSha256.h"
#include "core/VeskTaskContext.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace vesk {

namespace {

// A UTF-16 unit mapped so that comparing mapped units orders by code point:
// surrogates (D800...DFFF) go above E000...FFFF.
char16_t codePointOrderUnit(char16_t unit)
{
    // E000...FFFF moves down to D800...F7FF and the surrogates up to F800...FFFF, so the two
    // ranges swap without overlapping: FFFF becomes F7FF, below D800, which becomes F800.
    if (unit >= 0xE000)
        return char16_t(unit - 0x800);
    if (unit >= 0xD800)
        return char16_t(unit + 0x2000);
    return unit;
}

bool codePointLess(const QString& a, const QString& b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a.at(i).unicode();
        const char16_t y = b.at(i).unicode();
        if (x != y)
            return codePointOrderUnit(x) < codePointOrderUnit(y);
    }
    // With no differing unit, the shorter string is a prefix of the other and sorts first.
    return a.size() < b.size();
}

void sortPaths(QStringList& paths)
{
    std::sort(paths.begin(), paths.end(), VeskLibraryAuditService::pathLess);
}

enum class FileKind { missing, regular, other };

FileKind kindOf(const QString& path)
{
    struct stat status {};
    // Only an absent path counts as missing. Another failure, such as denied permission, says
    // nothing about absence and ends up among the failed paths.
    if (posixcalls::statPath(path, status) != 0)
        return errno == ENOENT || errno == ENOTDIR ? FileKind::missing : FileKind::other;
    if (S_ISDIR(status.st_mode))
        return FileKind::missing;
    return S_ISREG(status.st_mode) ? FileKind::regular : FileKind::other;
}

} // namespace

bool VeskLibraryAuditService::pathLess(const QString& a, const QString& b)
{
    // Composition makes an accented letter compare equal whether it is stored as one character or
    // as a letter plus a combining mark.
    return codePointLess(a.normalized(QString::NormalizationForm_C), b.normalized(QString::NormalizationForm_C));
}

VeskResult<QString> VeskLibraryAuditService::decodedPCMDigest(const QString& path)
{
    if (kindOf(path) != FileKind::regular)
        return VeskError::file(VeskFileErrorCode::fileReadUnsupportedScheme, path);
    auto opened = VeskDecodedAudioReader::open(path);
    if (!opened)
        return opened.error();
    VeskDecodedAudioReader& reader = **opened;
    // Written as a negation so that a NaN rate is rejected too.
    if (reader.channels() < 1 || !(reader.sampleRate() > 0))
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, path);
    reader.reserve(kDigestChunkFrames);

    VeskSha256 sha;
    const double rate = qToLittleEndian(reader.sampleRate());
    const quint32 channels = qToLittleEndian(quint32(reader.channels()));
    // Hashing rate and channel count first keeps equal samples with a different rate or layout
    // from matching.
    sha.update(&rate, sizeof rate);
    sha.update(&channels, sizeof channels);
    if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
        return cancelled.error();
    std::int64_t total = 0;
    while (true) {
        auto read = reader.read(kDigestChunkFrames);
        if (!read)
            return read.error();
        const int frames = *read;
        if (frames == 0)
            break;
        total += frames;
        // The chunk size shapes the digest: 20,000 stereo frames are hashed as 16,384 left, 16,384
        // right, 3,616 left, 3,616 right. Changing kDigestChunkFrames would change the digests of
        // longer multichannel files.
        for (int c = 0; c < reader.channels(); ++c)
            sha.update(reader.channel(c), std::size_t(frames) * sizeof(float));
        if (VeskStatus cancelled = VeskTaskContext::checkCancellation(); !cancelled)
            return cancelled.error();
    }
    // Every file without audio would otherwise share one digest.
    if (total == 0)
        return VeskError::file(VeskFileErrorCode::fileReadCorruptFile, path,
            QStringLiteral("“%1” contains no audio.").arg(QFileInfo(path).fileName()));
    return QString::fromLatin1(VeskSha256::toHex(sha.finish()));
}

VeskLibraryAuditReport VeskLibraryAuditService::audit(const QList<LibraryTrackRecord>& records,
    const Progress& progress, std::stop_token stop)
{
    std::lock_guard serial(m_lock);
    // Lets the checkCancellation() calls made while decoding see this audit's stop token.
    const VeskTaskContext::Scope scope(stop);
    const qsizetype considered = std::min(records.size(), kMaximumRecords);

    QSet<QString> seen;
    seen.reserve(considered);
    QList<qsizetype> kept;
    kept.reserve(considered);
    bool cancelled = false;
    for (qsizetype i = 0; i < considered; ++i) {
        if (stop.stop_requested()) {
            cancelled = true;
            break;
        }
        const QString path = VeskAtomicPersistence::standardizedPath(records[i].path);
        if (!seen.contains(path)) {
            seen.insert(path);
            // Keeps the index of the first record for a path, so that record's title is the one
            // reported as progress.
            kept.append(i);
        }
    }

    QHash<QString, QStringList> byDigest;
    QStringList digestOrder;
    VeskLibraryAuditReport report;
    // Counts distinct paths, not records, so that progress can reach the total.
    const std::int64_t total = kept.size();
    for (qsizetype n = 0; n < kept.size() && !cancelled; ++n) {
        if (stop.stop_requested())
            break;
        const LibraryTrackRecord& record = records[kept[n]];
        const QString path = VeskAtomicPersistence::standardizedPath(record.path);
        switch (kindOf(path)) {
        case FileKind::missing:
            report.missingPaths.append(path);
            break;
        case FileKind::other:
            // A FIFO, socket or device is never opened: reading it could block.
            report.failedPaths.append(path);
            break;
        case FileKind::regular: {
            auto digest = decodedPCMDigest(path);
            if (!digest && digest.error().isCancelled()) {
                cancelled = true;
                // Leaves the switch and skips the counting below, so the interrupted file is
                // neither counted nor reported; the loop condition then ends the audit. A plain
                // break would count it.
                continue;
            }
            if (!digest) {
                report.failedPaths.append(path);
            } else {
                QStringList& group = byDigest[*digest];
                // operator[] has just created the group if the digest is new, so an empty group
                // marks its first appearance.
                if (group.isEmpty())
                    digestOrder.append(*digest);
                group.append(path);
            }
            break;
        }
        }
        ++report.scannedCount;
        if (progress)
            progress(report.scannedCount, total, record.title);
    }

    for (const QString& digest : digestOrder) {
        QStringList group = byDigest.value(digest);
        if (group.size() < 2)
            continue;
        // Each group is sorted before the groups themselves, because those are ordered by their
        // first path.
        sortPaths(group);
        report.duplicateGroups.append(group);
    }
    std::sort(report.duplicateGroups.begin(), report.duplicateGroups.end(),
        [](const QStringList& a, const QStringList& b) { return pathLess(a.first(), b.first()); });
    sortPaths(report.missingPaths);
    sortPaths(report.failedPaths);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Cut to whole seconds, the precision the JSON keeps, so that a report read back can equal
    // this one.
    report.createdAt = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch(), Qt::UTC);
    return report;
}

VeskStatus VeskLibraryAuditService::writeReport(const VeskLibraryAuditReport& report, const QString& destination,
    std::stop_token stop)
{
    // Shares the lock with audit(), so a write waits until a running audit on this service has
    // returned.
    std::lock_guard serial(m_lock);
    const VeskTaskContext::Scope scope(stop);
    return VeskAtomicPersistence::writeStreamedData(report.toJson(), destination,
        QStringLiteral("library audit report export"));
}

} // namespace vesk
