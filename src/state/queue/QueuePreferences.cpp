/*
 * Turns the stored preferences into values that can be used as they stand, and the favourites back
 * into a list that can be stored. read fetches each setting through its typed getter and supplies
 * the default; lists of paths and the output UID first pass the text check the two readers share.
 * Nothing is written here, so a rejected value stays in the preferences.
 */
#include "state/queue/QueuePreferences.h"

#include "core/VeskPaths.h"
#include "core/VeskText.h"
#include "platform/VeskPreferences.h"

#include <QUrl>

namespace vesk::QueuePreferences {

namespace {

// The limit counts bytes, not characters: 2048 two-byte letters just fit in 4096.
bool isUsableStoredText(const QString& text)
{
    return !text.isEmpty() && VeskText::utf8ByteCount(text) <= kMaxStoredPathUTF8Bytes
        && !text.contains(QChar(u'\0'));
}

} // namespace

QStringList storedPathList(const VeskPreferences& preferences, const QString& key, qsizetype limit)
{
    QStringList paths;
    if (limit <= 0)
        return paths;
    const std::optional<QVariantList> stored = preferences.arrayValue(key);
    if (!stored)
        return paths;
    // The whole list is checked before any entry is used, so one entry of another type empties the
    // result, even past the limit: "/a" followed by a number gives no paths.
    for (const QVariant& entry : *stored) {
        if (entry.typeId() != QMetaType::QString)
            return {};
    }
    QSet<QString> seen;
    for (const QVariant& entry : *stored) {
        const QString text = entry.toString();
        if (!isUsableStoredText(text) || !text.startsWith(QLatin1Char('/')))
            continue;
        const QString path = VeskPaths::standardizedPath(QUrl::fromLocalFile(text));
        // Repeats are found after standardizing, so "/m/x/../a" and "/m/a" count as one path.
        if (seen.contains(path))
            continue;
        seen.insert(path);
        paths.append(path);
        // Only kept paths count towards the limit: with a limit of 2, "/a", "/a", "/b", "/c" gives
        // "/a" and "/b".
        if (paths.size() >= limit)
            break;
    }
    return paths;
}

QString storedSelectedOutputUID(const VeskPreferences& preferences)
{
    const std::optional<QString> stored = preferences.stringValue(kSelectedAudioOutputKey);
    return stored && isUsableStoredText(*stored) ? *stored : kSystemDefaultOutput;
}

Values read(const VeskPreferences& preferences)
{
    Values values;
    values.shuffleMode = preferences.boolValue(kShuffleModeKey).value_or(false);
    values.repeatMode = repeatModeFromRawValue(preferences.stringValue(kRepeatModeKey).value_or(QString()))
                            .value_or(RepeatMode::off);
    values.fetchArtworkOnline = preferences.boolValue(kFetchArtworkOnlineKey).value_or(false);
    const QStringList favorites = storedPathList(preferences, kFavoriteTrackIDsKey, kMaxFavoriteTrackIDs);
    values.favoriteTrackIDs = QSet<QString>(favorites.begin(), favorites.end());
    values.watchedFolderPaths = storedPathList(preferences, kWatchedFolderPathsKey, kMaxWatchedFolderPaths);
    // The one switch that is on when nothing is stored; it must agree with the default in Values.
    values.gaplessAssistEnabled = preferences.boolValue(kGaplessAssistKey).value_or(true);
    values.replayGainEnabled = preferences.boolValue(kReplayGainKey).value_or(false);
    values.softTransitionsEnabled = preferences.boolValue(kSoftTransitionsKey).value_or(false);
    values.isCompactPlaylistCollapsed = preferences.boolValue(kCompactPlaylistCollapsedKey).value_or(false);
    values.selectedAudioOutputUID = storedSelectedOutputUID(preferences);
    return values;
}

QVariantList favoritesList(const QSet<QString>& ids)
{
    QVariantList list;
    list.reserve(ids.size());
    for (const QString& id : ids)
        list.append(id);
    return list;
}

} // namespace vesk::QueuePreferences
