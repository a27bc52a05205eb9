/*
 * Checks the text and address rules behind the online cover search, without using the network. The
 * parts follow one path: text is folded and split into words, a candidate is made from a track and
 * its folders, a JSON answer is decoded, its results are compared with the candidate, and a result
 * gives a list of image addresses. The functions are called directly on values made in the tests,
 * which share no state. One test compares the folding with a Python script and so needs an
 * interpreter at /usr/bin/python3.
 */
#include "artwork/ArtworkImageURLs.h"
#include "artwork/ArtworkSearchCandidate.h"
#include "artwork/ArtworkSearchMatch.h"
#include "artwork/ArtworkSearchResponse.h"
#include "artwork/ArtworkSearchText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

using namespace vesk;

TEST(ArtworkSearchText, NormalizesTokensAndMeasuresLikeness)
{
    // Slash, dash, underscore, full stop and exclamation mark act as separators. A run of them
    // becomes one space, and those at the ends disappear.
    EXPECT_EQ(normalizedArtworkSearchText(QStringLiteral("AC/DC \u2013 Back_in.Black!")), QStringLiteral("ac dc back in black"));
    EXPECT_EQ(normalizedArtworkSearchText(QString()), QString());
    EXPECT_EQ(normalizedArtworkSearchText(QStringLiteral(" ?!_. ")), QString());
    EXPECT_TRUE(artworkSearchTokens(QStringLiteral("?!")).isEmpty());
    // The word del is dropped from the set, though it stays in the normalized text.
    EXPECT_EQ(artworkSearchTokens(QStringLiteral("Caf\u00e9_del.Mar")), (QSet<QString>{"cafe", "mar"}));

    struct Case {
        const char* a;
        const char* b;
        double similarity;
    };
    // A text contained in the other scores 0.88, even where the shared words would give 1.0, as
    // with love in love song. Otherwise the shared words are divided by the smaller set, so night
    // and harbor out of blue, night, harbor give 2/3. Containment works on the whole text, which
    // is why stop words such as the and of can still score. Empty text scores 0, even against
    // itself.
    const Case cases[] = {
        {"Caf\u00e9_del.Mar", "cafe del mar", 1.0},
        {"love", "love song", 0.88},
        {"...", "love", 0.0},
        {"", "", 0.0},
        // Shared words over the smaller set: {blue, night} of {blue, night, harbor}.
        {"Blue Night", "Night Harbor Blue x", 1.0},
        {"blue night harbor", "red night harbor sky", 2.0 / 3.0},
        {"the of", "the of and", 0.88},
        {"a b", "c d", 0.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(artworkTextSimilarity(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.similarity)
            << c.a << " / " << c.b;
    }
}

// The folding rules, written again with Python's own Unicode tables: full
// case folding, canonical decomposition without non-spacing marks, then
// letters, marks and numbers kept and every other run one space.
TEST(ArtworkSearchText, FoldsAsPythonsUnicodeTablesDo)
{
    // The samples include folds that change the length, such as sharp s to ss, combining marks
    // written apart, a script whose vowel signs are marks, and characters such as a superscript
    // two that count as numbers.
    const QStringList samples{QStringLiteral("\u00c6r\u00f8sk\u00f8bing"), QStringLiteral("Stra\u00dfe STRASSE"),
        QStringLiteral("\u0124\u00c9LLO w\u00f6rld"), QStringLiteral("\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac \u03a3\u039f\u03a6\u0399\u0391\u03a3"),
        QStringLiteral("\u0130stanbul"), QStringLiteral("\u01c5emal"), QStringLiteral("\u041f\u0451\u0442\u0440 \u0418\u043b\u044c\u0438\u0447"),
        QStringLiteral("\ufb01nal \ufb02ight"), QStringLiteral("\uff26\uff55\uff4c\uff4c\uff57\uff49\u0064\u0074\u0068"),
        QStringLiteral("\u65e5\u672c\u8a9e\u306e\u6b4c"), QStringLiteral("nai\u0308ve cafe\u0301"), QStringLiteral("x\u00b2 \u2460\u2461"),
        QStringLiteral("\u0928\u092e\u0938\u094d\u0924\u0947 \u0926\u0941\u0928\u093f\u092f\u093e"), QStringLiteral("Ti\u1ebfng Vi\u1ec7t"),
        QStringLiteral("emoji \U0001F3B5 -- song\u2014name"), QStringLiteral("tab\there\nnew_line.end")};
    // Accents are split off before the non-spacing marks are removed and the rest is composed
    // again, so an accented e ends as e however it was written. The gap flag lets a run of other
    // characters add one space, and strip() removes it at the ends.
    const QString script = QStringLiteral(R"(
import sys, unicodedata
def norm(s):
    s = unicodedata.normalize('NFD', s.casefold())
    s = unicodedata.normalize('NFC', ''.join(c for c in s if unicodedata.category(c) != 'Mn'))
    s = s.replace('_', ' ').replace('.', ' ').lower()
    out, gap = [], False
    for c in s:
        if unicodedata.category(c)[0] in 'LMN':
            out.append(c); gap = False
        elif not gap:
            out.append(' '); gap = True
    return ''.join(out).strip()
for line in sys.stdin.read().split('\x1e'):
    sys.stdout.write(norm(line) + '\x1e')
)");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script});
    ASSERT_TRUE(python.waitForStarted());
    // The samples contain a tab and a newline, so a control character that none of them uses
    // separates them.
    python.write(samples.join(QChar(0x1e)).toUtf8());
    // The script reads to the end of its input; with the channel open it would not finish.
    python.closeWriteChannel();
    ASSERT_TRUE(python.waitForFinished(30000));
    QStringList expected = QString::fromUtf8(python.readAllStandardOutput()).split(QChar(0x1e));
    // A separator follows each result, the last one too, so splitting leaves an empty piece at the
    // end.
    expected.removeLast();
    ASSERT_EQ(expected.size(), samples.size());
    for (qsizetype i = 0; i < samples.size(); ++i)
        EXPECT_EQ(normalizedArtworkSearchText(samples[i]), expected[i]) << samples[i].toStdString();
}

Track trackAt(const QString& path, const QString& title, const QString& term = {})
{
    Track track;
    track.id = path;
    track.url = QUrl::fromLocalFile(path);
    track.title = title;
    track.artworkSearchTerm = term;
    return track;
}

TEST(ArtworkSearchCandidate, TakesTermTitleAndFolderHints)
{
    // The folder holding the file gives the album hint and the one above it the artist hint.
    auto named = ArtworkSearchCandidate::make(
        trackAt(QStringLiteral("/m/Blue Harbor/Night Songs/01.flac"), QStringLiteral("Tide Line"), QStringLiteral("Tide Line Blue")));
    ASSERT_TRUE(named);
    EXPECT_EQ(named->queryTerm, QStringLiteral("tide line blue"));
    EXPECT_EQ(named->title, QStringLiteral("tide line"));
    EXPECT_EQ(named->albumHint, QStringLiteral("night songs"));
    EXPECT_EQ(named->artistHint, QStringLiteral("blue harbor"));
    EXPECT_EQ(named->titleTokens, (QSet<QString>{"tide", "line"}));

    // Numbers only, and a generic name: no hints. A one-character term
    // gives way to the title.
    auto plain = ArtworkSearchCandidate::make(trackAt(QStringLiteral("/m/Unknown/2019/01.flac"), QStringLiteral("Tide"), QStringLiteral("!x")));
    ASSERT_TRUE(plain);
    EXPECT_FALSE(plain->albumHint);
    EXPECT_FALSE(plain->artistHint);
    // The term !x folds to x, a single character, so the title takes its place.
    EXPECT_EQ(plain->queryTerm, QStringLiteral("tide"));

    auto longTerm = ArtworkSearchCandidate::make(trackAt(QStringLiteral("/m/a/b/01.flac"), QStringLiteral("Tide"), QString(200, QLatin1Char('w'))));
    ASSERT_TRUE(longTerm);
    EXPECT_EQ(longTerm->queryTerm, QString(96, QLatin1Char('w')));

    // Only stop words and single letters: nothing to search for.
    EXPECT_FALSE(ArtworkSearchCandidate::make(trackAt(QStringLiteral("/m/a/b/01.flac"), QStringLiteral("The A"), QStringLiteral("The A"))));
    EXPECT_FALSE(ArtworkSearchCandidate::make(trackAt(QStringLiteral("/m/a/b/01.flac"), QStringLiteral("x"), QStringLiteral("y"))));

    EXPECT_FALSE(artworkFolderHint(QStringLiteral("Various Artists")));
    EXPECT_FALSE(artworkFolderHint(QStringLiteral("ab")));
    // Digits of other scripts count as digits, here two Arabic-Indic ones, so nothing but numbers
    // remains. A year beside words, as in the next case, is kept.
    EXPECT_FALSE(artworkFolderHint(QStringLiteral("2019 \u0663\u0664")));
    EXPECT_EQ(artworkFolderHint(QStringLiteral("1999 Live_Set")), QStringLiteral("1999 live set"));
}

TEST(ArtworkSearchMatch, FollowsTheTitleAndHintThresholds)
{
    ArtworkSearchCandidate withArtist;
    withArtist.title = QStringLiteral("blue night harbor");
    withArtist.titleTokens = {"blue", "night", "harbor"};
    withArtist.artistHint = QStringLiteral("the tides");
    ArtworkSearchCandidate singleWord = withArtist;
    singleWord.title = QStringLiteral("harbor");
    singleWord.titleTokens = {"harbor"};
    ArtworkSearchCandidate noHint;
    noHint.title = QStringLiteral("blue night harbor lights");
    noHint.titleTokens = {"blue", "night", "harbor", "lights"};
    ArtworkSearchCandidate albumHint = noHint;
    albumHint.albumHint = QStringLiteral("sea songs");

    struct Case {
        const char* name;
        const ArtworkSearchCandidate* candidate;
        std::optional<QString> trackName;
        std::optional<QString> artistName;
        std::optional<QString> collectionName;
        bool matches;
    };
    // Likeness and the number of shared words both count. Harbor scores 0.88 against blue night
    // harbor but shares one word, too few when the artist differs; for the one-word title harbor,
    // one is enough. Blue Sky shares one of its two words with the longer title, 0.5, and passes
    // only with an agreeing album. Harbor Lights Red Sky Morning shares one word of the title's
    // three, about 0.33, and fails even though the artist agrees.
    const Case cases[] = {
        {"no track name", &noHint, std::nullopt, QStringLiteral("The Tides"), std::nullopt, false},
        {"only stop words shared", &withArtist, QStringLiteral("The Of"), QStringLiteral("The Tides"), std::nullopt, false},
        {"artist agrees", &withArtist, QStringLiteral("Blue Night"), QStringLiteral("Tides"), std::nullopt, true},
        {"other artist, two words shared, close title", &withArtist, QStringLiteral("Blue Night Harbor (Remastered)"), QStringLiteral("Other"), std::nullopt, true},
        {"other artist, one word shared", &withArtist, QStringLiteral("Harbor"), QStringLiteral("Other"), std::nullopt, false},
        {"other artist, single-word title", &singleWord, QStringLiteral("Harbor Lights"), QStringLiteral("Other"), std::nullopt, true},
        {"title too far", &withArtist, QStringLiteral("Harbor Lights Red Sky Morning"), QStringLiteral("The Tides"), std::nullopt, false},
        {"no hint, 0.5 and two shared words", &noHint, QStringLiteral("Blue Night Red Sky"), std::nullopt, std::nullopt, true},
        {"no hint, 0.5 and one shared word", &noHint, QStringLiteral("Blue Sky"), std::nullopt, std::nullopt, false},
        {"album hint agrees", &albumHint, QStringLiteral("Blue Sky"), std::nullopt, QStringLiteral("Sea Songs Vol 2"), true},
        {"album hint differs", &albumHint, QStringLiteral("Blue Sky"), std::nullopt, QStringLiteral("Land"), false},
    };
    for (const Case& c : cases) {
        ArtworkSearchResult result;
        result.trackName = c.trackName;
        result.artistName = c.artistName;
        result.collectionName = c.collectionName;
        EXPECT_EQ(artworkResultMatches(*c.candidate, result), c.matches) << c.name;
    }
}

QByteArray answer(const QJsonArray& results)
{
    return QJsonDocument(QJsonObject{{"resultCount", results.size()}, {"results", results}}).toJson();
}

TEST(ArtworkSearchResponse, DecodesWithinItsBounds)
{
    const QString longURL = QStringLiteral("https://a.example/") + QString(8200, QLatin1Char('x'));
    const auto decoded = ArtworkSearchResponse::decode(answer({
        QJsonObject{{"trackName", QString(5000, QLatin1Char('t'))}, {"artistName", QJsonValue::Null}, {"extra", 3},
            {"artworkUrl100", "ftp://a.example/100x100bb.jpg"}, {"artworkUrl60", "http://x.mzstatic.com/a/60x60bb.jpg"}},
        QJsonObject{{"artworkUrl100", longURL}, {"artworkUrl60", "http://images.example/a/60x60bb.jpg"}},
    }));
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->size(), 2);
    // An overlong name is cut from 5,000 characters to 4,096 and not refused. A null name, an
    // unknown key, an ftp address and an overlong address are passed over without losing the
    // result.
    EXPECT_EQ(decoded->at(0).trackName->size(), 4096);
    EXPECT_FALSE(decoded->at(0).artistName);
    EXPECT_FALSE(decoded->at(0).artworkUrl100);
    // An http address on an mzstatic.com host is turned into https, while images.example keeps its
    // http.
    EXPECT_EQ(decoded->at(0).artworkUrl60, QUrl(QStringLiteral("https://x.mzstatic.com/a/60x60bb.jpg")));
    EXPECT_FALSE(decoded->at(1).artworkUrl100);
    EXPECT_EQ(decoded->at(1).artworkUrl60, QUrl(QStringLiteral("http://images.example/a/60x60bb.jpg")));

    QJsonArray many;
    for (int i = 0; i < 32; ++i)
        many.append(QJsonObject{{"trackName", "t"}});
    EXPECT_TRUE(ArtworkSearchResponse::decode(answer(many)));
    many.append(QJsonObject{{"trackName", "t"}});
    // Unlike the fields passed over above, a wrong type, an address that cannot be parsed or an
    // empty one fails the whole answer. So do a 33rd result, a result that is not an object, and a
    // root without a results array.
    const QByteArray refused[] = {
        answer(many),
        answer({QJsonObject{{"trackName", 7}}}),
        answer({QJsonObject{{"artworkUrl100", "http://a b"}}}),
        answer({QJsonObject{{"artworkUrl60", ""}}}),
        answer({QJsonValue(3)}),
        QByteArray(R"({"resultCount": 0})"),
        QByteArray(R"({"results": {}})"),
        QByteArray(R"([])"),
        QByteArray(R"({"results": [)"),
    };
    for (const QByteArray& body : refused)
        EXPECT_FALSE(ArtworkSearchResponse::decode(body)) << body.left(80).toStdString();
}

TEST(ArtworkImageURLs, PreferTheLargeFormAndTryEachAddressOnce)
{
    ArtworkSearchResult result;
    result.artworkUrl100 = QUrl(QStringLiteral("https://is1.mzstatic.com/a/b/100x100bb.jpg"));
    result.artworkUrl60 = QUrl(QStringLiteral("https://is1.mzstatic.com/a/b/60x60bb.jpg"));
    // Two addresses give three tries: the 600x600 form first, then the addresses as given, larger
    // size first.
    EXPECT_EQ(artworkURLs(result), (QList<QUrl>{QUrl("https://is1.mzstatic.com/a/b/600x600bb.jpg"),
                                       QUrl("https://is1.mzstatic.com/a/b/100x100bb.jpg"),
                                       QUrl("https://is1.mzstatic.com/a/b/60x60bb.jpg")}));
    result.artworkUrl100 = QUrl(QStringLiteral("https://h.example/100x100-999.png"));
    result.artworkUrl60 = QUrl(QStringLiteral("https://H.EXAMPLE/60x60-50.png"));
    // What follows the size in the name is kept: 100x100-999 becomes 600x600-999.
    EXPECT_EQ(artworkURLs(result), (QList<QUrl>{QUrl("https://h.example/600x600-999.png"),
                                       QUrl("https://h.example/100x100-999.png"), QUrl("https://H.EXAMPLE/60x60-50.png")}));

    EXPECT_EQ(validatedArtworkURL(QUrl("http://apple.com/x")), QUrl("https://apple.com/x"));
    EXPECT_EQ(validatedArtworkURL(QUrl("http://itunes.apple.com/x")), QUrl("https://itunes.apple.com/x"));
    // The host ends in apple.com but is no subdomain of it, so a plain comparison of endings would
    // wrongly switch it to https.
    EXPECT_EQ(validatedArtworkURL(QUrl("http://notapple.com/x")), QUrl("http://notapple.com/x"));
    EXPECT_EQ(validatedArtworkURL(QUrl("https://anything.example/x")), QUrl("https://anything.example/x"));
    EXPECT_FALSE(validatedArtworkURL(QUrl("file:///etc/passwd")));
    EXPECT_FALSE(validatedArtworkURL(QUrl("http:///nohost")));
    // The name has the size pattern, so it is the scheme that rules it out.
    EXPECT_FALSE(upgradedArtworkURL(QUrl("ftp://h.example/100x100bb.jpg")));
}

} // namespace
