/*
 * Learns how a folder's file system treats names and builds comparison keys to match. The probe
 * reads the reported type, then looks up existing names with their case flipped; what the lookup
 * shows wins over what the type suggests. The resulting flags are plain values, and of them key()
 * uses only the one for case.
 */
#include "VeskTargetNameRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>

#include <optional>

#include <sys/stat.h>

namespace vesk {

namespace {

bool isFatLikeType(const QString& type)
{
    const QString t = type.toLower();
    return t == QLatin1String("vfat") || t == QLatin1String("msdos") || t == QLatin1String("fat")
        || t == QLatin1String("exfat") || t == QLatin1String("ntfs") || t == QLatin1String("ntfs3")
        || t == QLatin1String("fuseblk") || t.contains(QLatin1String("fat"))
        || t.contains(QLatin1String("ntfs"));
}

// The name with its case flipped, or the empty text when it has no letter
// whose case can change.
QString caseFlipped(const QString& name)
{
    const QString upper = name.toUpper();
    // Upper case comes first: "Song.mp3" gives "SONG.MP3", "SONG" falls through to "song", and
    // "1234" gives the empty text.
    if (upper != name)
        return upper;
    const QString lower = name.toLower();
    return lower != name ? lower : QString();
}

// Whether `folder/name` and its case-flipped spelling are one file. Empty
// when the name cannot tell.
std::optional<bool> flippedLookup(const QString& folder, const QString& name)
{
    const QString flipped = caseFlipped(name);
    if (flipped.isEmpty())
        return std::nullopt;
    struct stat original {};
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + name).constData(), &original) != 0)
        return std::nullopt;
    struct stat other {};
    // The original was just found, so a miss here means that case counts.
    if (::lstat(QFile::encodeName(folder + QLatin1Char('/') + flipped).constData(), &other) != 0)
        return false;
    // Both spellings may exist as separate files, so finding the second is not enough; device and
    // inode must agree.
    return original.st_dev == other.st_dev && original.st_ino == other.st_ino;
}

} // namespace

VeskTargetNameRules VeskTargetNameRules::probe(const QString& root)
{
    VeskTargetNameRules rules;
    const QString type = QString::fromUtf8(QStorageInfo(root).fileSystemType());
    rules.refusesCharacters = isFatLikeType(type);

    std::optional<bool> insensitive;
    const QStringList names = QDir(root).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Unsorted);
    // Stops at the first name that gives an answer, yes or no; names without letters are passed
    // over.
    for (qsizetype i = 0; i < names.size() && i < 64 && !insensitive; ++i)
        insensitive = flippedLookup(root, names.at(i));
    if (!insensitive) {
        // cleanPath drops a trailing "/", which would leave fileName() empty.
        const QFileInfo info(QDir::cleanPath(root));
        if (!info.fileName().isEmpty())
            insensitive = flippedLookup(info.absolutePath(), info.fileName());
    }
    rules.caseInsensitive = insensitive.value_or(rules.refusesCharacters);
    return rules;
}

QString VeskTargetNameRules::key(const QString& name) const
{
    // An accented letter may be one code point or a letter plus a combining mark; composing gives
    // both the same key.
    QString composed = name.normalized(QString::NormalizationForm_C);
    return caseInsensitive ? composed.toCaseFolded() : composed;
}

} // namespace vesk
