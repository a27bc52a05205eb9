#include "fuzz/FuzzSupport.h"

#include "core/VeskBoundedDecoding.h"
#include "core/VeskPersistenceLoad.h"

#include <QDir>
#include <QJsonDocument>

#include <cstring>

using namespace vesk;

namespace {

// Small bounds, so that short inputs reach the limits.
constexpr qint64 kMaximumFileBytes = 4096;
constexpr qint64 kMaximumEntries = 8;
// Separates the primary's bytes from the backup's in one input.
constexpr char kBackupSeparator[] = "\n--- backup ---\n";

// A store's document: {"version": 1, "lists": {name: [text, ...], ...}}.
using Lists = QHash<QString, QList<QString>>;

VeskResult<QString> decodeText(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return VeskError::decoding({}, path);
    return value.toString();
}

VeskResult<QList<QString>> decodeList(const QJsonValue& value, const QString& path)
{
    if (!value.isArray())
        return VeskError::decoding({}, path);
    return VeskBoundedDecoding::decodeArray<QString>(value.toArray(), kMaximumEntries, decodeText, path);
}

VeskResult<Lists> decodeDocument(const VeskPersistenceCandidate& candidate)
{
    QJsonParseError error {};
    const QJsonDocument document = QJsonDocument::fromJson(candidate.data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return VeskError::decoding({}, candidate.url);
    const QJsonObject root = document.object();
    if (root.value(QStringLiteral("version")) != QJsonValue(1))
        return VeskError::decoding({}, candidate.url);
    const QJsonValue lists = root.value(QStringLiteral("lists"));
    if (!lists.isObject())
        return VeskError::decoding({}, candidate.url);
    return VeskBoundedDecoding::decodeDictionary<QList<QString>>(lists.toObject(), kMaximumEntries, decodeList,
        QStringLiteral("lists"));
}

struct Copies {
    QByteArray primary;
    std::optional<QByteArray> backup;
};

Copies split(const QByteArray& input)
{
    const void* found = memmem(input.constData(), static_cast<size_t>(input.size()), kBackupSeparator,
        sizeof kBackupSeparator - 1);
    if (!found)
        return {input, std::nullopt};
    const qsizetype at = static_cast<const char*>(found) - input.constData();
    return {input.left(at), input.mid(at + qsizetype(sizeof kBackupSeparator - 1))};
}

} // namespace

// State-file loading: the primary and its backup as the loader finds them
// on disk, decoded with bounded lists. Each copy reaches the decoder exactly
// as stored, and no load loses a copy that held data: a refused file stays
// as it was, and a primary replaced by its backup is kept as a corrupt copy.
int veskFuzzStateFile(const uint8_t* data, size_t size)
{
    const QString folder = fuzz::scratchFolder();
    const QString primaryPath = folder + QStringLiteral("/state.json");
    const QString backupPath = VeskAtomicPersistence::backupPath(primaryPath);
    const Copies copies = split(fuzz::bytes(data, size));
    fuzz::emptyFolder(folder);
    fuzz::writeFile(primaryPath, copies.primary);
    if (copies.backup)
        fuzz::writeFile(backupPath, *copies.backup);

    auto decode = [&](const VeskPersistenceCandidate& candidate) {
        const QByteArray& stored = candidate.isBackup ? *copies.backup : copies.primary;
        fuzz::require(candidate.data == stored, "a copy reached the decoder changed");
        return decodeDocument(candidate);
    };
    const auto loaded = loadPersistedState<Lists>(primaryPath, kMaximumFileBytes, decode);
    const VeskPersistenceLoadReport& report = loaded.report;

    const QByteArray backupNow = fuzz::readFile(backupPath);
    fuzz::require(!copies.backup || backupNow == *copies.backup, "a load changed the backup");
    if (!loaded.state) {
        const bool heldData = !copies.primary.isEmpty() || (copies.backup && !copies.backup->isEmpty());
        fuzz::require(report.refusedExistingData == heldData, "refused copies holding data were not reported");
        fuzz::require(fuzz::readFile(primaryPath) == copies.primary, "a refused primary was changed");
    } else if (report.usedBackup) {
        fuzz::require(fuzz::readFile(primaryPath) == *copies.backup, "the adopted backup did not become the primary");
        if (!copies.primary.isEmpty()) {
            fuzz::require(report.movedAsidePaths.size() == 1
                    && fuzz::readFile(report.movedAsidePaths.first()) == copies.primary,
                "a primary replaced by its backup was not kept aside");
        }
    } else {
        fuzz::require(fuzz::readFile(primaryPath) == copies.primary, "an accepted primary was changed");
    }
    return 0;
}
