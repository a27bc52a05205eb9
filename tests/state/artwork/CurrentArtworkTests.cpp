/*
 * Exercises the loading, caching and refreshing of track artwork against a fake provider and a
 * fake host, plus the image helpers and the revision counter underneath. The fixture hands the
 * object under test a thread pool of its own, so lookups run on pool threads and their results
 * return through the event loop of the test thread. A test therefore starts some work, checks what
 * must hold at once, calls settle() and then checks the outcome. The provider records what it was
 * asked for and told to forget, and the host decides which track is current and whether the app is
 * shutting down.
 */
#include "state/artwork/CurrentArtwork.h"
#include "state/queue/RevisionCounter.h"

#include "support/TestSupport.h"
#include "support/ToolProcess.h"

#include "state/SignalCounter.h"
#include "state/StateTestTracks.h"
#include "library/LibraryTrackRecord.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QMutex>
#include <QSemaphore>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <limits>

using namespace vesk;
using test::stateTestTrack;

namespace {

// PNG is lossless, so a solid fill comes back with its exact colour and tests can compare tints
// for equality.
QByteArray png(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A solid picture as HEIC, encoded by heif-enc; empty when that fails.
QByteArray heic(QSize size, QColor colour)
{
    const QString folder = vesk::test::makeScratchFolder(QStringLiteral("heic"));
    QFile file(folder + QStringLiteral("/in.png"));
    if (!file.open(QIODevice::WriteOnly) || file.write(png(size, colour)) < 0)
        return {};
    // Closing flushes the buffered bytes to disk; without it the encoder could read a truncated
    // file.
    file.close();
    const QString out = folder + QStringLiteral("/out.heic");
    if (vesk::test::runTool(QStringLiteral("heif-enc"), {QStringLiteral("-o"), out, file.fileName()}) != 0)
        return {};
    QFile encoded(out);
    return encoded.open(QIODevice::ReadOnly) ? encoded.readAll() : QByteArray();
}

// Artwork by track id; records what it was asked to forget.
struct FakeProvider : AlbumArtworkProvider {
    QHash<QString, QByteArray> artworkByID;
    // Lookups and invalidations can arrive from pool threads, so the lists are changed under this
    // lock. Tests read them directly once settle() has let the pool run dry.
    QMutex mutex;
    QList<QSet<QString>> invalidatedPaths;
    QStringList invalidatedIDs;
    QStringList askedIDs;

    std::optional<QByteArray> artwork(const Track& track, bool) override
    {
        QMutexLocker lock(&mutex);
        askedIDs.append(track.id);
        // An unknown id yields nullopt rather than an empty array, which is how a track without
        // artwork is played out here.
        const auto found = artworkByID.constFind(track.id);
        return found == artworkByID.cend() ? std::nullopt : std::optional<QByteArray>(*found);
    }
    void invalidate(const Track& track) override
    {
        QMutexLocker lock(&mutex);
        invalidatedIDs.append(track.id);
    }
    void invalidate(const QSet<QString>& paths) override
    {
        QMutexLocker lock(&mutex);
        invalidatedPaths.append(paths);
    }
    void invalidateNetworkSession() override { ++sessionInvalidations; }
    int sessionInvalidations = 0;
};

// Plain fields that a test sets before a call to steer it. Online fetching is always refused, so
// no test depends on a network.
struct FakeHost : CurrentArtworkHost {
    std::optional<Track> current;
    bool terminating = false;
    std::optional<Track> currentTrack() const override { return current; }
    bool fetchArtworkOnline() const override { return false; }
    bool didPrepareForTermination() const override { return terminating; }
};

struct CurrentArtworkTest : ::testing::Test {
    FakeHost host;
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    QThreadPool pool;
    std::unique_ptr<CurrentArtwork> artwork;
    Track red = stateTestTrack(QStringLiteral("/Music/A/Red/01.flac"));
    Track blue = stateTestTrack(QStringLiteral("/Music/A/Blue/01.flac"));

    void SetUp() override
    {
        // The sizes tell the two covers apart: red is larger than the 384 limit and shows as
        // 384x192, while blue stays at 40x40.
        provider->artworkByID.insert(red.id, png({1000, 500}, Qt::red));
        provider->artworkByID.insert(blue.id, png({40, 40}, Qt::blue));
        // The provider comes through a factory that is not called here, so hasProvider() stays
        // false until some work needs one.
        artwork = std::make_unique<CurrentArtwork>(host, [this] { return provider; }, &pool);
    }
    void TearDown() override
    {
        // The object holds a pointer to the pool and must go first. Waiting afterwards lets tasks
        // that are still running end while the provider and the host exist.
        artwork.reset();
        pool.waitForDone();
    }
    // Runs every started background task and applies what it hands back.
    void settle()
    {
        // A result applied by the event loop may start a further task, so waiting and delivering
        // alternate. Three rounds cover the chains used here; a longer chain would need more.
        for (int i = 0; i < 3; ++i) {
            pool.waitForDone();
            QCoreApplication::processEvents();
        }
    }
};

} // namespace

TEST(ArtworkImages, theTintIsTheAlphaWeightedMeanOfThePremultipliedColour)
{
    struct Case {
        const char* name;
        QColor fill;
        ArtworkTint expected;
    };
    // For the opaque case the red part is 200 / 255, about 0.784. The transparent case is white
    // with alpha 0: premultiplying turns it to black, so its hidden white must not leak into the
    // tint.
    const Case cases[] = {
        {"opaque", QColor(200, 100, 50), {200 / 255.0, 100 / 255.0, 50 / 255.0}},
        {"transparent", QColor(255, 255, 255, 0), {0, 0, 0}},
        {"black", QColor(0, 0, 0), {0, 0, 0}},
    };
    for (const Case& c : cases) {
        QImage image(37, 11, QImage::Format_ARGB32);
        image.fill(c.fill);
        const std::optional<ArtworkTint> tint = artworkTint(image);
        ASSERT_TRUE(tint) << c.name;
        EXPECT_NEAR(tint->red, c.expected.red, 1e-9) << c.name;
        EXPECT_NEAR(tint->green, c.expected.green, 1e-9) << c.name;
        EXPECT_NEAR(tint->blue, c.expected.blue, 1e-9) << c.name;
    }

    // Left half opaque white, right half transparent: weights 1 and 0.1.
    QImage half(24, 24, QImage::Format_ARGB32);
    half.fill(Qt::transparent);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 12; ++x)
            half.setPixelColor(x, y, Qt::white);
    // The white half adds 1 x 1 and the transparent half 0.1 x 0, divided by the weights 1 + 0.1,
    // giving about 0.909. An unweighted mean would give 0.5. A null image has no tint at all,
    // unlike a transparent one, whose tint is black.
    EXPECT_NEAR(artworkTint(half)->red, 1.0 / 1.1, 1e-9);
    EXPECT_FALSE(artworkTint(QImage()).has_value());
}

TEST(ArtworkImages, thumbnailsShrinkToTheLongerSideAndRejectWhatDoesNotDecode)
{
    EXPECT_EQ(makeArtworkThumbnail(png({1000, 500}, Qt::red), 384)->size(), QSize(384, 192));
    // The height is the longer side here: 900 becomes 64, and 300 x 64 / 900 = 21.3 becomes 21.
    // The next case is already below the limit and is not enlarged.
    EXPECT_EQ(makeArtworkThumbnail(png({300, 900}, Qt::red), 64)->size(), QSize(21, 64));
    EXPECT_EQ(makeArtworkThumbnail(png({40, 30}, Qt::red), 384)->size(), QSize(40, 30));
    const QByteArray photo = heic({1000, 500}, Qt::red);
    ASSERT_FALSE(photo.isEmpty()) << "heif-enc failed";
    const std::optional<QImage> shown = makeArtworkThumbnail(photo, 384);
    ASSERT_TRUE(shown.has_value()) << "a HEIC cover is shown like any other";
    EXPECT_EQ(shown->size(), QSize(384, 192));
    // HEIC is encoded with loss, so the middle pixel is only required to be clearly red, not
    // exactly 255, 0, 0.
    EXPECT_GT(qRed(shown->pixel(192, 96)), 200);
    EXPECT_LT(qGreen(shown->pixel(192, 96)), 55);
    EXPECT_FALSE(makeArtworkThumbnail(QByteArray("not an image"), 384).has_value());
    EXPECT_FALSE(makeArtworkThumbnail(std::nullopt, 384).has_value());
    EXPECT_FALSE(makeArtworkThumbnail(QByteArray(), 384).has_value());
}

TEST(RevisionCounter, countsUpAndWrapsToZero)
{
    EXPECT_EQ(nextRevision(0), 1);
    // Adding one to the largest qint64 would be signed overflow, which is undefined in C++, so the
    // counter starts again at 0.
    EXPECT_EQ(nextRevision(std::numeric_limits<qint64>::max()), 0);
}

TEST_F(CurrentArtworkTest, aLoadShowsTheThumbnailAndTintOfTheCurrentTrack)
{
    host.current = red;
    test::SignalCounter nowPlaying(artwork.get(), &CurrentArtwork::nowPlayingArtworkChanged);
    // Starts as a non-null picture, so finding it null later proves that the signal really
    // delivered an empty image when the load began.
    QImage lastNowPlaying(1, 1, QImage::Format_ARGB32);
    QObject::connect(artwork.get(), &CurrentArtwork::nowPlayingArtworkChanged,
        [&](const QImage& image) { lastNowPlaying = image; });

    artwork->refreshCurrentArtwork(red);
    EXPECT_TRUE(artwork->isLoadingCurrentArtwork());
    EXPECT_TRUE(artwork->currentArtwork().isNull());
    EXPECT_TRUE(lastNowPlaying.isNull());
    settle();

    EXPECT_FALSE(artwork->isLoadingCurrentArtwork());
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(384, 192));
    EXPECT_EQ(artwork->currentArtworkTint().rgb(), QColor(Qt::red).rgb());
    EXPECT_EQ(lastNowPlaying.size(), QSize(384, 192));
    // One signal cleared the old picture at the start and one brought the thumbnail.
    EXPECT_EQ(nowPlaying.count(), 2);

    // A track without artwork shows none, and no tint.
    const Track plain = stateTestTrack(QStringLiteral("/Music/none.flac"));
    host.current = plain;
    artwork->refreshCurrentArtwork(plain);
    settle();
    EXPECT_FALSE(artwork->isLoadingCurrentArtwork());
    EXPECT_TRUE(artwork->currentArtwork().isNull());
    EXPECT_FALSE(artwork->currentArtworkTint().isValid());
}

TEST_F(CurrentArtworkTest, onlyTheNewestLoadForTheTrackStillCurrentIsShown)
{
    host.current = blue;
    test::SignalCounter shown(artwork.get(), &CurrentArtwork::currentArtworkChanged);
    artwork->refreshCurrentArtwork(red);
    artwork->refreshCurrentArtwork(blue);
    settle();
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(40, 40));
    // The red load was overtaken by the blue one, so its result is dropped. Starting a load while
    // nothing is shown does not count as a change either, which leaves the single signal for blue.
    EXPECT_EQ(shown.count(), 1);

    // The current track moved on before the load finished: nothing shown.
    artwork->refreshCurrentArtwork(red);
    // The host still names blue as current, so the finished red picture is discarded. The blue
    // picture was already cleared when the load began, and loading stays true because no result
    // was accepted.
    settle();
    EXPECT_TRUE(artwork->currentArtwork().isNull());
    EXPECT_TRUE(artwork->isLoadingCurrentArtwork());

    artwork->resetShownArtwork();
    EXPECT_FALSE(artwork->isLoadingCurrentArtwork());
}

TEST_F(CurrentArtworkTest, writtenArtworkMovesTheLibraryRevisionAndReloadsTheCurrentTrack)
{
    host.current = red;
    test::SignalCounter revisions(artwork.get(), &CurrentArtwork::libraryArtworkRevisionChanged);

    // A key alone, with no path or folder, does not move the revision.
    artwork->artworkDidChange({QStringLiteral("key")}, {}, {});
    settle();
    EXPECT_EQ(revisions.count(), 0);

    // Before the provider exists, nothing is forgotten, but views still reload.
    artwork->artworkDidChange({}, {QStringLiteral("/elsewhere/x.flac")}, {});
    settle();
    // The changed path is not the current track's, so the revision moves but no load starts.
    EXPECT_EQ(artwork->libraryArtworkRevision(), 1);
    EXPECT_FALSE(artwork->hasProvider());
    EXPECT_FALSE(artwork->isLoadingCurrentArtwork());

    // Red lies inside the given folder, so naming the folder is enough to reload it.
    artwork->artworkDidChange({QStringLiteral("key")}, {}, {QStringLiteral("/Music/A/Red")});
    EXPECT_TRUE(artwork->isLoadingCurrentArtwork()); // reloads at once
    settle();
    EXPECT_EQ(artwork->libraryArtworkRevision(), 2);
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(384, 192));

    artwork->artworkDidChange({QStringLiteral("key")}, {red.id}, {});
    settle();
    EXPECT_EQ(artwork->libraryArtworkRevision(), 3);
    ASSERT_FALSE(provider->invalidatedPaths.isEmpty());
    // Keys and paths reach the provider merged into one set.
    EXPECT_EQ(provider->invalidatedPaths.last(), (QSet<QString>{QStringLiteral("key"), red.id}));

    // Once the host prepares for termination, a change that would otherwise count is ignored and
    // the revision stays at 3.
    host.terminating = true;
    artwork->artworkDidChange({}, {red.id}, {});
    settle();
    EXPECT_EQ(artwork->libraryArtworkRevision(), 3);
}

TEST_F(CurrentArtworkTest, recordArtworkIsDecodedAtTheClampedSize)
{
    provider->artworkByID.insert(QStringLiteral("/Music/big.flac"), png({2000, 2000}, Qt::green));
    LibraryTrackRecord record;
    // The stored path has a redundant "./", yet the provider knows the cover as /Music/big.flac.
    // The lookup succeeds only if the path is cleaned before it becomes a track id.
    record.path = QStringLiteral("/Music/./big.flac");
    record.title = QStringLiteral("Big");
    struct Case {
        int asked;
        int decoded;
    };
    // Requests are held between 64 and 1024: 10 is raised to 64, 384 passes unchanged and 5000 is
    // cut to 1024. The source is 2000 pixels wide, so none of these is limited by the picture
    // itself.
    for (const Case c : {Case{10, 64}, Case{384, 384}, Case{5000, 1024}}) {
        // The outer optional tells whether the callback ran, the inner one whether it got a
        // picture.
        std::optional<std::optional<QImage>> received;
        artwork->artwork(record, c.asked, [&](std::optional<QImage> image) { received = image; });
        settle();
        ASSERT_TRUE(received && *received) << c.asked;
        EXPECT_EQ((*received)->size(), QSize(c.decoded, c.decoded)) << c.asked;
    }

    host.terminating = true;
    std::optional<std::optional<QImage>> received;
    artwork->artwork(record, 384, [&](std::optional<QImage> image) { received = image; });
    // There is no settle() before this check: during termination the callback must run with no
    // image before the call returns.
    ASSERT_TRUE(received);
    EXPECT_FALSE(received->has_value());
}

TEST_F(CurrentArtworkTest, aWithdrawnRecordRequestSkipsItsLookupAndItsAnswer)
{
    // One worker, held busy, so that both requests wait for their turn.
    pool.setMaxThreadCount(1);
    QSemaphore release;
    // Occupies the only worker until the semaphore is released, so the withdrawal surely happens
    // before either lookup begins. The release must come before settle(), which would otherwise
    // wait forever.
    pool.start([&release] { release.acquire(); });
    LibraryTrackRecord kept;
    kept.path = red.id;
    LibraryTrackRecord withdrawn;
    withdrawn.path = blue.id;
    std::stop_source withdraw;
    int keptAnswers = 0;
    int withdrawnAnswers = 0;
    artwork->artwork(withdrawn, 128, [&](std::optional<QImage>) { ++withdrawnAnswers; }, withdraw.get_token());
    artwork->artwork(kept, 128, [&](std::optional<QImage> image) { keptAnswers += image ? 1 : 0; });
    withdraw.request_stop();
    release.release();
    settle();
    EXPECT_EQ(withdrawnAnswers, 0);
    EXPECT_EQ(keptAnswers, 1);
    // Only red was looked up, so the withdrawn request was dropped before reaching the provider,
    // not merely left unanswered.
    EXPECT_EQ(provider->askedIDs, QStringList{red.id});

    // Withdrawn before it is even handed over: nothing starts.
    artwork->artwork(withdrawn, 128, [&](std::optional<QImage>) { ++withdrawnAnswers; }, withdraw.get_token());
    settle();
    EXPECT_EQ(withdrawnAnswers, 0);
    EXPECT_EQ(provider->askedIDs, QStringList{red.id});
}

TEST_F(CurrentArtworkTest, refreshingARowForgetsItAndReloadsOnlyThePlayingOne)
{
    const QList<Track> tracks{red, blue};
    host.current = red;
    artwork->refreshCurrentArtwork(red);
    settle();

    // Row 1 is blue, which is not playing: its cache entry is cleared in the background, no new
    // lookup follows and the red picture stays up.
    artwork->refreshArtwork(tracks, 1, 0);
    EXPECT_TRUE(artwork->isClearingArtworkCache(blue.id));
    settle();
    EXPECT_FALSE(artwork->isClearingArtworkCache(blue.id));
    EXPECT_EQ(provider->invalidatedIDs, QStringList{blue.id});
    EXPECT_EQ(provider->askedIDs, QStringList{red.id});
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(384, 192));

    // Row 0 is the playing track, so its picture disappears at once and a second lookup for red
    // follows.
    artwork->refreshArtwork(tracks, 0, 0);
    EXPECT_TRUE(artwork->currentArtwork().isNull());
    EXPECT_TRUE(artwork->isLoadingCurrentArtwork());
    settle();
    EXPECT_EQ(provider->invalidatedIDs, (QStringList{blue.id, red.id}));
    EXPECT_EQ(provider->askedIDs, (QStringList{red.id, red.id}));
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(384, 192));

    // Rows just past the end and below zero are ignored, so the provider still has only the two
    // earlier invalidations.
    artwork->refreshArtwork(tracks, 2, 0);
    artwork->refreshArtwork(tracks, -1, 0);
    settle();
    EXPECT_EQ(provider->invalidatedIDs.size(), 2);

    host.terminating = true;
    artwork->refreshArtwork(tracks, 1, 0);
    settle();
    EXPECT_EQ(provider->invalidatedIDs.size(), 2);
}

TEST_F(CurrentArtworkTest, refreshingTheViewForgetsEveryVisibleTrackAndReloadsTheCurrentOne)
{
    QList<Track> visible{blue, red};
    for (int i = 0; i < 9; ++i)
        visible.append(stateTestTrack(QStringLiteral("/Music/other%1.flac").arg(i)));
    host.current = red;

    // An empty view has nothing to do and must not leave the refreshing flag set.
    artwork->refreshArtworkForCurrentView({});
    EXPECT_FALSE(artwork->isRefreshingView());

    artwork->refreshArtworkForCurrentView(visible);
    EXPECT_TRUE(artwork->isRefreshingView());
    settle();
    EXPECT_FALSE(artwork->isRefreshingView());
    QStringList visibleIDs;
    for (const Track& track : visible)
        visibleIDs.append(track.id);
    // Invalidations arrive in view order, so this list is compared unsorted.
    EXPECT_EQ(provider->invalidatedIDs, visibleIDs);
    QStringList asked = provider->askedIDs;
    // Lookups may run side by side and finish in any order, so both lists are sorted first.
    // Equality then also shows that each of the 11 tracks was asked for exactly once, the current
    // one included.
    std::sort(asked.begin(), asked.end());
    std::sort(visibleIDs.begin(), visibleIDs.end());
    EXPECT_EQ(asked, visibleIDs); // the others warmed, the current one reloaded
    EXPECT_EQ(artwork->currentArtwork().size(), QSize(384, 192));
}

TEST_F(CurrentArtworkTest, cancelledWorkIsNeverApplied)
{
    host.current = red;
    artwork->invalidateProviderNetworkSession(); // no provider made yet
    artwork->refreshCurrentArtwork(red);
    artwork->refreshArtwork({red, blue}, 1, 0);
    artwork->refreshArtworkForCurrentView({red, blue});
    // The flags drop immediately, without waiting for the pool. Tasks already running may still
    // finish during settle(), but their results are not applied.
    artwork->cancelAllTasks();
    EXPECT_FALSE(artwork->isRefreshingView());
    EXPECT_FALSE(artwork->isClearingArtworkCache(blue.id));
    settle();
    EXPECT_TRUE(artwork->currentArtwork().isNull());
    EXPECT_TRUE(artwork->isLoadingCurrentArtwork()); // only a reset or a result ends it

    artwork->invalidateProviderNetworkSession();
    // The count is 1 because the first call, made before a provider existed, was not kept for
    // later. This call reaches the provider directly, so no settle() is needed.
    EXPECT_EQ(provider->sessionInvalidations, 1);
}

TEST_F(CurrentArtworkTest, recordRequestsAreAnsweredWhileTheGlobalPoolIsBusy)
{
    // Without a pool of the caller's, a library view's requests must not
    // queue behind whatever else holds the global pool's threads.
    CurrentArtwork own(host, [this] { return provider; });
    QThreadPool* global = QThreadPool::globalInstance();
    QSemaphore release;
    // One blocking task for each thread the global pool may use, so anything queued there would
    // have to wait.
    const int busy = global->maxThreadCount();
    for (int i = 0; i < busy; ++i)
        global->start([&release] { release.acquire(); });
    LibraryTrackRecord record;
    record.path = red.id;
    std::optional<QImage> received;
    own.artwork(record, 64, [&](std::optional<QImage> image) { received = image; });
    // settle() would not help, as it waits on the fixture's pool, which this object was not given.
    // The time limit turns a stuck request into a failure instead of a hang.
    const bool answered = test::waitUntil([&] { return received.has_value(); }, std::chrono::seconds(3));
    // The blockers are freed and waited for before the assertion, because a failing ASSERT leaves
    // the function at once and would destroy the semaphore while tasks still use it.
    release.release(busy);
    global->waitForDone();
    ASSERT_TRUE(answered);
    EXPECT_EQ(received->size(), QSize(64, 32));
}
