/*
 * Locates, loads and saves the podcast list. Loading decodes the file through the JSON reader,
 * cleans each subscription, then looks on disk for finished downloads the list doesn't record;
 * cleaning must come first because it decides which episodes count as unrecorded. Saving works on
 * a copy of the payload and empties old summaries until both the texts and the encoded file fit
 * the same byte limit that loading uses. The set of feed keys carries what one cleaned
 * subscription claims over to the next.
 */
#include "PodcastStoreFile.h"

#include "PodcastDownloadFileNames.h"
#include "PodcastListOrder.h"
#include "PodcastRecordLimits.h"
#include "PodcastStoreJsonReader.h"
#include "PodcastStoreJsonWriter.h"
#include "PodcastWebURL.h"

#include <core/VeskAtomicPersistence.h>
#include <core/VeskText.h>
#include <core/VeskURLHelpers.h>
#include <core/VeskUuid.h>

#include <QFile>
#include <QHash>

#include <simdjson.h>

#include <algorithm>

#include <cstring>

#include <dirent.h>
#include <sys/stat.h>

namespace vesk::PodcastStoreFile {

using namespace PodcastRecordLimits;

QString storageFilePath(const QString& dataDirectory)
{
    return dataDirectory + QStringLiteral("/Podcasts.json");
}

QString downloadsDirectoryPath(const QString& dataDirectory)
{
    return dataDirectory + QStringLiteral("/Podcast Downloads");
}

// Builds text only: the paths come in the order of the ids, and no folder is created or looked up.
QStringList downloadFolderPaths(const QString& downloadsDirectory, const QList<QUuid>& subscriptionIDs)
{
    QStringList paths;
    for (const QUuid& id : subscriptionIDs)
        paths.append(downloadsDirectory + QLatin1Char('/') + id.toString(QUuid::WithoutBraces).toUpper());
    return paths;
}

QString unreadableListMessage()
{
    return QStringLiteral("The podcast list could not be read; a copy was kept.");
}

std::optional<PodcastSubscription> sanitizedSubscription(const PodcastSubscription& subscription,
    QSet<QString>& seenFeedKeys, const QString& downloadsDirectory)
{
    if (!isPodcastWebURL(subscription.feedURL))
        return std::nullopt;
    // The key, not the raw address, decides what counts as a repeat, so two spellings with the
    // same normalized form are one feed. The earlier subscription in the list wins.
    const QString key = normalizedURLKey(QString::fromUtf8(subscription.feedURL.toEncoded()));
    if (seenFeedKeys.contains(key))
        return std::nullopt;
    seenFeedKeys.insert(key);

    // The trailing slash keeps the prefix test to whole folder names: with root "/d/Podcast
    // Downloads/", a file in "/d/Podcast Downloads Old/" does not match.
    const QString root = VeskAtomicPersistence::standardizedPath(downloadsDirectory) + QLatin1Char('/');
    QList<PodcastEpisode> episodes;
    for (const PodcastEpisode& stored : subscription.episodes) {
        if (!stored.hasPlayableMediaURL())
            continue;
        PodcastEpisode episode = stored;
        if (episode.downloadedPath) {
            // Standardized before the prefix test, so both sides are compared in the same form. A
            // path that fails loses only its record; the episode itself stays in the list.
            const QString path = VeskAtomicPersistence::standardizedPath(*episode.downloadedPath);
            if (path.startsWith(root) && isUsableDownloadedFile(path))
                episode.downloadedPath = path;
            else
                episode.downloadedPath.reset();
        }
        episodes.append(std::move(episode));
    }
    PodcastSubscription cleaned = subscription;
    // Duplicates go before the cut below, so a repeated id does not use up one of the allowed
    // places. What the cut removes is the end of the sorted list.
    cleaned.episodes = PodcastListOrder::uniqueSortedEpisodes(episodes);
    if (cleaned.episodes.size() > kMaximumEpisodesPerSubscription)
        cleaned.episodes.resize(kMaximumEpisodesPerSubscription);
    return cleaned;
}

namespace {

bool isRealDirectory(const QString& path)
{
    // lstat describes a link itself instead of its target, so a symbolic link to a directory gives
    // false here, as does a missing path.
    struct stat status {};
    return ::lstat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The names in `folder` (not "." and ".."), sorted, without looking at
// the entries: only the few that name an episode are examined.
QStringList entryNames(const QString& folder)
{
    QStringList names;
    DIR* directory = ::opendir(QFile::encodeName(folder).constData());
    // A folder that can't be opened looks like an empty one, so the caller finds nothing to adopt
    // and loading goes on.
    if (!directory)
        return names;
    while (const dirent* entry = ::readdir(directory)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names.append(QFile::decodeName(name));
    }
    ::closedir(directory);
    // readdir promises no order. Sorting makes the choice between several files of one episode the
    // same on every run.
    names.sort();
    return names;
}

} // namespace

qsizetype adoptUnrecordedDownloads(PodcastSubscription& subscription, const QString& downloadsDirectory)
{
    // Avoids touching the disk when there is nothing to fill in; this also covers an empty episode
    // list, for which all_of is true.
    if (std::all_of(subscription.episodes.cbegin(), subscription.episodes.cend(),
            [](const PodcastEpisode& episode) { return episode.downloadedPath.has_value(); }))
        return 0;
    // The folders downloads write to, neither of them through a link.
    const QString root = VeskAtomicPersistence::standardizedPath(downloadsDirectory);
    const QString folder = root + QLatin1Char('/') + uuidString(subscription.id);
    // Both levels need the check: lstat on the inner folder still follows a link in the root part
    // of its path.
    if (!isRealDirectory(folder) || !isRealDirectory(root))
        return 0;
    // The episodes without a record, by the hash their files carry; -1 where
    // two ids share a hash and a file could be either's.
    QHash<QString, qsizetype> unrecorded;
    // Compared below with standardized paths, so recorded paths must already have that form, as
    // they do after sanitizedSubscription.
    QSet<QString> recordedPaths;
    for (qsizetype i = 0; i < subscription.episodes.size(); ++i) {
        const PodcastEpisode& episode = subscription.episodes[i];
        if (episode.downloadedPath) {
            recordedPaths.insert(*episode.downloadedPath);
            continue;
        }
        const QString hash = PodcastDownloadFileNames::fnv1a64Hex(episode.id);
        // If episodes 0 and 4 share a hash, the entry goes from 0 to -1; a third one finds the key
        // present and leaves it at -1.
        unrecorded.insert(hash, unrecorded.contains(hash) ? -1 : i);
    }

    QHash<qsizetype, QString> found; // episode index to file name
    for (const QString& name : entryNames(folder)) {
        const std::optional<PodcastDownloadFileNames::EpisodeFileName> parsed
            = PodcastDownloadFileNames::parseEpisodeFileName(name);
        if (!parsed)
            continue;
        // A hash no episode carries gives -1 as well, so unknown and ambiguous files are skipped
        // by one test.
        const qsizetype index = unrecorded.value(parsed->idHash, -1);
        if (index < 0)
            continue;
        const PodcastEpisode& episode = subscription.episodes[index];
        if (!PodcastDownloadFileNames::isExtensionOfDownload(episode.mediaURL, parsed->extension))
            continue;
        // Of two files of one episode (its title changed between them), the
        // one its present title names.
        const auto earlier = found.constFind(index);
        // When neither file carries the present title, the later name in sorted order replaces the
        // earlier one.
        if (earlier != found.constEnd()
            && *earlier == PodcastDownloadFileNames::downloadFileName(episode.title, episode.id, parsed->extension))
            continue;
        found.insert(index, name);
    }
    qsizetype adopted = 0;
    for (auto it = found.constBegin(); it != found.constEnd(); ++it) {
        // Only the file chosen for each episode is examined. If it proves unusable, the episode
        // stays without a record; no other candidate is tried.
        const QString path = VeskAtomicPersistence::standardizedPath(folder + QLatin1Char('/') + it.value());
        if (recordedPaths.contains(path) || !isUsableDownloadedFile(path))
            continue;
        subscription.episodes[it.key()].downloadedPath = path;
        ++adopted;
    }
    return adopted;
}

LoadedList load(const QString& storageFile, const QString& downloadsDirectory)
{
    const auto decode = [](const VeskPersistenceCandidate& candidate) {
        return PodcastStoreJsonReader::read(candidate.data);
    };
    // simdjson may read up to SIMDJSON_PADDING bytes past the end of its input, hence the extra
    // count handed to the loader along with the size limit.
    VeskPersistenceLoadResult<PodcastStorePayload> loaded = loadPersistedState<PodcastStorePayload>(
        storageFile, kMaximumStoreFileBytes, decode, static_cast<qsizetype>(simdjson::SIMDJSON_PADDING));
    LoadedList list;
    // Set before the early return, so that the caller gets the message along with the empty list.
    if (loaded.report.refusedExistingData)
        list.statusText = unreadableListMessage();
    if (!loaded.state)
        return list;
    QSet<QString> seenFeedKeys;
    for (const PodcastSubscription& subscription : loaded.state->subscriptions) {
        if (auto cleaned = sanitizedSubscription(subscription, seenFeedKeys, downloadsDirectory)) {
            // Cleaning resets a path that lies outside the present downloads folder, for instance
            // after the data folder moved. The file can then be found again here by its id hash.
            list.adoptedDownloads += adoptUnrecordedDownloads(*cleaned, downloadsDirectory);
            list.subscriptions.append(std::move(*cleaned));
        }
    }
    PodcastListOrder::sortSubscriptions(list.subscriptions);
    return list;
}

namespace {

// Counts only texts that can grow long. Addresses, dates and JSON syntax are left out, so a list
// that fits by this measure can still encode to more than the limit.
qint64 textBytes(const PodcastEpisode& episode)
{
    qint64 bytes = VeskText::utf8ByteCount(episode.id) + VeskText::utf8ByteCount(episode.title)
        + VeskText::utf8ByteCount(episode.summary);
    if (episode.downloadedPath)
        bytes += VeskText::utf8ByteCount(*episode.downloadedPath);
    return bytes;
}

// How many bytes the texts take beyond the budget (0 when they fit); stops
// counting at the first overflow unless `countAll`.
qint64 textBytesOverBudget(const QList<PodcastSubscription>& subscriptions, bool countAll)
{
    qint64 total = 0;
    for (const PodcastSubscription& subscription : subscriptions) {
        total += VeskText::utf8ByteCount(subscription.title) + VeskText::utf8ByteCount(subscription.author);
        if (!countAll && total > kMaximumStoreFileBytes)
            return total - kMaximumStoreFileBytes;
        for (const PodcastEpisode& episode : subscription.episodes) {
            total += textBytes(episode);
            if (!countAll && total > kMaximumStoreFileBytes)
                return total - kMaximumStoreFileBytes;
        }
    }
    // A total exactly at the limit gives 0 and counts as fitting.
    return std::max<qint64>(0, total - kMaximumStoreFileBytes);
}

// Empties summaries, oldest episodes first (undated ones before dated ones),
// until at least `bytes` bytes are freed. False when none was left to drop.
bool dropOldestSummaries(QList<PodcastSubscription>& subscriptions, qint64 bytes)
{
    struct Position {
        qsizetype subscription;
        qsizetype episode;
    };
    // Indexes are kept instead of pointers, so they stay valid when the lists detach from shared
    // data on the first write. Empty summaries are left out because dropping them frees nothing.
    QList<Position> positions;
    for (qsizetype s = 0; s < subscriptions.size(); ++s) {
        for (qsizetype e = 0; e < subscriptions[s].episodes.size(); ++e) {
            if (!subscriptions[s].episodes[e].summary.isEmpty())
                positions.append({s, e});
        }
    }
    if (positions.isEmpty())
        return false;
    const auto date = [&](const Position& p) {
        const auto& published = subscriptions[p.subscription].episodes[p.episode].publishedAt;
        return published ? published->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
    };
    // The stable sort keeps list order among equal dates and among undated episodes, so the same
    // list loses the same summaries each time.
    std::stable_sort(positions.begin(), positions.end(),
        [&](const Position& a, const Position& b) { return date(a) < date(b); });
    qint64 freed = 0;
    // Whole summaries go, so more than asked may be freed: for 100 bytes with summaries of 60, 30
    // and 50, the sum runs 60, 90, 140 and all three are emptied. If they run out first the result
    // is still true, so callers have to measure again.
    for (const Position& p : positions) {
        if (freed >= bytes)
            break;
        QString& summary = subscriptions[p.subscription].episodes[p.episode].summary;
        freed += VeskText::utf8ByteCount(summary);
        summary.clear();
    }
    return true;
}

} // namespace

bool exceedsTextBudget(const QList<PodcastSubscription>& subscriptions)
{
    // Only the sign matters here, so counting may stop at the first overflow.
    return textBytesOverBudget(subscriptions, false) > 0;
}

VeskStatus writePayload(const PodcastStorePayload& payload, const QString& storageFile)
{
    // Summaries are dropped from this copy; the caller's payload keeps them.
    PodcastStorePayload fitted = payload;
    const auto tooLarge = [] {
        return VeskError::file(VeskFileErrorCode::fileWriteOutOfSpace, QString(),
            QStringLiteral("The podcast list is too large to be saved."));
    };
    // Needs the full count, since the excess tells how much to drop. Checking the texts first
    // avoids encoding a list that is already known to be too large.
    if (const qint64 over = textBytesOverBudget(fitted.subscriptions, true); over > 0) {
        if (!dropOldestSummaries(fitted.subscriptions, over) || exceedsTextBudget(fitted.subscriptions))
            return tooLarge();
    }
    // Keys, addresses and escapes (a quote takes two bytes in JSON) can push the file over
    // although its texts fit. The loop ends because each further pass empties at least one
    // summary: `over` is positive and the freed count starts at 0.
    for (;;) {
        VeskResult<QByteArray> encoded = PodcastStoreJsonWriter::write(fitted);
        if (!encoded)
            return encoded.error();
        const qint64 over = encoded.value().size() - kMaximumStoreFileBytes;
        if (over <= 0)
            return VeskAtomicPersistence::write(encoded.value(), storageFile, kMaximumStoreFileBytes);
        if (!dropOldestSummaries(fitted.subscriptions, over))
            return tooLarge();
    }
}

} // namespace vesk::PodcastStoreFile
