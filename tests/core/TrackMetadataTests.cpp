/*
 * Checks how a track's metadata record is written to JSON and read back. One sample record is the
 * base throughout: it is encoded and decoded unchanged, then with its date in another offset, then
 * with one key removed or mistyped at a time. Decoding returns a result that holds either the
 * record or an error, so each test looks at ok() before it touches the value.
 */
#include "core/TrackMetadata.h"
#include "support/QtTestPrinters.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace vesk;

namespace {

// The non-ASCII texts, one of them outside the basic plane, and the 89 milliseconds show whether
// encoding loses characters or fractions of a second.
TrackMetadata sample()
{
    return TrackMetadata{
        QStringLiteral("/m/01 Caf\u00E9.flac"), QStringLiteral("Caf\u00E9 \U0001F600"), QStringLiteral("/m"),
        QStringLiteral("Caf\u00E9"),
        QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89), Qt::UTC),
    };
}

} // namespace

TEST(TrackMetadata, roundTripsThroughJsonByFieldName)
{
    // Going through bytes, not just the object, also covers the escaping and UTF-8 encoding of the
    // texts.
    const QByteArray json = QJsonDocument(sample().toJson()).toJson(QJsonDocument::Compact);
    const QJsonObject object = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(object.value(QStringLiteral("path")).toString(), sample().path);
    EXPECT_EQ(object.value(QStringLiteral("artworkSearchTerm")).toString(), sample().artworkSearchTerm);
    // The milliseconds are padded to three digits, so 89 is written as .089, and Z marks UTC.
    EXPECT_EQ(object.value(QStringLiteral("lastUsed")).toString(), QStringLiteral("2026-03-04T05:06:07.089Z"));

    const VeskResult<TrackMetadata> decoded = TrackMetadata::fromJson(object);
    ASSERT_TRUE(decoded.ok()) << decoded.error().message.toStdString();
    EXPECT_EQ(*decoded, sample());
}

TEST(TrackMetadata, datesInOtherOffsetsAreReadAsUTC)
{
    QJsonObject object = sample().toJson();
    // 07:06:07 at two hours ahead of UTC is 05:06:07 UTC, the sample's own instant.
    object[QStringLiteral("lastUsed")] = QStringLiteral("2026-03-04T07:06:07.089+02:00");
    const VeskResult<TrackMetadata> decoded = TrackMetadata::fromJson(object);
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(decoded->lastUsed, sample().lastUsed);
    EXPECT_EQ(decoded->toJson().value(QStringLiteral("lastUsed")).toString(), QStringLiteral("2026-03-04T05:06:07.089Z"));
}

TEST(TrackMetadata, rejectsMissingAndWronglyTypedKeys)
{
    const QString keys[] = {QStringLiteral("path"), QStringLiteral("title"), QStringLiteral("subtitle"),
        QStringLiteral("artworkSearchTerm"), QStringLiteral("lastUsed")};
    // None of these is a string, and null counts as a wrong type too, not as an absent or empty
    // value.
    const QJsonValue wrongValues[] = {QJsonValue(42), QJsonValue(QJsonValue::Null), QJsonValue(true),
        QJsonValue(QJsonArray{QStringLiteral("x")})};
    for (const QString& key : keys) {
        QJsonObject missing = sample().toJson();
        missing.remove(key);
        const VeskResult<TrackMetadata> withoutKey = TrackMetadata::fromJson(missing);
        ASSERT_FALSE(withoutKey.ok()) << key.toStdString();
        EXPECT_EQ(withoutKey.error().domain, VeskError::Domain::Decoding);
        // The message has to name the key, so that a bad record can be traced to its field.
        EXPECT_TRUE(withoutKey.error().message.contains(key));

        for (const QJsonValue& wrong : wrongValues) {
            QJsonObject mistyped = sample().toJson();
            mistyped[key] = wrong;
            const VeskResult<TrackMetadata> withWrongType = TrackMetadata::fromJson(mistyped);
            ASSERT_FALSE(withWrongType.ok()) << key.toStdString();
            EXPECT_EQ(withWrongType.error().domain, VeskError::Domain::Decoding);
            EXPECT_TRUE(withWrongType.error().message.contains(key));
        }
    }

    // The type is right here, but the text can't be read as a date.
    QJsonObject notADate = sample().toJson();
    notADate[QStringLiteral("lastUsed")] = QStringLiteral("yesterday");
    EXPECT_FALSE(TrackMetadata::fromJson(notADate).ok());
}
