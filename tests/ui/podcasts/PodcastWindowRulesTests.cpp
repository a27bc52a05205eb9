/*
 * Checks the rules behind the podcast window by calling them directly: texts, title wrapping,
 * search, the episode menu, the download button, storage audit rows and feed address entry. Most
 * tests run a table of cases through static functions, with episodes and subscriptions built by
 * the small helpers at the top. The search test is different: one search object lives through all
 * its steps, so the order of its cases matters. Tests about downloads write real files, because
 * whether an episode can be downloaded depends on what is on disk as well as on the recorded path.
 */
#include "ui/podcasts/PodcastAuditTexts.h"
#include "ui/podcasts/PodcastEpisodeActions.h"
#include "ui/podcasts/PodcastEpisodeDelegate.h"
#include "ui/podcasts/PodcastEpisodeSearch.h"
#include "ui/podcasts/PodcastFeedURLEntry.h"
#include "ui/podcasts/PodcastWindowTexts.h"
#include "ui/common/PanelFonts.h"

#include "podcasts/PodcastStore.h"

#include "support/TestSupport.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>

#include <gtest/gtest.h>

namespace vesk {
namespace {

using Item = PodcastEpisodeActions::MenuItem;

// The id also names the media address, so "a" gives ".../a.mp3". Date and duration are left out,
// which is what the fallback texts need. `downloaded` is the recorded path of a file, not a flag,
// and nothing here checks that the file exists.
PodcastEpisode episode(const QString& id, const QString& title, const QString& summary = QString(),
    bool played = false, std::optional<QString> downloaded = std::nullopt)
{
    return PodcastEpisode::make(id, title, QUrl(QStringLiteral("https://media.example/") + id + QStringLiteral(".mp3")),
        std::nullopt, std::nullopt, summary, played, std::move(downloaded));
}

// Each call draws a new UUID, so a download key must be built from the id of the very object under
// test. The title is fixed to "Show"; only feed, author and episodes vary.
PodcastSubscription subscription(const QString& feed, const QString& author, QList<PodcastEpisode> episodes = {})
{
    return PodcastSubscription::make(QUuid::createUuid(), QUrl(feed), QStringLiteral("Show"), author, std::nullopt,
        std::move(episodes), QDateTime::currentDateTimeUtc(), std::nullopt);
}

// Writes a five-byte file and returns its path. The folder is made once per process and shared by
// the callers, so each needs a name of its own; a repeated name would overwrite the earlier file.
// The file is closed when the function returns, so its bytes are written by the time the caller
// uses the path.
QString downloadedFile(const QString& name)
{
    static const QString folder = test::makeScratchFolder(QStringLiteral("podcast-rules"));
    const QString path = folder + QLatin1Char('/') + name;
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("audio");
    return path;
}

TEST(PodcastWindowTexts, CountsFallbacksAndPlaceholders)
{
    // Zero takes the plural; only 1 is singular.
    EXPECT_EQ(PodcastWindowTexts::episodeCountText(0), QStringLiteral("0 episodes"));
    EXPECT_EQ(PodcastWindowTexts::episodeCountText(1), QStringLiteral("1 episode"));
    EXPECT_EQ(PodcastWindowTexts::episodeCountText(12), QStringLiteral("12 episodes"));
    // The locale is given, so the thousands separator does not depend on the machine running the
    // test.
    EXPECT_EQ(PodcastWindowTexts::unplayedBadgeText(1234, QLocale(QLocale::English, QLocale::UnitedStates)),
        QStringLiteral("1,234"));

    struct Case {
        const char* feed;
        const char* author;
        const char* subtitle;
    };
    // The author wins if there is one, then the host of the feed. A file URL has no host, so the
    // third case ends at the fixed word "Podcast".
    for (const Case& c : {Case{"https://feeds.example/a.xml", "Ada", "Ada"},
             Case{"https://feeds.example/a.xml", "", "feeds.example"}, Case{"file:///tmp/a.xml", "", "Podcast"}}) {
        EXPECT_EQ(PodcastWindowTexts::subscriptionSubtitle(subscription(QString::fromLatin1(c.feed),
                      QString::fromLatin1(c.author))),
            QString::fromLatin1(c.subtitle))
            << c.feed << " " << c.author;
    }

    // No date and no duration: both columns show an em dash, not an empty cell.
    const PodcastEpisode bare = episode(QStringLiteral("a"), QStringLiteral("A"));
    EXPECT_EQ(PodcastWindowTexts::episodeDateText(bare, QLocale::c()), QStringLiteral("\u2014"));
    EXPECT_EQ(PodcastWindowTexts::episodeDurationText(bare), QStringLiteral("\u2014"));
    // Noon UTC is 5 March in local time from UTC-12 up to just below UTC+12, so the expected day
    // holds there even when the text is in local time.
    const PodcastEpisode dated = PodcastEpisode::make(QStringLiteral("b"), QStringLiteral("B"),
        QUrl(QStringLiteral("https://m.example/b.mp3")), QDateTime(QDate(2024, 3, 5), QTime(12, 0), Qt::UTC),
        125, QString(), false, std::nullopt);
    // 125 seconds are 2 * 60 + 5; the seconds are padded to two digits.
    EXPECT_EQ(PodcastWindowTexts::episodeDurationText(dated), QStringLiteral("2:05"));
    EXPECT_TRUE(PodcastWindowTexts::episodeDateText(dated, QLocale(QLocale::English, QLocale::UnitedStates))
                    .contains(QStringLiteral("3/5/24")));

    // Text of whitespace alone counts as no status at all, while other text is only trimmed at its
    // ends.
    EXPECT_FALSE(PodcastWindowTexts::visibleStatusText(QStringLiteral(" \n\t ")));
    EXPECT_EQ(PodcastWindowTexts::visibleStatusText(QStringLiteral(" Loading x\u2026\n")), QStringLiteral("Loading x\u2026"));
}

// A long title takes two lines whether or not a summary follows it, and
// every row is high enough for both title lines and the summary's line.
TEST(PodcastEpisodeDelegate, ATitleTakesTwoLinesAboveItsSummary)
{
    const QFont font = QApplication::font();
    const QString title = QStringLiteral("Episode 214: a conversation about the long history of radio drama");
    // Two thirds of the title's one-line width is too narrow for one line, while two such lines
    // offer 4/3 of it. The spare third leaves room for breaking between words and for a heavier
    // weight than the one measured here.
    const int width = QFontMetrics(font).horizontalAdvance(title) * 2 / 3;
    for (const QString& summary : {QString(), QStringLiteral("Line one\nline two of a summary that goes on")}) {
        SCOPED_TRACE(summary.toStdString());
        for (const bool played : {false, true}) {
            const auto lines = PodcastEpisodeDelegate::episodeLines(title, summary, font, played, width);
            // An assertion that stops the test, because the next line reads the second title line.
            ASSERT_EQ(lines.title.size(), 2);
            EXPECT_FALSE(lines.title.at(1).endsWith(QChar(0x2026))) << "the title fits in two lines";
            EXPECT_EQ(lines.summary.isEmpty(), summary.isEmpty());
            // The summary has a single line, so its own line breaks must be folded away.
            EXPECT_FALSE(lines.summary.contains(QLatin1Char('\n')));
        }
    }
    // Two lines are the most a title takes, not a fixed number: a short one stays on one line.
    EXPECT_EQ(PodcastEpisodeDelegate::episodeLines(QStringLiteral("Short"), QStringLiteral("S"), font, false, width).title,
        QStringList(QStringLiteral("Short")));
    // The height is measured with the heavier title weight, so that a row holds its texts in that
    // weight too. It is a lower bound, which leaves the delegate free to add padding.
    QFont bold = font;
    bold.setWeight(QFont::DemiBold);
    EXPECT_GE(PodcastEpisodeDelegate::rowHeight(font),
        2 * QFontMetrics(bold).height() + QFontMetrics(shellFont(ShellTextStyle::caption, font)).height());
}

TEST(PodcastWindowTexts, OpmlImportSummary)
{
    // Without a failure there is no text, however many feeds were imported. With one, the two
    // counts choose singular or plural separately.
    EXPECT_FALSE(PodcastWindowTexts::opmlImportSummary(5, 0));
    EXPECT_EQ(PodcastWindowTexts::opmlImportSummary(0, 2), QStringLiteral("Imported 0 subscriptions; 2 feeds failed."));
    EXPECT_EQ(PodcastWindowTexts::opmlImportSummary(1, 1), QStringLiteral("Imported 1 subscription; 1 feed failed."));
    EXPECT_EQ(PodcastWindowTexts::opmlImportSummary(3, 1), QStringLiteral("Imported 3 subscriptions; 1 feed failed."));
}

TEST(PodcastEpisodeSearch, FiltersByTitleOrSummaryAndNarrowsAsTheTextGrows)
{
    // Only the first episode is played, which the unplayed count at the end relies on. The second
    // matches "episode" through its summary alone, in capitals, and its sharp s tests matching
    // without regard to case.
    const QList<PodcastEpisode> episodes{episode(QStringLiteral("1"), QStringLiteral("Episode one"), QString(), true),
        episode(QStringLiteral("2"), QStringLiteral("Second"), QStringLiteral("an EPISODE about Stra\u00DFen")),
        episode(QStringLiteral("3"), QStringLiteral("Third"), QStringLiteral("nothing"))};
    PodcastEpisodeSearch search;
    search.setEpisodes(episodes);
    struct Case {
        const char* text;
        QList<qsizetype> rows;
    };
    // One search object takes these in order. "episode" finds rows 0 and 1, "episode a" and
    // "episode ab" narrow that to row 1 through "EPISODE about", and "epi" must then bring row 0
    // back, so a narrowed result may serve only a text that extends the earlier one.
    for (const Case& c : {Case{"", {0, 1, 2}}, Case{" \n\t", {0, 1, 2}}, Case{"episode", {0, 1}},
             Case{"  Episode ", {0, 1}}, Case{"episode a", {1}}, Case{"episode ab", {1}}, Case{"epi", {0, 1}},
             Case{"STRAß" "EN", {1}}, Case{"zzz", {}}, Case{"t", {1, 2}}, Case{"th", {2}}, Case{"n", {0, 1, 2}}}) {
        EXPECT_EQ(search.matches(QString::fromUtf8(c.text)), c.rows) << c.text;
    }
    // A new list forgets the narrowed result of the old one; a list whose
    // texts changed is searched in its new texts.
    search.setEpisodes(episodes.mid(2));
    // Results are positions in the current list: "Third" was row 2 and is now row 0.
    EXPECT_EQ(search.matches(QStringLiteral("th")), QList<qsizetype>{0});
    QList<PodcastEpisode> renamed = episodes;
    // Changing only a played flag leaves the texts alone, so the same rows must still be found.
    renamed[0].isPlayed = false;
    search.setEpisodes(renamed);
    EXPECT_EQ(search.matches(QStringLiteral("third")), QList<qsizetype>{2});
    // Same ids and same number of episodes, with one title changed. "third" was searched just
    // before, so a result kept from then would still give row 2.
    renamed[2].title = QStringLiteral("Fourth");
    search.setEpisodes(renamed);
    EXPECT_EQ(search.matches(QStringLiteral("third")), QList<qsizetype>{});
    EXPECT_EQ(search.matches(QStringLiteral("fourth")), QList<qsizetype>{2});
    EXPECT_EQ(PodcastEpisodeSearch::unplayedCount(episodes), 2);
}

TEST(PodcastEpisodeActions, MenuFollowsTheReferenceEpisodeOfTheSet)
{
    // The file has to be on disk: a recorded path alone does not make an episode count as
    // downloaded, as "m" in the next test shows.
    const QString file = downloadedFile(QStringLiteral("c.mp3"));
    PodcastSubscription s = subscription(QStringLiteral("https://f.example/x"), QString(),
        {episode(QStringLiteral("a"), QStringLiteral("A"), QString(), true), episode(QStringLiteral("b"), QStringLiteral("B")),
            episode(QStringLiteral("c"), QStringLiteral("C"), QString(), false, file)});
    const QSet<QString> downloadingB{PodcastStore::downloadKey(s.id, QStringLiteral("b"))};
    struct Case {
        QSet<QString> ids;
        QSet<QString> downloading;
        QList<Item> items;
    };
    const QList<Item> none;
    // A set without a known episode gives no menu, and an unknown id beside a known one is passed
    // over. A QSet has no order of its own, so the reference episode has to come from the order in
    // the subscription. The dividers are compared as well.
    for (const Case& c : {
             Case{{}, {}, none},
             Case{{QStringLiteral("gone")}, {}, none},
             // Played, not downloaded.
             Case{{QStringLiteral("a")}, {},
                 {Item::play, Item::markUnplayed, Item::divider, Item::downloadForOffline, Item::divider,
                     Item::openMediaURL}},
             // A played and an unplayed episode: the played one comes first in stored order.
             Case{{QStringLiteral("b"), QStringLiteral("a")}, {},
                 {Item::play, Item::markUnplayed, Item::divider, Item::downloadForOffline, Item::divider,
                     Item::openMediaURL}},
             Case{{QStringLiteral("b")}, downloadingB,
                 {Item::play, Item::markPlayed, Item::divider, Item::cancelDownload, Item::divider,
                     Item::openMediaURL}},
             Case{{QStringLiteral("c"), QStringLiteral("gone")}, {},
                 {Item::play, Item::markPlayed, Item::divider, Item::revealDownload, Item::deleteDownload,
                     Item::divider, Item::openMediaURL}},
         }) {
        EXPECT_EQ(PodcastEpisodeActions::menuItems(s, c.ids, c.downloading), c.items) << QStringList(c.ids.values()).join(',').toStdString();
    }
    EXPECT_EQ(PodcastEpisodeActions::menuItemText(Item::revealDownload), QStringLiteral("Reveal Download in File Manager"));
}

TEST(PodcastEpisodeActions, DownloadIsEnabledWhileOneSelectedEpisodeCanBeDownloaded)
{
    const QString file = downloadedFile(QStringLiteral("d.mp3"));
    // "m" is recorded as downloaded, but its file is gone: as its row says,
    // it can be downloaded again.
    const QString missing = QFileInfo(file).absolutePath() + QStringLiteral("/missing.mp3");
    PodcastSubscription s = subscription(QStringLiteral("https://f.example/x"), QString(),
        {episode(QStringLiteral("a"), QStringLiteral("A")), episode(QStringLiteral("b"), QStringLiteral("B")),
            episode(QStringLiteral("d"), QStringLiteral("D"), QString(), false, file),
            episode(QStringLiteral("m"), QStringLiteral("M"), QString(), false, missing)});
    const QSet<QString> downloadingA{PodcastStore::downloadKey(s.id, QStringLiteral("a"))};
    struct Case {
        QSet<QString> ids;
        bool enabled;
    };
    // "a" is already downloading and "d" has its file, so the two together offer nothing; adding
    // "b" turns the answer to true. An id that is not in the subscription adds nothing.
    for (const Case& c : {Case{{}, false}, Case{{QStringLiteral("a"), QStringLiteral("d")}, false},
             Case{{QStringLiteral("other-subscription")}, false},
             Case{{QStringLiteral("a"), QStringLiteral("d"), QStringLiteral("b")}, true},
             Case{{QStringLiteral("m"), QStringLiteral("d")}, true}, Case{{QStringLiteral("d")}, false}}) {
        EXPECT_EQ(PodcastEpisodeActions::canDownloadAny(c.ids, s, downloadingA), c.enabled)
            << QStringList(c.ids.values()).join(',').toStdString();
    }
}

TEST(PodcastAuditTexts, SummaryRows)
{
    const QLocale locale(QLocale::English, QLocale::UnitedStates);
    PodcastStorageAuditReport healthy;
    healthy.referencedDownloads = 4;
    healthy.healthyDownloads = 4;
    healthy.totalBytes = 1'500'000;
    // A negative size must read as zero. The expected text below takes its last part from
    // sizeText(0), so this test does not fix how zero bytes are worded.
    healthy.orphanBytes = -5;
    EXPECT_FALSE(PodcastAuditTexts::needsAttention(healthy));
    EXPECT_EQ(PodcastAuditTexts::countsText(healthy, locale),
        QStringLiteral("Healthy 4/4 \u00B7 Missing 0 \u00B7 Orphans 0 \u00B7 Referenced data 1.5 MB \u00B7 Orphan data ")
            + PodcastAuditTexts::sizeText(0, locale));
    EXPECT_FALSE(PodcastAuditTexts::activeDownloadsText(healthy));
    EXPECT_FALSE(PodcastAuditTexts::orphanExamplesText(healthy));

    PodcastStorageAuditReport orphan = healthy;
    // One orphan file is enough to need attention. The examples are listed as given, without
    // regard to the count: three names appear though orphanFiles is 1.
    orphan.orphanFiles = 1;
    orphan.activeDownloads = 1;
    orphan.orphanExamples = {QStringLiteral("a.mp3"), QStringLiteral("b.mp3"), QStringLiteral("c")};
    EXPECT_TRUE(PodcastAuditTexts::needsAttention(orphan));
    EXPECT_EQ(PodcastAuditTexts::activeDownloadsText(orphan), QStringLiteral("Active downloads: 1"));
    EXPECT_EQ(PodcastAuditTexts::orphanExamplesText(orphan),
        QStringLiteral("Orphan examples: a.mp3 \u00B7 b.mp3 \u00B7 c"));
    PodcastStorageAuditReport missing = healthy;
    // The healthy count stays at 4 of 4, so it is the missing count alone that asks for attention
    // here.
    missing.missingReferencedDownloads = 1;
    EXPECT_TRUE(PodcastAuditTexts::needsAttention(missing));
    EXPECT_EQ(PodcastAuditTexts::failureText(QStringLiteral("Cancelled.")), QStringLiteral("Storage audit failed: Cancelled."));
}

TEST(PodcastFeedURLEntry, AcceptsOnlyWebAddressesWithAHost)
{
    struct Case {
        const char* text;
        const char* accepted; // null: refused
    };
    for (const Case& c : {Case{"  https://feeds.example/show.xml \n", "https://feeds.example/show.xml"},
             Case{"HTTPS://Feeds.example/a", "https://feeds.example/a"}, Case{"http://h.example", "http://h.example"},
             Case{"feeds.example/show.xml", nullptr}, Case{"ftp://feeds.example/a", nullptr},
             Case{"http:///path", nullptr}, Case{"", nullptr}, Case{"https://", nullptr}}) {
        const std::optional<QUrl> url = PodcastFeedURLEntry::acceptedURL(QString::fromUtf8(c.text));
        // value_or turns a wrongly refused address into an empty text, so the comparison fails
        // with a message instead of reading an empty optional.
        if (c.accepted)
            EXPECT_EQ(url.value_or(QUrl()).toString(), QString::fromUtf8(c.accepted)) << c.text;
        else
            EXPECT_FALSE(url) << c.text;
    }
}

} // namespace
} // namespace vesk
