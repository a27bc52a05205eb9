#include "state/moves/FileMoveJournal.h"

#include "core/VeskAppFolders.h"
#include "core/VeskAtomicPersistence.h"
#include "core/VeskPaths.h"
#include "core/VeskPersistenceLoad.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <utility>

namespace vesk {

namespace {

// Sequences are kept as JSON numbers: below 2^53 they come back exactly.
constexpr double kLargestSequence = 9007199254740991.0;

VeskError damaged()
{
    return VeskError::decoding(QStringLiteral("The list of moved files is damaged."));
}

std::optional<qint64> sequenceValue(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    if (!std::isfinite(number) || number < 0 || number > kLargestSequence || std::floor(number) != number)
        return std::nullopt;
    return static_cast<qint64>(number);
}

std::optional<QString> pathValue(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    QString path = value.toString();
    if (!VeskPaths::isSafeLocalPath(path))
        return std::nullopt;
    return path;
}

} // namespace

QString FileMoveJournal::defaultPath()
{
    const VeskResult<QString> folder = VeskAppFolders::dataDirectory();
    return folder ? *folder + QStringLiteral("/FileMoves.json") : QString();
}

FileMoveJournal::FileMoveJournal(QString path)
    : m_path(std::move(path))
{
    if (m_path.isEmpty())
        return;
    VeskPersistenceLoadResult<Contents> loaded = loadPersistedState<Contents>(
        m_path, kMaximumFileBytes, [](const VeskPersistenceCandidate& candidate) { return decode(candidate.data); });
    if (loaded.state) {
        m_entries = std::move(loaded.state->entries);
        m_lastSequence = loaded.state->lastSequence;
    }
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
    entry.sequence = entry.held ? 0 : ++m_lastSequence;
    m_entries.append(std::move(entry));
    // A journal that has grown past its bounds keeps the newest moves: the
    // oldest are the likeliest to be held everywhere already.
    while (m_entries.size() > kMaximumEntries)
        m_entries.removeFirst();
    return Noted{m_entries.last().sequence, write()};
}

FileMoveJournal::Noted FileMoveJournal::followHeld(const QList<FileMoveStep>& steps, const QStringList& watchedFolders,
    std::optional<FileMoveJournalEntry> followedAs)
{
    for (qsizetype index = 0; index < m_entries.size(); ++index) {
        const FileMoveJournalEntry& held = m_entries[index];
        if (!held.held || held.steps != steps || held.watchedFolders != watchedFolders)
            continue;
        // Followed entries stay listed in the order they were followed.
        FileMoveJournalEntry entry = m_entries.takeAt(index);
        entry.held = false;
        entry.sequence = ++m_lastSequence;
        if (followedAs) {
            entry.steps = std::move(followedAs->steps);
            entry.replaced = std::move(followedAs->replaced);
            entry.displaced = std::move(followedAs->displaced);
        }
        m_entries.append(std::move(entry));
        return Noted{m_lastSequence, write()};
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

void FileMoveJournal::forgetFollowedUpTo(qint64 sequence)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([sequence](const FileMoveJournalEntry& e) { return !e.held && e.sequence <= sequence; });
    if (m_entries.size() != before)
        (void)write();
}

bool FileMoveJournal::write()
{
    if (m_path.isEmpty())
        return false;
    return VeskAtomicPersistence::write(encode(m_entries, m_lastSequence), m_path, kMaximumFileBytes).ok();
}

QByteArray FileMoveJournal::encode(const QList<FileMoveJournalEntry>& entries, qint64 lastSequence)
{
    QJsonArray list;
    for (const FileMoveJournalEntry& entry : entries) {
        QJsonArray steps;
        for (const FileMoveStep& step : entry.steps) {
            QJsonArray pairs;
            for (const auto& [from, to] : step.pairs)
                pairs.append(QJsonArray{from, to});
            steps.append(pairs);
        }
        QJsonObject object{{QStringLiteral("held"), entry.held}, {QStringLiteral("steps"), steps},
            {QStringLiteral("watchedFolders"), QJsonArray::fromStringList(entry.watchedFolders)}};
        if (!entry.held)
            object.insert(QStringLiteral("sequence"), double(entry.sequence));
        if (!entry.replaced.isEmpty())
            object.insert(QStringLiteral("replaced"), QJsonArray::fromStringList(entry.replaced));
        if (!entry.displaced.isEmpty())
            object.insert(QStringLiteral("displaced"), QJsonArray::fromStringList(entry.displaced));
        list.append(object);
    }
    const QJsonObject document{{QStringLiteral("version"), 1}, {QStringLiteral("lastSequence"), double(lastSequence)},
        {QStringLiteral("entries"), list}};
    return QJsonDocument(document).toJson(QJsonDocument::Compact);
}

VeskResult<FileMoveJournal::Contents> FileMoveJournal::decode(const QByteArray& data)
{
    if (data.size() > kMaximumFileBytes)
        return damaged();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return damaged();
    const QJsonObject object = document.object();
    const std::optional<qint64> version = sequenceValue(object.value(QStringLiteral("version")));
    const std::optional<qint64> last = sequenceValue(object.value(QStringLiteral("lastSequence")));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    if (version != 1 || !last || !entries.isArray() || entries.toArray().size() > kMaximumEntries)
        return damaged();

    Contents contents;
    contents.lastSequence = *last;
    qint64 previous = 0;
    qsizetype pairCount = 0;
    for (const QJsonValue& value : entries.toArray()) {
        if (!value.isObject())
            return damaged();
        const QJsonObject item = value.toObject();
        FileMoveJournalEntry entry;
        const QJsonValue held = item.value(QStringLiteral("held"));
        const QJsonValue steps = item.value(QStringLiteral("steps"));
        const QJsonValue folders = item.value(QStringLiteral("watchedFolders"));
        if (!held.isBool() || !steps.isArray() || !folders.isArray())
            return damaged();
        entry.held = held.toBool();
        if (!entry.held) {
            // Followed entries are listed in the order they were followed.
            const std::optional<qint64> sequence = sequenceValue(item.value(QStringLiteral("sequence")));
            if (!sequence || *sequence <= previous || *sequence > contents.lastSequence)
                return damaged();
            entry.sequence = previous = *sequence;
        }
        for (const QJsonValue& folder : folders.toArray()) {
            const std::optional<QString> path = pathValue(folder);
            if (!path)
                return damaged();
            entry.watchedFolders.append(*path);
        }
        // Optional lists of paths, counted with the pairs.
        const auto readPaths = [&](const QString& key, QStringList& into) {
            const QJsonValue list = item.value(key);
            if (list.isUndefined())
                return true;
            if (!list.isArray())
                return false;
            for (const QJsonValue& value : list.toArray()) {
                const std::optional<QString> path = pathValue(value);
                if (!path || ++pairCount > kMaximumPairs)
                    return false;
                into.append(*path);
            }
            return true;
        };
        if (!readPaths(QStringLiteral("replaced"), entry.replaced)
            || !readPaths(QStringLiteral("displaced"), entry.displaced))
            return damaged();
        for (const QJsonValue& stepValue : steps.toArray()) {
            if (!stepValue.isArray())
                return damaged();
            FileMoveStep step;
            for (const QJsonValue& pairValue : stepValue.toArray()) {
                const QJsonArray pair = pairValue.toArray();
                if (!pairValue.isArray() || pair.size() != 2 || ++pairCount > kMaximumPairs)
                    return damaged();
                const std::optional<QString> from = pathValue(pair[0]);
                const std::optional<QString> to = pathValue(pair[1]);
                if (!from || !to)
                    return damaged();
                step.pairs.append({*from, *to});
            }
            entry.steps.append(std::move(step));
        }
        contents.entries.append(std::move(entry));
    }
    return contents;
}

} // namespace vesk
