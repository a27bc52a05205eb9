/*
 * Checks that a table search delivers its matches only if its source has not changed in the
 * meantime. Each case starts a search on a fake source, alters or destroys that source before the
 * event loop runs, and then waits for the search to end. The callback either stores the matches or
 * is never called.
 */
#include "state/StateTestTracks.h"

#include "state/search/PlaylistSearchSource.h"
#include "state/search/PlaylistTableSearch.h"

#include "support/TestSupport.h"

#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace vesk;
using namespace vesk::test;

namespace {

// A queue owner reduced to what the search reads; the test changes its
// values between the start of a search and its result.
class FakeSource final : public QObject, public PlaylistSearchSource {
public:
    QList<Track> tracks = {stateTestTrack(QStringLiteral("/m/alpha.flac")), stateTestTrack(QStringLiteral("/m/beta.flac")),
        stateTestTrack(QStringLiteral("/m/gamma.flac"))};
    qint64 contentRevision = 1;
    qint64 revision = 1;
    PlaylistViewMode mode = PlaylistViewMode::playlist;
    QString searchText = QStringLiteral("a");
    QSet<QString> favorites;

    const QList<Track>& queueTracks() const override { return tracks; }
    qint64 trackContentRevision() const override { return contentRevision; }
    qint64 playlistRevision() const override { return revision; }
    PlaylistViewMode playlistViewMode() const override { return mode; }
    QString playlistSearchText() const override { return searchText; }
    // The same reversed, shortened view is returned for any mode. The "unchanged" case expects 0,
    // 1, 2 in playlist mode, so this list must matter only in the favorites case.
    QList<qsizetype> trackIndexes(PlaylistViewMode) override { return {2, 0}; }
    const QSet<QString>& favoriteTrackIDs() const override { return favorites; }
    std::span<const QString> pendingUpNextTrackIDs() const override { return {}; }
    // The source is its own lifetime object, so destroying it is what tells the search that it is
    // gone.
    QObject* searchSourceLifetime() override { return this; }
};

} // namespace

// A result is handed over only while the source still shows what the search
// started from, and never once the source is gone.
TEST(PlaylistTableSearchSource, AResultIsHandedOverOnlyWhileTheSourceIsUnchanged)
{
    struct Case {
        const char* name;
        // Takes the owning pointer by reference so that a case can destroy the source. A null
        // function marks the view order case, which changes nothing after the start.
        std::function<void(std::unique_ptr<FakeSource>&)> meanwhile;
        std::optional<QList<qsizetype>> matches;
    };
    const QList<Case> cases{
        {"unchanged", [](auto&) {}, QList<qsizetype>{0, 1, 2}},
        {"view order", nullptr, QList<qsizetype>{2, 0}},
        {"playlist revision", [](auto& source) { ++source->revision; }, std::nullopt},
        {"content revision", [](auto& source) { ++source->contentRevision; }, std::nullopt},
        {"search text", [](auto& source) { source->searchText = QStringLiteral("b"); }, std::nullopt},
        {"source gone", [](auto& source) { source.reset(); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto source = std::make_unique<FakeSource>();
        // The mode has to be set before the start, since it belongs to the state the search begins
        // from.
        if (!c.meanwhile)
            source->mode = PlaylistViewMode::favorites;
        PlaylistTableSearch search;
        // Stays empty if the callback never runs, which keeps a withheld result apart from an
        // empty list of matches.
        std::optional<QList<qsizetype>> handedOver;
        search.start(*source, PlaylistSearchQuery::parse(QStringLiteral("a")),
            [&](QList<qsizetype> matches) { handedOver = std::move(matches); });
        if (c.meanwhile)
            c.meanwhile(source);
        // Waits for the search to end rather than for the callback, because the withheld cases
        // would otherwise wait in vain.
        ASSERT_TRUE(waitUntil([&] { return !search.isRunning(); }));
        EXPECT_EQ(handedOver, c.matches);
    }
}
