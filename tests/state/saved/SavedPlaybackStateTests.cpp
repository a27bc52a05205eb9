/*
 * Takes the saved playback state through its JSON form and back, and checks what is refused, what
 * is repaired and what is cut to fit. The helpers supply a valid JSON object that a case then
 * changes in one place, and a full state with two segments of one file. Encoding yields nothing
 * when the result is over its limit, so a large queue first has to pass through
 * fittedToByteBudget, which returns a smaller state that does encode.
 */
#include "state/saved/SavedPlaybackState.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace vesk;

namespace {

QJsonObject validState()
{
    return QJsonObject{
        {QStringLiteral("trackPaths"), QJsonArray{QStringLiteral("/m/a.flac"), QStringLiteral("/m/b.flac")}},
        {QStringLiteral("progress"), 12.5},
        {QStringLiteral("duration"), 200.0},
        {QStringLiteral("volume"), 0.5},
        {QStringLiteral("shuffleMode"), false},
        {QStringLiteral("repeatMode"), QStringLiteral("all")},
        {QStringLiteral("wasPlaying"), true},
        {QStringLiteral("savedAt"), 8e8},
    };
}

// Builds a segment of the first path in validState. An undefined end leaves the segmentEnd member
// out altogether, which differs from writing it as null.
QJsonObject segment(const QJsonValue& start, const QJsonValue& end = QJsonValue::Undefined)
{
    QJsonObject object{
        {QStringLiteral("index"), 0},
        {QStringLiteral("path"), QStringLiteral("/m/a.flac")},
        {QStringLiteral("id"), QStringLiteral("/m/a.flac#cue=1:0.000")},
        {QStringLiteral("title"), QStringLiteral("One")},
        {QStringLiteral("subtitle"), QStringLiteral("Artist")},
        {QStringLiteral("artworkSearchTerm"), QStringLiteral("One")},
        {QStringLiteral("segmentStart"), start},
    };
    if (!end.isUndefined())
        object.insert(QStringLiteral("segmentEnd"), end);
    return object;
}

// Goes through compact JSON text, so a case is parsed from bytes as a saved state would be.
VeskResult<PersistedPlaybackState> decodeObject(const QJsonObject& object)
{
    return PersistedPlaybackState::decode(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The two segments share one path and are told apart by index and ID; the first ends at 61.5,
// where the second starts. The current track is given by its segment ID, not its path, and index 1
// agrees with it.
PersistedPlaybackState stateWithSegments()
{
    PersistedPlaybackState state;
    state.trackPaths = {QStringLiteral("/m/cd.flac"), QStringLiteral("/m/cd.flac"), QStringLiteral("/m/b.flac")};
    state.virtualTracks = QList<PersistedVirtualTrack>{
        {0, QStringLiteral("/m/cd.flac"), QStringLiteral("/m/cd.flac#cue=1:0.000"), QStringLiteral("One"),
            QStringLiteral("Artist"), QStringLiteral("One"), 0, 61.5},
        {1, QStringLiteral("/m/cd.flac"), QStringLiteral("/m/cd.flac#cue=2:61.500"), QStringLiteral("Two"),
            QStringLiteral("Artist"), QStringLiteral("Two"), 61.5, std::nullopt},
    };
    state.currentTrackPath = QStringLiteral("/m/cd.flac#cue=2:61.500");
    state.currentIndex = 1;
    state.progress = 3.25;
    state.duration = 100;
    state.volume = 0.75f;
    state.shuffleMode = true;
    state.shuffleQueueTrackIDs = QStringList{QStringLiteral("/m/b.flac")};
    state.shuffleHistoryTrackIDs = QStringList{QStringLiteral("/m/cd.flac#cue=1:0.000")};
    state.repeatMode = QStringLiteral("one");
    state.wasPlaying = true;
    // The fraction .125 is exact in binary, like the other fractions in this state, so the decoded
    // copy can be compared with == and needs no tolerance.
    state.savedAt = 819000000.125;
    return state;
}

} // namespace

TEST(SavedPlaybackState, EncodesAndDecodesEveryField)
{
    const PersistedPlaybackState state = stateWithSegments();
    const std::optional<QByteArray> data = state.encodeWithinLimit();
    ASSERT_TRUE(data);
    const VeskResult<PersistedPlaybackState> decoded = PersistedPlaybackState::decode(*data);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, state);

    // Absent optional members are left out, not written as null.
    PersistedPlaybackState plain;
    plain.trackPaths = {QStringLiteral("/m/a.flac")};
    const QJsonObject object = QJsonDocument::fromJson(*plain.encodeWithinLimit()).object();
    for (const char* key : {"virtualTracks", "currentTrackPath", "currentIndex", "shuffleQueueTrackIDs"})
        EXPECT_FALSE(object.contains(QLatin1String(key))) << key;

    PersistedPlaybackProgress progress{QStringLiteral("/m/a.flac"), 42, 200, true, 8e8};
    const VeskResult<PersistedPlaybackProgress> readBack = PersistedPlaybackProgress::decode(*progress.encodeWithinLimit());
    ASSERT_TRUE(readBack.ok());
    EXPECT_EQ(*readBack, progress);
    // 20000 characters alone pass the limit, whatever the other members take.
    progress.currentTrackPath = QString(20000, QLatin1Char('x'));
    EXPECT_FALSE(progress.encodeWithinLimit()) << "longer than its 16384-byte limit";
}

TEST(SavedPlaybackState, DecodingRefusesBrokenValuesAndCutsLongTexts)
{
    struct Case {
        const char* name;
        std::function<void(QJsonObject&)> change;
        bool decodes;
    };
    QJsonArray tooMany;
    // The <= runs the loop once more than the limit, which gives exactly one entry too many.
    for (int i = 0; i <= PersistedPlaybackState::kMaxEntries; ++i)
        tooMany.append(QStringLiteral("/m/a.flac"));
    // Each case changes at most one member of a valid object, so a refusal can only come from that
    // change. The required progress may be neither absent nor null, while null in the optional
    // virtualTracks still decodes; an unknown member is passed over.
    const std::vector<Case> cases{
        {"valid", [](QJsonObject&) {}, true},
        {"progress missing", [](QJsonObject& o) { o.remove(QStringLiteral("progress")); }, false},
        {"progress null", [](QJsonObject& o) { o.insert(QStringLiteral("progress"), QJsonValue::Null); }, false},
        {"shuffleMode as text", [](QJsonObject& o) { o.insert(QStringLiteral("shuffleMode"), QStringLiteral("true")); }, false},
        {"entry not a string", [](QJsonObject& o) { o.insert(QStringLiteral("trackPaths"), QJsonArray{1}); }, false},
        {"100001 entries", [&](QJsonObject& o) { o.insert(QStringLiteral("trackPaths"), tooMany); }, false},
        {"100001 shuffle ids", [&](QJsonObject& o) { o.insert(QStringLiteral("shuffleQueueTrackIDs"), tooMany); }, false},
        {"fractional current index", [](QJsonObject& o) { o.insert(QStringLiteral("currentIndex"), 1.5); }, false},
        {"virtualTracks null", [](QJsonObject& o) { o.insert(QStringLiteral("virtualTracks"), QJsonValue::Null); }, true},
        {"unknown member", [](QJsonObject& o) { o.insert(QStringLiteral("future"), 1); }, true},
        {"segment start -1", [](QJsonObject& o) { o.insert(QStringLiteral("virtualTracks"), QJsonArray{segment(-1.0)}); }, false},
        {"segment start -0", [](QJsonObject& o) { o.insert(QStringLiteral("virtualTracks"), QJsonArray{segment(-0.0)}); }, true},
        {"segment without start", [](QJsonObject& o) {
             // The start is taken out afterwards, because the helper writes one in any case.
             QJsonObject broken = segment(0.0);
             broken.remove(QStringLiteral("segmentStart"));
             o.insert(QStringLiteral("virtualTracks"), QJsonArray{broken});
         }, false},
    };
    for (const Case& c : cases) {
        QJsonObject object = validState();
        c.change(object);
        EXPECT_EQ(decodeObject(object).ok(), c.decodes) << c.name;
    }
    // Text that breaks off in the middle and a complete array are both refused, as the top level
    // has to be an object.
    EXPECT_FALSE(PersistedPlaybackState::decode("{\"trackPaths\": [").ok());
    EXPECT_FALSE(PersistedPlaybackState::decode("[]").ok());

    QJsonObject object = validState();
    // Start and end are both 5, so the end is dropped while the segment itself stays. The title of
    // 5000 characters is cut to 4096 and does not fail the decode.
    QJsonObject longTitle = segment(5.0, 5.0);
    longTitle.insert(QStringLiteral("title"), QString(5000, QLatin1Char('t')));
    object.insert(QStringLiteral("virtualTracks"), QJsonArray{longTitle, segment(-0.0, 10.0)});
    const VeskResult<PersistedPlaybackState> decoded = decodeObject(object);
    ASSERT_TRUE(decoded.ok());
    const QList<PersistedVirtualTrack>& segments = *decoded->virtualTracks;
    EXPECT_EQ(segments[0].title.size(), 4096);
    EXPECT_EQ(segments[0].segmentEnd, std::nullopt) << "an end equal to the start is dropped";
    EXPECT_EQ(segments[1].segmentStart, 0.0);
    // -0.0 == 0.0 holds, so the check above would pass for either; only the sign bit shows that
    // the zero is a positive one.
    EXPECT_FALSE(std::signbit(segments[1].segmentStart));
    EXPECT_EQ(segments[1].segmentEnd, 10.0);
}

// A queue whose paths add up to more than the byte budget is saved as a
// window from its top that still holds the current track, not dropped.
TEST(SavedPlaybackState, AQueueOverTheByteBudgetKeepsAWindowWithTheCurrentTrack)
{
    PersistedPlaybackState state;
    const QString padding(3000, QLatin1Char('p'));
    for (int i = 0; i < 4000; ++i)  // about 12 MB of paths
        state.trackPaths.append(QStringLiteral("/m/%1/%2.flac").arg(padding).arg(i));
    // The current track is the last entry, so a plain cut from the top would lose it.
    state.currentIndex = 3999;
    state.currentTrackPath = state.trackPaths.last();
    state.shuffleMode = true;
    // Entry 0 lies inside the window and entry 3000 beyond it, so the fitted shuffle queue keeps
    // just the first ID.
    state.shuffleQueueTrackIDs = QStringList{state.trackPaths[0], state.trackPaths[3000]};
    state.shuffleHistoryTrackIDs = QStringList{state.trackPaths.last()};
    ASSERT_TRUE(state.exceedsStringBudget());
    EXPECT_FALSE(state.encodeWithinLimit());

    const std::optional<PersistedPlaybackState> fitted = state.fittedToByteBudget();
    ASSERT_TRUE(fitted);
    const std::optional<QByteArray> data = fitted->encodeWithinLimit();
    ASSERT_TRUE(data);
    EXPECT_LE(data->size(), PersistedPlaybackState::kMaxEncodedBytes);
    const qsizetype kept = fitted->trackPaths.size();
    EXPECT_GT(kept, 2000);
    EXPECT_LT(kept, 4000);
    // All but the last kept entry come unbroken from the top, and the last slot goes to the
    // current track. With 2500 kept, for instance, entries 0 to 2498 would be followed by entry
    // 3999, now at index 2499.
    EXPECT_EQ(fitted->trackPaths.first(kept - 1), state.trackPaths.first(kept - 1));
    EXPECT_EQ(fitted->trackPaths.last(), state.trackPaths.last());
    EXPECT_EQ(fitted->currentIndex, kept - 1);
    EXPECT_EQ(fitted->currentTrackPath, state.currentTrackPath);
    EXPECT_EQ(fitted->shuffleQueueTrackIDs, QStringList{state.trackPaths[0]});
    // The shortened list has to lead back to the same track when the state is restored from it.
    EXPECT_EQ(fitted->restoredIndex(fitted->trackPaths), kept - 1);

    PersistedPlaybackState small = stateWithSegments();
    EXPECT_EQ(small.fittedToByteBudget(), small) << "a state within its budget is kept whole";
}
