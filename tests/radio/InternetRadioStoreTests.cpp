/*
 * Checks how the radio store changes its list, saves it, fills it on the first run and reads it
 * back. The revision moves when the list in memory changes, and the write counter moves when a
 * save ends; the tests read both to tell a changed list from a saved one. A change is saved after
 * a delay that the next change starts anew, while saveNow writes at once and only if something is
 * not on disk yet. Opening a store reads the file and may add the default stations, depending on
 * the list and on a stored version number.
 */
#include "RadioStoreFixture.h"

#include <radio/InternetRadioDefaultStations.h>
#include <radio/InternetRadioStore.h>
#include <radio/RadioStationFile.h>

#include <core/VeskFileSystemFaults.h>
#include <platform/VeskPreferences.h>
#include <support/TestSupport.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <memory>

using namespace vesk;
using vesk::test::RadioStoreTest;
using vesk::test::station;

TEST_F(RadioStoreTest, ReAddingAKnownStreamKeepsTheUsersMarksAndKnownDetails)
{
    auto store = makeStore();
    auto saved = station(QStringLiteral("Saved"), QStringLiteral("http://radio.example/live"));
    saved.homepageURL = QUrl(QStringLiteral("https://radio.example/"));
    saved.country = QStringLiteral("Norway");
    saved.tags = { QStringLiteral("Jazz") };
    saved.codec = QStringLiteral("AAC");
    saved.bitrateKbps = 64;
    ASSERT_EQ(store->add(saved), RadioStationAddOutcome::added);
    store->toggleFavorite(saved.id);
    store->assignPreset(4, saved.id);
    // Taken after the add and both marks, so the next checks measure only what adding the stream
    // again does.
    const qint64 revision = store->revision();

    // The same stream known only by its address brings nothing new and
    // wipes nothing.
    EXPECT_EQ(store->add(station(QString(), QStringLiteral("http://radio.example/live"))),
        RadioStationAddOutcome::unchanged);
    EXPECT_EQ(store->revision(), revision);

    // Another host case with a name: the entry is refreshed in place.
    EXPECT_EQ(store->add(station(QStringLiteral("Better"), QStringLiteral("http://RADIO.example/live"))),
        RadioStationAddOutcome::updated);
    EXPECT_EQ(store->revision(), revision + 1);
    ASSERT_EQ(store->stations().size(), 1);
    // A reference into the list of the store, good only until the next change; the checks after
    // the later adds ask the store again.
    const auto& merged = store->stations().first();
    EXPECT_EQ(merged.id, saved.id);
    EXPECT_EQ(merged.dateAdded, saved.dateAdded);
    EXPECT_TRUE(merged.isFavorite);
    EXPECT_EQ(merged.presetNumber, 4);
    EXPECT_EQ(merged.name, QStringLiteral("Better"));
    EXPECT_EQ(merged.homepageURL, saved.homepageURL);
    EXPECT_EQ(merged.country, QStringLiteral("Norway"));
    EXPECT_EQ(merged.tags, saved.tags);
    EXPECT_EQ(merged.codec, QStringLiteral("AAC"));
    EXPECT_EQ(merged.bitrateKbps, 64);

    // New values do replace the old ones; the same data again changes nothing.
    auto renamed = station(QStringLiteral("Renamed"), QStringLiteral("http://radio.example/live"));
    // A value that is present wins over the saved one, so 128 replaces 64, whereas a missing value
    // above left the 64 alone.
    renamed.bitrateKbps = 128;
    EXPECT_EQ(store->add(renamed), RadioStationAddOutcome::updated);
    EXPECT_EQ(store->stations().first().name, QStringLiteral("Renamed"));
    EXPECT_EQ(store->stations().first().bitrateKbps, 128);
    const qint64 after = store->revision();
    EXPECT_EQ(store->add(renamed), RadioStationAddOutcome::unchanged);
    EXPECT_EQ(store->revision(), after);
    // A station can be built with a file address, so the refusal checked here comes from add
    // itself.
    const auto fileStation = InternetRadioStation::make(QUuid::createUuid(), QStringLiteral("f"),
        QUrl(QStringLiteral("file:///srv/x.mp3")), {}, {}, {}, {}, {}, {}, {}, false, QDateTime::currentDateTimeUtc());
    EXPECT_EQ(store->add(fileStation),
        RadioStationAddOutcome::rejected);
}

TEST_F(RadioStoreTest, NewStationsFindTheirPlaceAndAFullListSaysSo)
{
    auto store = makeStore();
    // The names run against the expected order, so only the marks can explain it: Zeta leads as a
    // favourite, Yankee follows by its preset, and Aardvark comes last although its name sorts
    // first.
    auto favorite = station(QStringLiteral("Zeta"), QStringLiteral("http://a.example/1"));
    auto preset = station(QStringLiteral("Yankee"), QStringLiteral("http://a.example/2"));
    store->add(favorite);
    store->add(preset);
    store->toggleFavorite(favorite.id);
    store->assignPreset(2, preset.id);
    store->add(station(QStringLiteral("Aardvark"), QStringLiteral("http://a.example/3")));
    EXPECT_EQ(names(*store), (QStringList { "Zeta", "Yankee", "Aardvark" }));

    // Toggling the last station's favourite moves it into the top group.
    store->toggleFavorite(store->stations().last().id);
    // Aardvark and Zeta are now both favourites without a preset, so their names decide between
    // them.
    EXPECT_EQ(names(*store), (QStringList { "Aardvark", "Zeta", "Yankee" }));

    QList<InternetRadioStation> many;
    for (int i = 0; i < RadioStationFile::kMaximumStations; ++i)
        many << station(QString::number(i), QStringLiteral("http://full.example/%1").arg(i));
    ASSERT_TRUE(RadioStationFile::write(many, filePath()).ok());
    auto full = makeStore();
    ASSERT_EQ(full->stations().size(), RadioStationFile::kMaximumStations);
    // The limit stops only streams that need a new place. An address already in the list, such as
    // number 7 below, can still be updated.
    EXPECT_EQ(full->add(station(QStringLiteral("new"), QStringLiteral("http://full.example/new"))),
        RadioStationAddOutcome::listFull);
    EXPECT_EQ(full->add(station(QStringLiteral("renamed"), QStringLiteral("http://full.example/7"))),
        RadioStationAddOutcome::updated);
}

TEST_F(RadioStoreTest, PresetsRemovalAndRevision)
{
    auto store = makeStore();
    const auto a = station(QStringLiteral("A"), QStringLiteral("http://a.example/a"));
    const auto b = station(QStringLiteral("B"), QStringLiteral("http://a.example/b"));
    store->add(a);
    store->add(b);
    store->assignPreset(3, a.id);
    // A preset belongs to one station at a time: giving 3 to B takes it away from A.
    store->assignPreset(3, b.id);
    EXPECT_EQ(store->station(3)->id, b.id);
    // B now sorts ahead because of its preset, so index 1 is A.
    EXPECT_FALSE(store->stations()[1].presetNumber);
    qint64 revision = store->revision();
    // Giving a station the preset it already has still counts as a change and moves the revision.
    store->assignPreset(3, b.id);
    EXPECT_EQ(store->revision(), revision + 1);
    // Numbers outside 1 to 9 clear the preset. It is set again in each round so that there is
    // something to clear.
    for (const qint64 cleared : { 0, 10 }) {
        store->assignPreset(3, b.id);
        store->assignPreset(cleared, b.id);
        EXPECT_FALSE(store->station(3));
    }
    // 0 and 10 are out of range, while 7 is a valid number that no station holds; all three give
    // nothing.
    for (const qint64 none : { 0, 10, 7 })
        EXPECT_FALSE(store->station(none));

    // An empty list of ids and ids the store does not know must leave the revision alone, so
    // nobody is told of a change that did not happen.
    revision = store->revision();
    store->removeStations({});
    store->removeStations({ QUuid::createUuid() });
    store->toggleFavorite(QUuid::createUuid());
    store->assignPreset(1, QUuid::createUuid());
    EXPECT_EQ(store->revision(), revision);
    store->removeStations({ a.id });
    EXPECT_EQ(names(*store), (QStringList { "B" }));
    EXPECT_EQ(store->revision(), revision + 1);
}

TEST(InternetRadioStore, RevisionContinuesAtOneAfterTheLargestValue)
{
    EXPECT_EQ(InternetRadioStore::nextRevision(0), 1);
    EXPECT_EQ(InternetRadioStore::nextRevision(41), 42);
    // Adding one to the largest value would overflow a signed integer, which is undefined in C++.
    // The count goes on at 1 and not at 0, the revision of a freshly opened store.
    EXPECT_EQ(InternetRadioStore::nextRevision(std::numeric_limits<qint64>::max()), 1);
}

TEST_F(RadioStoreTest, BurstOfChangesWritesOnceTheLastState)
{
    auto store = makeStore();
    // The gaps sleep rather than turn the event loop, so a starved machine
    // cannot stretch one into the save delay.
    QElapsedTimer sinceLastChange;
    for (int i = 0; i < 10; ++i) {
        // Restarted just before each add, so after the loop it measures from the last change and
        // includes the final 50 ms sleep.
        sinceLastChange.start();
        store->add(station(QString::number(i), QStringLiteral("http://burst.example/%1").arg(i)));
        QThread::msleep(50);
    }
    // The loop never let the delayed save run, so a count above zero would mean that add wrote to
    // disk itself.
    EXPECT_EQ(store->completedWriteCount(), 0u);
    ASSERT_TRUE(test::waitUntil([&] { return store->completedWriteCount() == 1; }));
    // Each change put the save off again (a coarse timer may fire up to 5% early).
    EXPECT_GE(sinceLastChange.elapsed(), InternetRadioStore::kSaveDelayMilliseconds * 95 / 100);
    // A pause in which a save left over from an earlier change would show up as a second write.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(store->completedWriteCount(), 1u);
    EXPECT_EQ(RadioStationFile::load(filePath()).size(), 10);

    // Written under the current generation: the quit save has nothing to add.
    store->saveNow();
    EXPECT_EQ(store->completedWriteCount(), 1u);
}

TEST_F(RadioStoreTest, ImmediateSaveOvertakesTheDelayedOne)
{
    auto store = makeStore();
    store->add(station(QStringLiteral("A"), QStringLiteral("http://a.example/a")));
    // Sleeps rather than turns the event loop: the delayed save still waits.
    QThread::msleep(100);
    store->add(station(QStringLiteral("B"), QStringLiteral("http://a.example/b")));
    // Has to write both stations and leave the delayed save with nothing to do.
    store->saveNow();
    EXPECT_EQ(store->completedWriteCount(), 1u);
    EXPECT_EQ(RadioStationFile::load(filePath()).size(), 2);
    // Long enough for the overtaken save to come due; the counter must still be 1 afterwards.
    test::waitUntil([] { return false; }, std::chrono::milliseconds(600));
    EXPECT_EQ(store->completedWriteCount(), 1u);

    auto reopened = makeStore();
    EXPECT_EQ(names(*reopened), (QStringList { "A", "B" }));
}

TEST_F(RadioStoreTest, SeedingHappensOnceForAUserWithoutStations)
{
    // The preference is what the folder holds before the store opens, where nullopt means that it
    // was never set; the expected values are read after opening.
    struct Case {
        std::optional<qint64> preference;
        bool existingFile;
        qsizetype expectedStations;
        std::optional<qint64> expectedPreference;
    };
    // The defaults come only when the version is below 2 or missing and there are no stations.
    // Versions 0 and 1 therefore give 20 stations, and 2 and 5 give none. A user with one station
    // gets no defaults, but the version still becomes 2. A higher version such as 5 is not
    // lowered.
    const Case cases[] = {
        { std::nullopt, false, 20, 2 },
        { 1, false, 20, 2 },
        { 0, false, 20, 2 },
        { 5, false, 0, 5 },
        { 2, false, 0, 2 },
        { std::nullopt, true, 1, 2 },
    };
    for (const Case& c : cases) {
        // Each case gets its own folder and preferences, or it would find the file of the case
        // before it. The store of the last round is already gone here, so nothing still uses the
        // preferences being replaced.
        m_folder = test::makeScratchFolder();
        m_preferences = std::make_unique<VeskPreferences>(m_folder + QStringLiteral("/preferences.json"));
        if (c.preference)
            m_preferences->setInteger(InternetRadioStore::kSeedVersionKey, *c.preference);
        if (c.existingFile) {
            ASSERT_TRUE(RadioStationFile::write(
                { station(QStringLiteral("Mine"), QStringLiteral("http://a.example/")) }, filePath()).ok());
        }
        // Noted before the store opens, so that an unchanged time shows that the user's file was
        // not written again.
        const auto before = QFile::exists(filePath()) ? QFileInfo(filePath()).lastModified() : QDateTime();
        auto store = makeStore();
        EXPECT_EQ(store->stations().size(), c.expectedStations);
        EXPECT_EQ(m_preferences->integerValue(InternetRadioStore::kSeedVersionKey), c.expectedPreference);
        // Filling the list while opening is not counted as a change.
        EXPECT_EQ(store->revision(), 0);
        if (c.expectedStations == 20) {
            // Read without waiting, so the defaults are written while the store opens and not by
            // the delayed save.
            EXPECT_EQ(RadioStationFile::load(filePath()).size(), 20);
            QStringList sorted = names(*store);
            EXPECT_EQ(sorted.first(), QStringLiteral("KEXP 90.3 FM"));
            EXPECT_EQ(sorted.last(), QStringLiteral("WFMU 91.1 FM"));
        } else if (c.existingFile) {
            EXPECT_EQ(QFileInfo(filePath()).lastModified(), before);
        } else {
            EXPECT_FALSE(QFile::exists(filePath()));
        }
    }
}

TEST_F(RadioStoreTest, FailedSeedingWriteLeavesThePreferenceUnsettled)
{
    // Without the preference and without a file the defaults are due, so opening the store has to
    // attempt the write that is made to fail next.
    m_preferences->remove(InternetRadioStore::kSeedVersionKey);
    // A full disk under the file's folder: the write cannot succeed.
    VeskFileSystemFaults::failNext(VeskFileSystemFaults::Call::write, ENOSPC, 1,
        QFileInfo(filePath()).path() + QStringLiteral("/.vesk-staging-"));
    auto store = makeStore();
    // Reset before the checks, so that a fault which is still armed cannot hit a later write.
    VeskFileSystemFaults::reset();
    // The user still sees the 20 stations in this session. The version is not recorded, so the
    // next start finds neither file nor version and tries again.
    EXPECT_EQ(store->stations().size(), 20);
    EXPECT_FALSE(m_preferences->integerValue(InternetRadioStore::kSeedVersionKey));
}

TEST(InternetRadioDefaultStations, KeepTheirShape)
{
    const auto& stations = defaultRadioStations();
    ASSERT_EQ(stations.size(), 20);
    QSet<QString> keys;
    // The checks go by position, so a change in the order of the defaults needs a change here:
    // only the last entry may use plain http, and only the last two carry a codec and a bit rate.
    for (int i = 0; i < 20; ++i) {
        const auto& s = stations[i];
        // Real streams, each once.
        EXPECT_FALSE(s.streamURL.host().endsWith(QStringLiteral(".example"))) << s.name.toStdString();
        EXPECT_TRUE(isAcceptedRadioStreamURL(s.streamURL));
        // Two entries with the same stream key would fall together in the set and leave fewer than
        // the 20 expected at the end.
        keys.insert(s.urlKey());
        EXPECT_EQ(s.country, QStringLiteral("United States"));
        // ASSERT rather than EXPECT, because the next check dereferences the homepage.
        ASSERT_TRUE(s.homepageURL);
        EXPECT_EQ(s.homepageURL->scheme(), QStringLiteral("https"));
        EXPECT_EQ(s.streamURL.scheme(), i == 19 ? QStringLiteral("http") : QStringLiteral("https"));
        if (i < 18) {
            EXPECT_TRUE(s.name.contains(QStringLiteral(" \u2014 "))) << s.name.toStdString();
            EXPECT_EQ(s.detailText(), QStringLiteral("Stream"));
        }
    }
    EXPECT_EQ(stations[18].detailText(), QStringLiteral("AAC \u00B7 160 kbps"));
    EXPECT_EQ(stations[19].detailText(), QStringLiteral("MP3 \u00B7 128 kbps"));
    EXPECT_EQ(stations[6].tags, (QStringList { "80s", "New Wave", "Synthpop" }));
    EXPECT_EQ(keys.size(), 20);
}

// A store made to load in the background is there at once; a long list is
// read on the pool and comes in with `loaded`, and whatever needs the list
// before then waits for it. A short file is read at once.
TEST_F(RadioStoreTest, ALongListIsReadInTheBackground)
{
    QList<InternetRadioStation> written;
    // The names count down from 1500 to 1 while the addresses count up, so the list is handed over
    // in reverse. Finding "Station 1" first after loading shows that it was put in order.
    for (int i = 0; i < 1500; ++i)
        written << station(QStringLiteral("Station %1 of the long list").arg(1500 - i),
            QStringLiteral("http://radio.example/live/%1").arg(i));
    ASSERT_TRUE(RadioStationFile::write(written, filePath()));
    // Guards the test itself: a file at or below this size would be read at once, and the
    // background path would go untested.
    ASSERT_GT(QFileInfo(filePath()).size(), InternetRadioStore::kReadAtOnceBytes);
    const InternetRadioStore::LoadInBackground background;

    {
        InternetRadioStore store(filePath(), *m_preferences, background);
        int loads = 0;
        QObject::connect(&store, &InternetRadioStore::loaded, [&] { ++loads; });
        // Asking isLoaded only reports the state and does not wait for the list, so it is still
        // false right after construction.
        EXPECT_FALSE(store.isLoaded());
        // The file holds the list still being read: nothing to write.
        store.saveNow();
        EXPECT_EQ(store.completedWriteCount(), 0u);
        ASSERT_TRUE(test::waitUntil([&] { return store.isLoaded(); }));
        EXPECT_EQ(loads, 1);
        ASSERT_EQ(store.stations().size(), 1500);
        EXPECT_EQ(store.stations().first().name, QStringLiteral("Station 1 of the long list"));
        // The stream keys came with the list.
        EXPECT_EQ(store.add(station(QString(), QStringLiteral("http://RADIO.example/live/7"))),
            RadioStationAddOutcome::unchanged);
    }
    {
        // A change at once waits for the list and builds on all of it;
        // `loaded` still comes, once.
        InternetRadioStore store(filePath(), *m_preferences, background);
        int loads = 0;
        QObject::connect(&store, &InternetRadioStore::loaded, [&] { ++loads; });
        // Had the add not waited, the store would hold one station; the 1501 counted below are the
        // 1500 from the file and the new one.
        EXPECT_EQ(store.add(station(QStringLiteral("New"), QStringLiteral("http://radio.example/new"))),
            RadioStationAddOutcome::added);
        EXPECT_TRUE(store.isLoaded());
        EXPECT_EQ(store.stations().size(), 1501);
        // The pause lets the signal arrive, and a wrong second one too, before the count is
        // checked.
        test::waitUntil([] { return false; }, std::chrono::milliseconds(200));
        EXPECT_EQ(loads, 1);
    }

    // Ten stations stay under the size limit, so the list is complete when the constructor
    // returns, even though background loading was asked for.
    const QString shortFile = m_folder + QStringLiteral("/Short.json");
    ASSERT_TRUE(RadioStationFile::write(written.mid(0, 10), shortFile));
    InternetRadioStore shortList(shortFile, *m_preferences, background);
    EXPECT_TRUE(shortList.isLoaded());
    EXPECT_EQ(shortList.stations().size(), 10);
}
