/*
 * Tests decoding of lists and dictionaries under an entry limit, where a collection is accepted
 * whole or refused with an error. JSON arrays and objects go through decodeText, while
 * CountingContainer plays a sequential reader whose announced length can be absent or wrong and
 * records how far decoding went. The cases pin down the exact messages and paths, the edges at
 * zero and at the limit, and the effect of a stopped task.
 */
#include "core/VeskBoundedDecoding.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <stop_token>

using namespace vesk;
namespace D = vesk::VeskBoundedDecoding;

namespace {

// Passes the path it is given into the error, so the tests can see which path the decoder built
// for the failing element.
VeskResult<QString> decodeText(const QJsonValue& value, const QString& path)
{
    if (!value.isString())
        return VeskError::decoding(QStringLiteral("Expected text."), path);
    return value.toString();
}

QJsonArray texts(int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QString::number(i));
    return array;
}

// A list reader that may or may not know its length in advance and may lie
// about it; counts how many elements were decoded.
struct CountingContainer {
    // No value means the length is unknown; the end is found through actual, whatever is reported
    // here.
    std::optional<qint64> reported;
    qint64 actual = 0;
    // Serves both as the read position and as the tally the tests inspect: decodeNext returns the
    // old value and then advances it, so the elements are 0, 1, 2 and so on.
    qint64 decoded = 0;

    std::optional<qint64> count() const { return reported; }
    bool isAtEnd() const { return decoded >= actual; }
    QString codingPath() const { return QStringLiteral("tracks"); }
    VeskResult<int> decodeNext() { return static_cast<int>(decoded++); }
};

} // namespace

TEST(VeskBoundedDecoding, acceptsAListWholeOrNotAtAll)
{
    struct Case {
        int elements;
        qint64 limit;
        const char* expectedError; // null: decodes
    };
    // The limit is inclusive: 3 of 3 passes and 4 of 3 fails. Zero is a valid limit that admits
    // just the empty list, while a negative limit is an error even when there is nothing to
    // decode.
    const Case cases[] = {
        {3, 3, nullptr},
        {0, 0, nullptr},
        {0, 5, nullptr},
        {4, 3, "Persisted collection exceeds its safety limit of 3 entries."},
        {1, 0, "Persisted collection exceeds its safety limit of 0 entries."},
        {0, -1, "Negative collection bound."},
        {3, -1, "Negative collection bound."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.elements) + " of " + std::to_string(c.limit));
        auto result = D::decodeArray<QString>(texts(c.elements), c.limit, decodeText, QStringLiteral("trackIDs"));
        if (!c.expectedError) {
            ASSERT_TRUE(result.ok());
            EXPECT_EQ(result->size(), c.elements);
            // last() requires a non-empty list, so the empty cases check the size alone.
            if (c.elements > 0) {
                EXPECT_EQ(result->last(), QString::number(c.elements - 1));
            }
            continue;
        }
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().domain, VeskError::Domain::Decoding);
        EXPECT_EQ(result.error().message, QString::fromUtf8(c.expectedError));
        EXPECT_EQ(result.error().path, QStringLiteral("trackIDs"));
    }
}

TEST(VeskBoundedDecoding, neverDecodesBeyondTheLimitWhateverTheReportedCount)
{
    // The count is written in plain decimal, without grouping.
    CountingContainer forged{1'000'000'000'000, 1'000'000'000'000};
    // A reported count above the limit is refused before the first element, which is why decoded
    // stays 0. The path in the error comes from the container's own codingPath.
    auto refused = D::decodeArray<int>(forged, 250'000);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("Persisted collection exceeds its safety limit of 250000 entries."));
    EXPECT_EQ(refused.error().path, QStringLiteral("tracks"));
    EXPECT_EQ(forged.decoded, 0);

    // With no count to judge, decoding runs up to the limit and stops there: 32 elements are
    // taken, and the 33rd is never decoded.
    CountingContainer unreported{std::nullopt, 1'000};
    ASSERT_FALSE(D::decodeArray<int>(unreported, 32).ok());
    EXPECT_EQ(unreported.decoded, 32);

    // A reported 5 is within the limit, but the container goes on to 1,000. The limit must
    // therefore be enforced while reading and not just against the announced count.
    CountingContainer understated{5, 1'000};
    ASSERT_FALSE(D::decodeArray<int>(understated, 32).ok());
    EXPECT_EQ(understated.decoded, 32);

    // Reaching the limit is no error in itself: after 32 elements the container is at its end, so
    // the list is complete and accepted.
    CountingContainer exact{std::nullopt, 32};
    auto accepted = D::decodeArray<int>(exact, 32);
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->size(), 32);
}

TEST(VeskBoundedDecoding, anElementErrorFailsTheWholeListWithThatError)
{
    // The two texts have indices 0 and 1, so the number 7 sits at index 2 and the error path
    // becomes "tags[2]". The two good elements are not returned.
    QJsonArray array = texts(2);
    array.append(7);
    auto result = D::decodeArray<QString>(array, 10, decodeText, QStringLiteral("tags"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().message, QStringLiteral("Expected text."));
    EXPECT_EQ(result.error().path, QStringLiteral("tags[2]"));
}

TEST(VeskBoundedDecoding, boundsDictionariesAndObservesCancellation)
{
    QJsonObject object;
    for (int i = 0; i < 3; ++i)
        object.insert(QStringLiteral("/music/%1.flac").arg(i), QStringLiteral("title %1").arg(i));

    auto accepted = D::decodeDictionary<QString>(object, 3, decodeText);
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted->value(QStringLiteral("/music/1.flac")), QStringLiteral("title 1"));

    auto refused = D::decodeDictionary<QString>(object, 2, decodeText);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message, QStringLiteral("Persisted dictionary exceeds its safety limit of 2 entries."));

    auto negative = D::decodeDictionary<QString>(QJsonObject{}, -1, decodeText);
    ASSERT_FALSE(negative.ok());
    EXPECT_EQ(negative.error().message, QStringLiteral("Negative collection bound."));

    // The count checks can be called on their own, without a collection: 25,000 of 25,000 passes
    // and one more is refused.
    EXPECT_TRUE(D::checkDictionaryCount(25'000, 25'000, {}).ok());
    EXPECT_EQ(D::checkDictionaryCount(25'001, 25'000, {}).error().message,
        QStringLiteral("Persisted dictionary exceeds its safety limit of 25000 entries."));
    EXPECT_EQ(D::checkArrayCount(0, -3, {}).error().message, QStringLiteral("Negative collection bound."));

    std::stop_source stop;
    stop.request_stop();
    // The stopped token stays in force until the end of the test, so this check comes last. The
    // same object and limit decoded successfully above, which leaves cancellation as the only
    // cause of the failure.
    VeskTaskContext::Scope scope(stop.get_token());
    auto cancelled = D::decodeDictionary<QString>(object, 3, decodeText);
    ASSERT_FALSE(cancelled.ok());
    EXPECT_TRUE(cancelled.error().isCancelled());
}

TEST(VeskBoundedDecoding, stringCodingKey)
{
    const StringCodingKey number = StringCodingKey::fromInt(7);
    EXPECT_EQ(number.stringValue, QStringLiteral("7"));
    EXPECT_EQ(number.intValue, 7);
    // A key made from text has no integer value even when the text is a number; only fromInt sets
    // both.
    const StringCodingKey text = StringCodingKey::fromString(QStringLiteral("7"));
    EXPECT_EQ(text.stringValue, QStringLiteral("7"));
    EXPECT_FALSE(text.intValue.has_value());
}
