/*
 * Turns the saved queue and the saved position into compact JSON and back, refusing oversized or
 * malformed input. Reading checks the byte size, parses one top-level object, then decodes member
 * by member through small typed helpers; the first failure is returned and no partial record
 * escapes. Writing refuses numbers that are not finite and checks the finished byte length. A
 * queue that is too large can first be cut to a window that keeps the current entry; positions,
 * segments and shuffle ids are rewritten together so they still agree. That cut is estimated from
 * text lengths, then confirmed by really encoding the result.
 */
#include "state/saved/SavedPlaybackState.h"

#include "core/VeskBoundedDecoding.h"
#include "core/VeskText.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <cmath>

namespace vesk {

namespace {

// Each pass that finds the encoding still too large keeps this share of the
// window it would need by proportion, so the loop ends in a few passes.
constexpr double kWindowShrinkMargin = 0.9;

const QString kInvalidSegmentStartMessage = QStringLiteral("Virtual track start time must be finite and nonnegative.");

// ---- Decoding helpers: a missing member or a value of the wrong type fails
// the whole value; an optional member may be missing or null. ----

VeskError missingMember(const QString& path)
{
    return VeskError::decoding(QStringLiteral("No value associated with key ") + path + QLatin1Char('.'), path);
}

VeskError wrongType(const QString& path)
{
    return VeskError::decoding(QStringLiteral("The value has the wrong type."), path);
}

// An explicit JSON null counts as missing, so a required member set to null gives the
// missing-member error, not the wrong-type one.
bool isAbsent(const QJsonObject& object, const QString& key)
{
    return !object.contains(key) || object.value(key).isNull();
}

VeskResult<QJsonValue> required(const QJsonObject& object, const QString& key, const QString& path)
{
    if (isAbsent(object, key))
        return missingMember(path);
    return object.value(key);
}

VeskResult<QString> decodeString(const QJsonValue& value, const QString& path)
{
    // The type is tested first because QJsonValue::toString gives an empty string for any other
    // type, which would pass for real data. The number and bool helpers test first for the same
    // reason: their conversions fall back to 0 and false.
    if (!value.isString())
        return wrongType(path);
    return value.toString();
}

VeskResult<double> decodeDouble(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble())
        return wrongType(path);
    return value.toDouble();
}

VeskResult<bool> decodeBool(const QJsonValue& value, const QString& path)
{
    if (!value.isBool())
        return wrongType(path);
    return value.toBool();
}

// A JSON number that is a whole number within the signed 64-bit range.
VeskResult<qint64> decodeInteger(const QJsonValue& value, const QString& path)
{
    if (!value.isDouble())
        return wrongType(path);
    const double number = value.toDouble();
    // The bounds lie just inside the signed 64-bit limit of about 9.223e18, since casting a double
    // beyond that limit is undefined. 3.0 gives 3, while 3.5 fails because truncation changes it.
    if (!std::isfinite(number) || std::trunc(number) != number || number < -9.2e18 || number > 9.2e18)
        return wrongType(path);
    return static_cast<qint64>(number);
}

// Finds a member, builds the dotted path used in its errors and hands both to `decode`. With
// parent "a" and key "index" the path is "a.index"; at the root, where the parent is empty, it is
// just "index".
template <typename T, typename Decode>
VeskResult<T> requiredMember(const QJsonObject& object, const QString& key, const QString& parent, Decode decode)
{
    const QString path = parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
    VeskResult<QJsonValue> value = required(object, key, path);
    if (!value)
        return value.error();
    return decode(*value, path);
}

// Gives an unset optional for a missing or null member, yet still fails when the member is present
// with a bad value. Callers must therefore test the result first and the optional inside it
// second.
template <typename T, typename Decode>
VeskResult<std::optional<T>> optionalMember(const QJsonObject& object, const QString& key, const QString& parent,
    Decode decode)
{
    if (isAbsent(object, key))
        return std::optional<T>();
    const QString path = parent.isEmpty() ? key : parent + QLatin1Char('.') + key;
    VeskResult<T> value = decode(object.value(key), path);
    if (!value)
        return value.error();
    return std::optional<T>(std::move(value).value());
}

// Shared by the string lists and the segment list, so both have the same entry limit. `decode` is
// called for the elements and needs the same value-and-path form as the helpers above.
template <typename T, typename DecodeElement>
VeskResult<QList<T>> decodeBoundedArray(const QJsonValue& value, const QString& path, DecodeElement decode)
{
    if (!value.isArray())
        return wrongType(path);
    const QJsonArray array = value.toArray();
    return VeskBoundedDecoding::decodeArray<T>(array, PersistedPlaybackState::kMaxEntries, decode, path);
}

VeskResult<QStringList> decodeStringList(const QJsonValue& value, const QString& path)
{
    return decodeBoundedArray<QString>(value, path, decodeString);
}

// Builds one segment, failing on a missing or mistyped required member but tolerating overlong
// texts and an unusable end. The index may be negative or past the queue here; code that uses it
// as a position has to check it.
VeskResult<PersistedVirtualTrack> decodeVirtualTrack(const QJsonValue& value, const QString& path)
{
    if (!value.isObject())
        return wrongType(path);
    const QJsonObject object = value.toObject();
    PersistedVirtualTrack track;

    VeskResult<qint64> index = requiredMember<qint64>(object, QStringLiteral("index"), path, decodeInteger);
    if (!index)
        return index.error();
    track.index = *index;

    // Pairs each required text with its destination and limit so one loop treats them alike. The
    // pointers refer to the local `track`, which outlives the table.
    const struct {
        QString key;
        QString* field;
        qsizetype maxCharacters;
    } texts[] = {
        {QStringLiteral("path"), &track.path, PersistedVirtualTrack::kMaxPathCharacters},
        {QStringLiteral("id"), &track.id, PersistedVirtualTrack::kMaxIDCharacters},
        {QStringLiteral("title"), &track.title, PersistedVirtualTrack::kMaxTitleCharacters},
        {QStringLiteral("subtitle"), &track.subtitle, PersistedVirtualTrack::kMaxSubtitleCharacters},
        {QStringLiteral("artworkSearchTerm"), &track.artworkSearchTerm, PersistedVirtualTrack::kMaxSearchTermCharacters},
    };
    for (const auto& text : texts) {
        VeskResult<QString> decoded = requiredMember<QString>(object, text.key, path, decodeString);
        if (!decoded)
            return decoded.error();
        *text.field = VeskText::prefixGraphemes(*decoded, text.maxCharacters);
    }

    VeskResult<double> start = requiredMember<double>(object, QStringLiteral("segmentStart"), path, decodeDouble);
    if (!start)
        return start.error();
    // A bad start fails the segment, and with it the whole list, because there is no sensible
    // position to fall back on.
    if (!std::isfinite(*start) || *start < 0)
        return VeskError::decoding(kInvalidSegmentStartMessage, path + QStringLiteral(".segmentStart"));
    track.segmentStart = *start == 0 ? 0.0 : *start;  // -0 reads as 0

    VeskResult<std::optional<double>> end
        = optionalMember<double>(object, QStringLiteral("segmentEnd"), path, decodeDouble);
    if (!end)
        return end.error();
    // An end that is not after the start is dropped instead of failing: start 10 with end 5 leaves
    // `segmentEnd` unset. The comparison uses the start stored above, so the start has to be
    // decoded first.
    if (*end && std::isfinite(**end) && **end > track.segmentStart)
        track.segmentEnd = **end;
    return track;
}

// The top-level object of a saved value no longer than `maximumBytes`.
VeskResult<QJsonObject> parseObject(const QByteArray& data, qsizetype maximumBytes)
{
    // Checked before parsing, so an oversized value costs no parse time or memory. A value of
    // exactly `maximumBytes` is accepted.
    if (data.size() > maximumBytes)
        return VeskError::decoding(QStringLiteral("The saved value is larger than its limit."));
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return VeskError::decoding(parseError.errorString());
    // Valid JSON whose top level is an array is refused here; the error path is empty because the
    // fault lies at the root.
    if (!document.isObject())
        return wrongType(QString());
    return document.object();
}

// ---- Encoding ----

QJsonArray stringArray(const QStringList& strings)
{
    QJsonArray array;
    for (const QString& string : strings)
        array.append(string);
    return array;
}

QJsonObject encodeVirtualTrack(const PersistedVirtualTrack& track)
{
    QJsonObject object{
        {QStringLiteral("index"), static_cast<double>(track.index)},
        {QStringLiteral("path"), track.path},
        {QStringLiteral("id"), track.id},
        {QStringLiteral("title"), track.title},
        {QStringLiteral("subtitle"), track.subtitle},
        {QStringLiteral("artworkSearchTerm"), track.artworkSearchTerm},
        {QStringLiteral("segmentStart"), track.segmentStart},
    };
    // An unset end is left out instead of written as null; decoding treats both as unset.
    if (track.segmentEnd)
        object.insert(QStringLiteral("segmentEnd"), *track.segmentEnd);
    return object;
}

bool allFinite(std::initializer_list<double> numbers)
{
    return std::all_of(numbers.begin(), numbers.end(), [](double number) { return std::isfinite(number); });
}

// An absent segment list counts as finite. An unset end passes too, as nothing is written for it.
bool virtualTracksFinite(const PersistedPlaybackState& state)
{
    if (!state.virtualTracks)
        return true;
    return std::all_of(state.virtualTracks->cbegin(), state.virtualTracks->cend(), [](const PersistedVirtualTrack& track) {
        return std::isfinite(track.segmentStart) && (!track.segmentEnd || std::isfinite(*track.segmentEnd));
    });
}

// The encoding, without any size check; nothing when a number is not finite
// (JSON has no form for it).
std::optional<QByteArray> encodeState(const PersistedPlaybackState& state)
{
    // This runs before the object is built because QJsonValue turns NaN and infinity into null,
    // and decoding would then report the required number as missing.
    if (!allFinite({state.progress, state.duration, double(state.volume), state.savedAt}) || !virtualTracksFinite(state))
        return std::nullopt;
    QJsonObject object{
        {QStringLiteral("trackPaths"), stringArray(state.trackPaths)},
        {QStringLiteral("progress"), state.progress},
        {QStringLiteral("duration"), state.duration},
        {QStringLiteral("volume"), double(state.volume)},
        {QStringLiteral("shuffleMode"), state.shuffleMode},
        {QStringLiteral("repeatMode"), state.repeatMode},
        {QStringLiteral("wasPlaying"), state.wasPlaying},
        {QStringLiteral("savedAt"), state.savedAt},
    };
    // Unset optionals are omitted, but a set, empty list is written as [] and reads back as set.
    // The two states stay distinct through a save and a load.
    if (state.virtualTracks) {
        QJsonArray tracks;
        for (const PersistedVirtualTrack& track : *state.virtualTracks)
            tracks.append(encodeVirtualTrack(track));
        object.insert(QStringLiteral("virtualTracks"), tracks);
    }
    if (state.currentTrackPath)
        object.insert(QStringLiteral("currentTrackPath"), *state.currentTrackPath);
    if (state.currentIndex)
        object.insert(QStringLiteral("currentIndex"), static_cast<double>(*state.currentIndex));
    if (state.shuffleQueueTrackIDs)
        object.insert(QStringLiteral("shuffleQueueTrackIDs"), stringArray(*state.shuffleQueueTrackIDs));
    if (state.shuffleHistoryTrackIDs)
        object.insert(QStringLiteral("shuffleHistoryTrackIDs"), stringArray(*state.shuffleHistoryTrackIDs));
    // Compact form matters beyond looks: the limits apply to these exact bytes, and indentation
    // would use up part of them.
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Sums the same five texts that exceedsStringBudget counts for a segment; a text added to one has
// to be added to the other or the window estimate drifts from the check.
qint64 segmentBytes(const PersistedVirtualTrack& track)
{
    return VeskText::utf8ByteCount(track.path) + VeskText::utf8ByteCount(track.id)
        + VeskText::utf8ByteCount(track.title) + VeskText::utf8ByteCount(track.subtitle)
        + VeskText::utf8ByteCount(track.artworkSearchTerm);
}

// The counted bytes of each entry: its path and, for a segment, its texts.
QList<qint64> entryBytes(const PersistedPlaybackState& state)
{
    QList<qint64> bytes;
    bytes.reserve(state.trackPaths.size());
    for (const QString& path : state.trackPaths)
        bytes.append(VeskText::utf8ByteCount(path));
    if (state.virtualTracks) {
        for (const PersistedVirtualTrack& track : *state.virtualTracks) {
            // Decoded indexes are not range-checked, so this guard keeps a stray one from reaching
            // outside the list. Such a segment belongs to no position and adds nothing here.
            if (track.index >= 0 && track.index < bytes.size())
                bytes[track.index] += segmentBytes(track);
        }
    }
    return bytes;
}

// The first `count` entries; when the current entry lies beyond them it
// takes the last kept position. Segments and shuffle ids follow.
PersistedPlaybackState windowOf(const PersistedPlaybackState& state, qsizetype count)
{
    PersistedPlaybackState window = state;
    window.trackPaths = state.trackPaths.first(count);
    std::optional<qsizetype> movedFrom;
    // A current index outside the whole queue is not treated as beyond the window; it names no
    // entry that could be moved, so it is copied as it is.
    if (state.currentIndex && *state.currentIndex >= count && *state.currentIndex < state.trackPaths.size()) {
        movedFrom = qsizetype(*state.currentIndex);
        window.trackPaths[count - 1] = state.trackPaths[*movedFrom];
        window.currentIndex = count - 1;
    }
    if (state.virtualTracks) {
        QList<PersistedVirtualTrack> kept;
        for (const PersistedVirtualTrack& track : *state.virtualTracks) {
            // With count 3 and current entry 7, the segment at 7 is renumbered to 2. The segment
            // formerly at 2 is dropped, since its entry was overwritten, and those at 0 and 1
            // stay. Keeping the old one would attach two different segments to position 2.
            if (movedFrom && track.index == *movedFrom) {
                PersistedVirtualTrack moved = track;
                moved.index = count - 1;
                kept.append(moved);
            } else if (track.index >= 0 && track.index < count && !(movedFrom && track.index == count - 1)) {
                kept.append(track);
            }
        }
        window.virtualTracks = kept.isEmpty() ? std::nullopt : std::optional(kept);
    }
    // Ids of entries that left the queue would only cost room.
    QSet<QString> keptIDs(window.trackPaths.cbegin(), window.trackPaths.cend());
    // Shuffle lists may name a segment by its own id and not by its file's path, so the surviving
    // segments' ids join the set before the lists are filtered.
    if (window.virtualTracks) {
        for (const PersistedVirtualTrack& track : *window.virtualTracks)
            keptIDs.insert(track.id);
    }
    // An unset list stays unset, and one that loses all its ids stays set but empty. Order and
    // repeats among the remaining ids are untouched.
    for (std::optional<QStringList>* ids : {&window.shuffleQueueTrackIDs, &window.shuffleHistoryTrackIDs}) {
        if (*ids)
            (*ids)->removeIf([&](const QString& id) { return !keptIDs.contains(id); });
    }
    return window;
}

// The largest window whose counted texts fit the budget, with room kept
// for the current entry; 0 when not even that fits.
qsizetype largestWindowWithinStringBudget(const PersistedPlaybackState& state)
{
    const QList<qint64> bytes = entryBytes(state);
    // Both texts are copied into every window, so their cost cannot be reduced by cutting the
    // queue.
    qint64 fixed = VeskText::utf8ByteCount(state.repeatMode)
        + (state.currentTrackPath ? VeskText::utf8ByteCount(*state.currentTrackPath) : 0);
    // -1 when there is no current entry (a plain index: GCC misreads an
    // optional here as possibly unset).
    const qsizetype current
        = state.currentIndex && *state.currentIndex >= 0 && *state.currentIndex < bytes.size()
        ? qsizetype(*state.currentIndex) : -1;
    if (current >= 0)
        fixed += bytes[current];
    if (fixed > PersistedPlaybackState::kMaxEncodedBytes)
        return 0;
    qint64 total = fixed;
    qsizetype count = 0;
    // Entries before the current one are counted as they come; the current
    // entry's bytes are already in `fixed` and it needs a position of its
    // own, so the window ends one entry early when it lies beyond.
    while (count < bytes.size()) {
        // The current entry was paid for in advance, so it costs nothing when reached. The loop
        // therefore never stops exactly on it, and after a stop it lies either inside the window
        // or at least one position further on.
        const qint64 cost = count == current ? 0 : bytes[count];
        if (total + cost > PersistedPlaybackState::kMaxEncodedBytes)
            break;
        total += cost;
        ++count;
    }
    if (count == bytes.size())
        return count;
    if (current >= count)
        return count + 1;  // the current entry takes the last position
    return count;
}

} // namespace

// Adds up UTF-8 bytes and stops at the first text that passes the limit, so an oversized record
// need not be counted to its end. Exactly kMaxEncodedBytes is still within budget. JSON quotes,
// escapes, numbers and shuffle lists are not counted, so a pass here does not prove that the
// encoding fits.
bool PersistedPlaybackState::exceedsStringBudget() const
{
    qint64 total = 0;
    const auto add = [&](const QString& text) {
        total += VeskText::utf8ByteCount(text);
        return total > kMaxEncodedBytes;
    };
    for (const QString& path : trackPaths) {
        if (add(path))
            return true;
    }
    if (currentTrackPath && add(*currentTrackPath))
        return true;
    if (add(repeatMode))
        return true;
    if (virtualTracks) {
        for (const PersistedVirtualTrack& track : *virtualTracks) {
            for (const QString* text : {&track.path, &track.id, &track.title, &track.subtitle, &track.artworkSearchTerm}) {
                if (add(*text))
                    return true;
            }
        }
    }
    return false;
}

// Tries the whole queue or the text-based estimate first, then encodes and shrinks until the
// result fits. An empty queue gives nothing, as does a number that is not finite, which ends the
// search at once.
std::optional<PersistedPlaybackState> PersistedPlaybackState::fittedToByteBudget() const
{
    if (trackPaths.isEmpty())
        return std::nullopt;
    qsizetype count = trackPaths.size();
    if (exceedsStringBudget())
        count = largestWindowWithinStringBudget(*this);
    while (count > 0) {
        // At full size the record is used unchanged, including shuffle ids that match no entry.
        // Smaller windows are cut from the original, not from the previous window, so the current
        // entry is still found at its first position.
        PersistedPlaybackState window = count == trackPaths.size() ? *this : windowOf(*this, count);
        const std::optional<QByteArray> encoded = encodeState(window);
        if (!encoded)
            return std::nullopt;
        // These are the same two conditions encodeWithinLimit checks, so a window returned here
        // can be encoded by it.
        if (encoded->size() <= kMaxEncodedBytes && !window.exceedsStringBudget())
            return window;
        // 1000 entries encoding to 16,000,000 bytes give a share of 0.5 * 0.9 = 0.45, so 450 are
        // tried next. Entries differ in size, so proportion alone is only an estimate.
        const double share = double(kMaxEncodedBytes) / double(encoded->size()) * kWindowShrinkMargin;
        // The `count - 1` bound guarantees progress even if the share rounds back to the same
        // count. A single entry that does not fit goes to 0, which ends the loop with nothing.
        count = std::min(count - 1, qsizetype(double(count) * share));
    }
    return std::nullopt;
}

std::optional<QByteArray> PersistedPlaybackState::encodeWithinLimit() const
{
    // The cheap count comes first and avoids building the JSON for a record that is plainly too
    // large; the encoded size is still checked afterwards because escapes and structure add bytes.
    if (exceedsStringBudget())
        return std::nullopt;
    std::optional<QByteArray> encoded = encodeState(*this);
    if (!encoded || encoded->size() > kMaxEncodedBytes)
        return std::nullopt;
    return encoded;
}

// The path wins over the index because positions shift when entries could not be rebuilt. For ids
// [b, c] with path c and saved index 2 the result is 1. An empty list also gives 0, so the caller
// must not take the result as proof that an entry exists.
qsizetype PersistedPlaybackState::restoredIndex(const QStringList& ids) const
{
    if (currentTrackPath && !ids.isEmpty()) {
        const qsizetype found = ids.indexOf(*currentTrackPath);
        if (found >= 0)
            return found;
    }
    if (currentIndex && *currentIndex >= 0 && *currentIndex < ids.size())
        return qsizetype(*currentIndex);
    return 0;
}

// Members are read one at a time and the first bad one decides the error. Values are checked for
// type only: an index past the queue or a volume above 1 is returned as saved, so callers have to
// bound them before use.
VeskResult<PersistedPlaybackState> PersistedPlaybackState::decode(const QByteArray& data)
{
    const VeskResult<QJsonObject> parsed = parseObject(data, kMaxEncodedBytes);
    if (!parsed)
        return parsed.error();
    const QJsonObject& object = *parsed;
    const QString root;
    PersistedPlaybackState state;

    VeskResult<QStringList> paths = requiredMember<QStringList>(object, QStringLiteral("trackPaths"), root, decodeStringList);
    if (!paths)
        return paths.error();
    state.trackPaths = std::move(paths).value();

    VeskResult<std::optional<QList<PersistedVirtualTrack>>> segments
        = optionalMember<QList<PersistedVirtualTrack>>(object, QStringLiteral("virtualTracks"), root,
            [](const QJsonValue& value, const QString& path) {
                return decodeBoundedArray<PersistedVirtualTrack>(value, path, decodeVirtualTrack);
            });
    if (!segments)
        return segments.error();
    state.virtualTracks = std::move(segments).value();

    VeskResult<std::optional<QString>> currentPath
        = optionalMember<QString>(object, QStringLiteral("currentTrackPath"), root, decodeString);
    if (!currentPath)
        return currentPath.error();
    state.currentTrackPath = *currentPath;
    VeskResult<std::optional<qint64>> currentIndex
        = optionalMember<qint64>(object, QStringLiteral("currentIndex"), root, decodeInteger);
    if (!currentIndex)
        return currentIndex.error();
    state.currentIndex = *currentIndex;

    for (const auto& [key, field] : {std::pair{QStringLiteral("progress"), &state.progress},
             std::pair{QStringLiteral("duration"), &state.duration}}) {
        VeskResult<double> number = requiredMember<double>(object, key, root, decodeDouble);
        if (!number)
            return number.error();
        *field = *number;
    }
    VeskResult<double> volume = requiredMember<double>(object, QStringLiteral("volume"), root, decodeDouble);
    if (!volume)
        return volume.error();
    state.volume = float(*volume);
    VeskResult<bool> shuffle = requiredMember<bool>(object, QStringLiteral("shuffleMode"), root, decodeBool);
    if (!shuffle)
        return shuffle.error();
    state.shuffleMode = *shuffle;

    // The pointers let one loop fill both optional lists; an absent list leaves its field unset
    // and does not stop the other from being read.
    for (const auto& [key, field] : {std::pair{QStringLiteral("shuffleQueueTrackIDs"), &state.shuffleQueueTrackIDs},
             std::pair{QStringLiteral("shuffleHistoryTrackIDs"), &state.shuffleHistoryTrackIDs}}) {
        VeskResult<std::optional<QStringList>> ids = optionalMember<QStringList>(object, key, root, decodeStringList);
        if (!ids)
            return ids.error();
        *field = std::move(ids).value();
    }

    VeskResult<QString> repeat = requiredMember<QString>(object, QStringLiteral("repeatMode"), root, decodeString);
    if (!repeat)
        return repeat.error();
    state.repeatMode = *repeat;
    VeskResult<bool> wasPlaying = requiredMember<bool>(object, QStringLiteral("wasPlaying"), root, decodeBool);
    if (!wasPlaying)
        return wasPlaying.error();
    state.wasPlaying = *wasPlaying;
    VeskResult<double> savedAt = requiredMember<double>(object, QStringLiteral("savedAt"), root, decodeDouble);
    if (!savedAt)
        return savedAt.error();
    state.savedAt = *savedAt;
    return state;
}

// The path is not shortened, so one long enough to push the encoding past 16384 bytes gives
// nothing. A cut path would name a different file.
std::optional<QByteArray> PersistedPlaybackProgress::encodeWithinLimit() const
{
    if (!allFinite({progress, duration, savedAt}))
        return std::nullopt;
    const QJsonObject object{
        {QStringLiteral("currentTrackPath"), currentTrackPath},
        {QStringLiteral("progress"), progress},
        {QStringLiteral("duration"), duration},
        {QStringLiteral("wasPlaying"), wasPlaying},
        {QStringLiteral("savedAt"), savedAt},
    };
    QByteArray encoded = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (encoded.size() > kMaxEncodedBytes)
        return std::nullopt;
    return encoded;
}

// Uses this record's own, much smaller byte limit. Every member is required here, unlike in the
// queue, where the current path may be missing.
VeskResult<PersistedPlaybackProgress> PersistedPlaybackProgress::decode(const QByteArray& data)
{
    const VeskResult<QJsonObject> parsed = parseObject(data, kMaxEncodedBytes);
    if (!parsed)
        return parsed.error();
    const QJsonObject& object = *parsed;
    const QString root;
    PersistedPlaybackProgress record;
    VeskResult<QString> path = requiredMember<QString>(object, QStringLiteral("currentTrackPath"), root, decodeString);
    if (!path)
        return path.error();
    record.currentTrackPath = *path;
    for (const auto& [key, field] : {std::pair{QStringLiteral("progress"), &record.progress},
             std::pair{QStringLiteral("duration"), &record.duration},
             std::pair{QStringLiteral("savedAt"), &record.savedAt}}) {
        VeskResult<double> number = requiredMember<double>(object, key, root, decodeDouble);
        if (!number)
            return number.error();
        *field = *number;
    }
    VeskResult<bool> wasPlaying = requiredMember<bool>(object, QStringLiteral("wasPlaying"), root, decodeBool);
    if (!wasPlaying)
        return wasPlaying.error();
    record.wasPlaying = *wasPlaying;
    return record;
}

} // namespace vesk
