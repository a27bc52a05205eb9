#pragma once

#include "RadioDirectoryResult.h"

#include <core/VeskResult.h>

#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QUrl>

namespace vesk {

class VeskBoundedNetworkSession;

// Searches the public station directory for a text as a station name, as a
// country and as a tag at once, and merges the answers into one list
// without repeated streams, most voted first. Blocks; run it on a
// background task, whose cancellation ends all three requests. Holds no
// state beyond the directory's address.
class RadioDirectoryService {
public:
    static constexpr qsizetype kMaximumQueryBytes = 256;
    static constexpr qsizetype kMaximumResults = 250;
    static constexpr qint64 kMaximumBytes = 8'388'608;
    static constexpr qsizetype kMaximumIdCharacters = 8192;
    static constexpr double kRequestTimeoutSeconds = 20;
    static constexpr double kResourceTimeoutSeconds = 30;
    static inline const QString kDefaultBaseURL = QStringLiteral("https://all.api.radio-browser.info");

    enum class Failure {
        serverStatus,     // "The radio directory returned HTTP 503."
        invalidQuery,     // "Enter a station, country or genre to search."
        invalidResponse,  // "The radio directory returned an invalid response."
        responseTooLarge, // "The radio directory response exceeded the safety limit."
        tooManyStations,  // "The radio directory returned more than 250 stations."
    };
    static VeskError error(Failure failure, int statusCode = 0);
    static bool is(const VeskError& error, Failure failure);

    explicit RadioDirectoryService(QUrl baseURL = QUrl(kDefaultBaseURL));

    // At most `limit` (clamped to 1 to 250) results, best first.
    VeskResult<QList<RadioDirectoryResult>> search(const QString& query, qsizetype limit) const;

    // One answer entry as a result, or nothing when it is unusable or its
    // stream is already in `seenKeys` (to which it is then added).
    static std::optional<RadioDirectoryResult> makeResult(const QJsonObject& entry, QSet<QString>& seenKeys);

private:
    VeskResult<QList<RadioDirectoryResult>> searchField(
        VeskBoundedNetworkSession& session, const QString& field, const QString& value, qsizetype limit) const;

    QUrl m_baseURL;
};

} // namespace vesk
