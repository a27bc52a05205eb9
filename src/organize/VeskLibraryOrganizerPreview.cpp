#include "VeskLibraryOrganizer.h"

#include "OrganizationCueSheets.h"
#include "VeskOrganizationTemplate.h"
#include "VeskPathComponent.h"
#include "library/LibraryTrackRecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <cerrno>
#include <limits>

#include <sys/stat.h>
#include <unistd.h>

namespace vesk {

namespace {

// The names in the folders below the root, keyed as the target compares
// them, each folder listed once. A planned folder that does not exist yet
// is empty.
class ExistingNames {
public:
    explicit ExistingNames(const VeskTargetNameRules& rules) : m_rules(rules) { }

    // The existing spelling of `name` in `folder`, or the empty text.
    QString find(const QString& folder, const QString& name)
    {
        auto it = m_folders.find(folder);
        if (it == m_folders.end()) {
            QHash<QString, QString> names;
            const QStringList entries = QDir(folder).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
            for (const QString& entry : entries)
                names.insert(m_rules.key(entry), entry);
            it = m_folders.insert(folder, names);
        }
        return it->value(m_rules.key(name));
    }

private:
    VeskTargetNameRules m_rules;
    QHash<QString, QHash<QString, QString>> m_folders;
};

qint64 saturatingAdd(qint64 a, qint64 b)
{
    return a > std::numeric_limits<qint64>::max() - b ? std::numeric_limits<qint64>::max() : a + b;
}

} // namespace

QString VeskOrganizationPreview::summary() const
{
    return QStringLiteral("Organization preview: ") + QString::number(plannedCount) + QStringLiteral(" planned, ")
        + QString::number(unavailableOrUnsafeCount) + QStringLiteral(" unavailable/unsafe");
}

VeskResult<VeskOrganizationPreview> VeskLibraryOrganizer::preview(const QList<LibraryTrackRecord>& records,
    const QString& destinationRoot, const QString& pattern, bool move, bool replaceExisting,
    std::stop_token stop) const
{
    const QString root = QDir::cleanPath(QDir(destinationRoot).absolutePath());
    return preview(records, root, pattern, move, replaceExisting, VeskTargetNameRules::probe(root), stop);
}

VeskResult<VeskOrganizationPreview> VeskLibraryOrganizer::preview(const QList<LibraryTrackRecord>& records,
    const QString& destinationRoot, const QString& pattern, bool /*move*/, bool replaceExisting,
    const VeskTargetNameRules& rules, std::stop_token stop) const
{
    const QString root = QDir::cleanPath(QDir(destinationRoot).absolutePath());
    const QByteArray encodedRoot = QFile::encodeName(root);
    struct stat rootStat {};
    if (::lstat(encodedRoot.constData(), &rootStat) != 0)
        return VeskError::posix(errno, root);
    if (S_ISLNK(rootStat.st_mode) || !S_ISDIR(rootStat.st_mode))
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, root);
    // Only a definite refusal counts; a writability that cannot be found passes.
    if (::access(encodedRoot.constData(), W_OK) != 0 && (errno == EACCES || errno == EROFS || errno == EPERM))
        return VeskError::file(VeskFileErrorCode::fileWriteNoPermission, root);

    VeskOrganizationPreview result;
    result.destinationRoot = root;
    ExistingNames existing(rules);
    // Planned destinations by the target's key, so that two names the
    // target takes for one ("Song" and "song" where case does not count)
    // are a conflict.
    QSet<QString> planned;
    const qsizetype rootPrefix = root.size() + (root.endsWith(QLatin1Char('/')) ? 0 : 1);

    const qsizetype count = std::min<qsizetype>(records.size(), kMaximumRecords);
    result.selectedCount = count;
    // Planned as the run plans: with the numbers the files carry, each file
    // once, a file a sheet names under its own name with the sheet beside it.
    const AlbumTrackNumbers numbers = organizationTrackNumbers(records, count, pattern, stop);
    OrganizationCueSheets sheets(records, count);
    QSet<std::pair<dev_t, ino_t>> seenFiles;
    LibraryTrackRecord numbered;

    // Plans the file `source` as `stem` in the folder the template's
    // `folders` give; false when it cannot be named within the limits, or,
    // for a file a sheet names (`ownNameOnly`), under its own name.
    const auto planFile = [&](const QString& source, const struct stat& sourceStat, const QString& stem,
                              const QStringList& folders, bool ownNameOnly) -> VeskResult<bool> {
        // Folders that exist under a canonically equal (or, where case does
        // not count, case-folded) name are used under that name.
        QString folder = root;
        bool folderExists = true;
        for (const QString& component : folders) {
            const QString found = folderExists ? existing.find(folder, component) : QString();
            folderExists = !found.isEmpty();
            folder = folder + (folder.endsWith(QLatin1Char('/')) ? QString() : QStringLiteral("/"))
                + (folderExists ? found : component);
        }
        const QString name = fittedFileName(stem, QFileInfo(source).suffix(), rules);
        QString destination = QDir::cleanPath(folder + QLatin1Char('/') + name);
        if (name.isEmpty() || destination.toUtf8().size() > kDestinationPathByteLimit) {
            ++result.unavailableOrUnsafeCount;
            return false;
        }
        if (!isInsideRoot(destination, root))
            return VeskError::file(VeskFileErrorCode::fileWriteInvalidFileName, destination);

        // The source is already in place when the destination is the same
        // file, whatever its spelling.
        struct stat destinationStat {};
        const bool inPlace = destination == source
            || (::stat(QFile::encodeName(destination).constData(), &destinationStat) == 0
                && destinationStat.st_dev == sourceStat.st_dev && destinationStat.st_ino == sourceStat.st_ino);
        const auto taken = [&](const QString& candidate) {
            if (planned.contains(rules.key(candidate)))
                return true;
            return folderExists && !existing.find(folder, candidate.mid(candidate.lastIndexOf(QLatin1Char('/')) + 1)).isEmpty();
        };
        // Under any other name, the sheet would name a file that is not
        // there: the run leaves such a file where it is, with its sheet.
        if (ownNameOnly && !inPlace
            && (name != QFileInfo(source).fileName() || (taken(destination) && !replaceExisting))) {
            ++result.unavailableOrUnsafeCount;
            return false;
        }
        ++result.eligibleSourceCount;
        if (inPlace) {
            ++result.skippedAlreadyOrganizedCount;
            return true;
        }
        if (taken(destination)) {
            if (replaceExisting) {
                ++result.overwriteConflictCount;
            } else {
                destination = firstFreeName(destination, taken, QStringLiteral("-preview-conflict"));
                ++result.renamedForConflictCount;
            }
        }
        planned.insert(rules.key(destination));
        ++result.plannedCount;
        result.estimatedBytes = saturatingAdd(result.estimatedBytes, sourceStat.st_size);
        if (result.sampleDestinations.size() < kPreviewSampleCount)
            result.sampleDestinations.append(destination.mid(std::min(rootPrefix, destination.size())));
        return true;
    };

    for (qsizetype i = 0; i < count; ++i) {
        if (i % kCancellationInterval == 0 && stop.stop_requested())
            return VeskError::cancelled();
        const LibraryTrackRecord& record = records.at(i);

        const QString source = QDir::cleanPath(record.path);
        struct stat sourceStat {};
        if (!source.startsWith(QLatin1Char('/'))
            || ::lstat(QFile::encodeName(source).constData(), &sourceStat) != 0
            || !S_ISREG(sourceStat.st_mode) || sourceStat.st_size < 0) {
            ++result.unavailableOrUnsafeCount;
            continue;
        }
        // An empty file is never installed (an empty result is what a failed
        // write looks like), so it would stop the run.
        if (sourceStat.st_size == 0) {
            ++result.unavailableOrUnsafeCount;
            ++result.emptySourceCount;
            if (result.emptySources.size() < kPreviewSampleCount)
                result.emptySources.append(source);
            continue;
        }
        if (seenFiles.contains({sourceStat.st_dev, sourceStat.st_ino})) {
            ++result.sharedFileCount;
            continue;
        }
        seenFiles.insert({sourceStat.st_dev, sourceStat.st_ino});

        QStringList folders = renderTemplate(pattern, numbers.numbered(record, numbered), rules).split(QLatin1Char('/'));
        const bool ownName = sheets.keepsOwnName(source);
        const QString stem = ownName ? QFileInfo(source).completeBaseName() : folders.constLast();
        folders.removeLast();
        const VeskResult<bool> plannedFile =
            planFile(source, sourceStat, stem, folders, ownName && sheets.isNamedBySheet(source));
        if (!plannedFile)
            return plannedFile.error();
        if (!*plannedFile || !ownName)
            continue;
        for (const QString& sheet : sheets.takeSheetsNaming(source)) {
            struct stat sheetStat {};
            if (::lstat(QFile::encodeName(sheet).constData(), &sheetStat) != 0 || !S_ISREG(sheetStat.st_mode)
                || sheetStat.st_size == 0 || seenFiles.contains({sheetStat.st_dev, sheetStat.st_ino}))
                continue;
            seenFiles.insert({sheetStat.st_dev, sheetStat.st_ino});
            ++result.cueSheetCount;
            const VeskResult<bool> plannedSheet =
                planFile(sheet, sheetStat, QFileInfo(sheet).completeBaseName(), folders, false);
            if (!plannedSheet)
                return plannedSheet.error();
        }
    }
    if (stop.stop_requested())
        return VeskError::cancelled();
    return result;
}

} // namespace vesk
