/*
 * Searches the directory by sending one text as three field queries and folding the answers into a
 * single ranked list. search() checks the text, starts a searchField() task for each field and
 * waits for them in a fixed order. Each task downloads one JSON array, checks its entries and
 * hands the usable ones to makeResult(), which drops repeats within that answer. Repeats across
 * answers are settled in search() by the stream's key, before the sort and the final cut. The
 * tasks share one network session and one stop source, both of which live in search().
 */
#include "RadioDirectoryService.h"

#include "RadioAnswerDownload.h"
#include "RadioServiceError.h"

#include <core/VeskBoundedNetworkSession.h>
#include <core/VeskTaskContext.h>
#include <core/VeskText.h>
#include <core/VeskURLHelpers.h>
#include <core/VeskUuid.h>
#include <core/icu/IcuCollation.h>

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <stop_token>

namespace vesk {

namespace {

const QString kService = QStringLiteral("radio-directory");

// Every key of an answer entry is optional, but one of the wrong type makes
// the whole answer unusable.
bool hasExpectedTypes(const QJsonObject& entry)
{
    // Text keys may be missing or null, but a number or an object here fails the check.
    static const char* const textKeys[] = { "stationuuid", "name", "url_resolved", "homepage", "favicon", "country",
        "tags", "codec" };
    static const char* const integerKeys[] = { "bitrate", "votes", "clickcount", "lastcheckok" };
    for (const char* key : textKeys) {
        const QJsonValue value = entry.value(QLatin1String(key));
        if (!value.isUndefined() && !value.isNull() && !value.isString())
            return false;
    }
    for (const char* key : integerKeys) {
        const QJsonValue value = entry.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull())
            continue;
        // JSON has only one number type, so whole numbers are told by truncation: 128.0 passes and
        // 128.5 fails.
        if (!value.isDouble() || value.toDouble() != std::trunc(value.toDouble()))
            return false;
    }
    return true;
}

// Gives nothing for a missing, null or non-numeric key. A whole number outside the qint64 range
// comes back as 0, because toInteger() then falls back to its default.
std::optional<qint64> integer(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isDouble())
        return std::nullopt;
    return value.toInteger();
}

std::optional<QString> text(const QJsonObject& entry, const char* key)
{
    const QJsonValue value = entry.value(QLatin1String(key));
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// Checks only validity and scheme, after lowering its case. makeResult() additionally requires a
// host for the stream, but not for the home page or icon.
std::optional<QUrl> webURL(const std::optional<QString>& textValue)
{
    if (!textValue)
        return std::nullopt;
    const QUrl url(*textValue, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return std::nullopt;
    return url;
}

// A full tie counts as not better, so the result kept first stays.
bool isBetter(const RadioDirectoryResult& candidate, const RadioDirectoryResult& kept)
{
    if (candidate.votes != kept.votes)
        return candidate.votes > kept.votes;
    return candidate.clickCount > kept.clickCount;
}

} // namespace

VeskError RadioDirectoryService::error(Failure failure, int statusCode)
{
    QString message;
    switch (failure) {
    case Failure::serverStatus:
        message = QStringLiteral("The radio directory returned HTTP %1.").arg(statusCode);
        break;
    case Failure::invalidQuery:
        message = QStringLiteral("Enter a station, country or genre to search.");
        break;
    case Failure::invalidResponse:
        message = QStringLiteral("The radio directory returned an invalid response.");
        break;
    case Failure::responseTooLarge:
        message = QStringLiteral("The radio directory response exceeded the safety limit.");
        break;
    case Failure::tooManyStations:
        message = QStringLiteral("The radio directory returned more than 250 stations.");
        break;
    }
    // The enumerator's position becomes the error code that is() compares, so both must go on
    // using the same service name and cast.
    return RadioServiceError::make(kService, static_cast<int>(failure), message);
}

bool RadioDirectoryService::is(const VeskError& error, Failure failure)
{
    return RadioServiceError::is(error, kService, static_cast<int>(failure));
}

RadioDirectoryService::RadioDirectoryService(QUrl baseURL) : m_baseURL(std::move(baseURL)) { }

std::optional<RadioDirectoryResult> RadioDirectoryService::makeResult(const QJsonObject& entry, QSet<QString>& seenKeys)
{
    // Only a check result that is present and zero drops the entry; a missing one compares unequal
    // to 0 and passes.
    if (integer(entry, "lastcheckok") == 0)
        return std::nullopt;
    const auto streamText = text(entry, "url_resolved");
    // The length is measured in UTF-8 bytes and before parsing, so an overlong address costs no
    // URL work.
    if (!streamText || VeskText::utf8ByteCount(*streamText) > 8192)
        return std::nullopt;
    const auto stream = webURL(streamText);
    if (!stream || stream->host().isEmpty())
        return std::nullopt;
    const QString key = normalizedURLKey(QString::fromUtf8(stream->toEncoded()));
    if (seenKeys.contains(key))
        return std::nullopt;
    // The key is recorded only once the stream has passed its checks, so a dropped entry can't
    // block a later usable one with the same address.
    seenKeys.insert(key);

    // Empty parts are skipped before the cut, so "rock,,pop" gives two tags and blanks use up none
    // of the allowance.
    QStringList tags = text(entry, "tags").value_or(QString()).split(QLatin1Char(','), Qt::SkipEmptyParts);
    if (tags.size() > InternetRadioStation::kMaximumTags)
        tags.resize(InternetRadioStation::kMaximumTags);
    RadioDirectoryResult result;
    // A bad home page or icon address only leaves that field empty; the station is kept. The new
    // uuid differs on each call, so the same stream in two answers can be matched by its key but
    // not by its station id.
    result.station = InternetRadioStation::make(makeUuid(), text(entry, "name").value_or(QStringLiteral("Internet Radio")),
        *stream, webURL(text(entry, "homepage")), webURL(text(entry, "favicon")),
        text(entry, "country").value_or(QString()), tags, text(entry, "codec").value_or(QString()),
        integer(entry, "bitrate"), std::nullopt, false, QDateTime::currentDateTimeUtc());
    const QString stationId = text(entry, "stationuuid").value_or(QString());
    result.id = VeskText::prefixGraphemes(stationId.isEmpty() ? key : stationId, kMaximumIdCharacters);
    // Negative counts are raised to 0, so they rank the same as missing ones.
    result.votes = std::max<qint64>(0, integer(entry, "votes").value_or(0));
    result.clickCount = std::max<qint64>(0, integer(entry, "clickcount").value_or(0));
    return result;
}

VeskResult<QList<RadioDirectoryResult>> RadioDirectoryService::searchField(
    VeskBoundedNetworkSession& session, const QString& field, const QString& value, qsizetype limit) const
{
    // Every value is percent-encoded, so the search text can never add or
    // change a query item.
    const QByteArray query = field.toUtf8() + '=' + QUrl::toPercentEncoding(value) + "&limit="
        + QByteArray::number(limit) + "&hidebroken=true&order=votes&reverse=true";
    // The path is appended to the base address's own, so a base ending in "/api" asks for
    // "/api/json/stations/search".
    QUrl url = m_baseURL;
    url.setPath(url.path() + QStringLiteral("/json/stations/search"));
    // Strict mode makes the URL invalid if the query is malformed, which the next check reports
    // instead of sending a repaired query.
    url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
    if (!url.isValid())
        return error(Failure::invalidQuery);

    const auto body = RadioAnswerDownload::fetch(session,
        RadioAnswerDownload::makeRequest(url, QByteArrayLiteral("application/json")), kMaximumBytes,
        [](int status) { return error(Failure::serverStatus, status); }, error(Failure::responseTooLarge));
    if (!body)
        return body.error();

    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return error(Failure::invalidResponse);
    const QJsonArray entries = document.array();
    // The request already names a limit, but the server may not keep to it. A longer answer is
    // refused whole, not shortened.
    if (entries.size() > kMaximumResults)
        return error(Failure::tooManyStations);
    QList<RadioDirectoryResult> results;
    // This set covers one answer only. The three tasks run in parallel and share no set, so no
    // lock is needed here.
    QSet<QString> seenKeys;
    for (const QJsonValue& value : entries) {
        if (!value.isObject() || !hasExpectedTypes(value.toObject()))
            return error(Failure::invalidResponse);
        // An entry that makes no result is skipped, unlike one with a wrong type, which ends the
        // whole answer.
        if (auto result = makeResult(value.toObject(), seenKeys))
            results.append(std::move(*result));
    }
    return results;
}

VeskResult<QList<RadioDirectoryResult>> RadioDirectoryService::search(const QString& query, qsizetype limit) const
{
    const QString trimmed = VeskText::trimmed(query);
    // The limit applies to the trimmed text in UTF-8 bytes, so non-Latin queries reach it with
    // fewer characters.
    if (trimmed.isEmpty() || VeskText::utf8ByteCount(trimmed) > kMaximumQueryBytes)
        return error(Failure::invalidQuery);
    // A limit of 0 becomes 1 and one of 1000 becomes 250.
    limit = std::clamp<qsizetype>(limit, 1, kMaximumResults);

    // The session must be declared before the futures: the tasks use it by reference, and futures
    // from std::async wait for their task when destroyed, so it outlives them on every way out.
    VeskBoundedNetworkSession session(
        VeskBoundedNetworkSession::makeConfiguration(kRequestTimeoutSeconds, kResourceTimeoutSeconds));
    // The three requests run at once; cancelling the search, or the first
    // failure in the order below, stops the others.
    std::stop_source childStop;
    // The caller's token is read here, on the calling thread. If a stop was already requested, the
    // callback runs at once and the tasks start out cancelled.
    std::stop_callback forwardCancellation(VeskTaskContext::currentStopToken(), [&] { childStop.request_stop(); });
    const std::array<QString, 3> fields { QStringLiteral("name"), QStringLiteral("country"), QStringLiteral("tag") };
    std::array<std::future<VeskResult<QList<RadioDirectoryResult>>>, 3> answers;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The field is copied because the loop's state moves on; everything else is captured by
        // reference and outlives the tasks. Each task enters a scope with the child token, so a
        // stop of this search reaches the code it calls.
        answers[i] = std::async(std::launch::async, [&, field = fields[i]] {
            VeskTaskContext::Scope scope(childStop.get_token());
            return searchField(session, field, trimmed, limit);
        });
    }
    QList<RadioDirectoryResult> merged;
    QHash<QString, qsizetype> indexByKey;
    // Answers are taken in field order, not in order of arrival, so which of two equal results is
    // kept does not depend on timing. A failed tag request is therefore noticed only after name
    // and country are done.
    for (auto& answer : answers) {
        auto results = answer.get();
        if (!results) {
            childStop.request_stop();
            for (auto& other : answers) {
                // get() leaves a future invalid, and waiting on an invalid one is undefined, so
                // those already taken are skipped.
                if (other.valid())
                    other.wait();
            }
            return results.error();
        }
        for (RadioDirectoryResult& result : *results) {
            const QString key = result.station.urlKey();
            const auto known = indexByKey.constFind(key);
            if (known == indexByKey.constEnd()) {
                indexByKey.insert(key, merged.size());
                merged.append(std::move(result));
            } else if (isBetter(result, merged[*known])) {
                // The better result replaces the other at the same index, so indexByKey stays
                // right. With 40 votes each, 9 clicks under tag beat 5 under name. The indices
                // hold only until the sort below.
                merged[*known] = std::move(result);
            }
        }
    }
    // Sorts by votes, then clicks, then name in ICU order. std::sort is not stable, so results
    // equal in all three have no fixed order.
    std::sort(merged.begin(), merged.end(), [](const RadioDirectoryResult& a, const RadioDirectoryResult& b) {
        if (a.votes != b.votes)
            return a.votes > b.votes;
        if (a.clickCount != b.clickCount)
            return a.clickCount > b.clickCount;
        return IcuCollation::compare(a.station.name, b.station.name) < 0;
    });
    // Three answers can hold up to three times the limit, so the cut comes after sorting to keep
    // the best ones.
    if (merged.size() > limit)
        merged.resize(limit);
    return merged;
}

} // namespace vesk
