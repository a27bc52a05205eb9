/*
 * Turns the text typed for a new station into the step Add takes and, once a stream address is
 * known, into the station itself.
 */
#include "ui/radio/AddRadioStationForm.h"

#include <QFileInfo>
#include <QUuid>

namespace vesk {

namespace {

bool isWebScheme(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

} // namespace

AddRadioStationForm::Step AddRadioStationForm::addStep() const
{
    const QUrl url(streamURLText.trimmed(), QUrl::StrictMode);
    if (!url.isValid() || !isWebScheme(url) || url.host().isEmpty())
        return {};
    // The path leaves out the query, so "/live.M3U?id=1" gives "m3u" and is resolved.
    const QString extension = QFileInfo(url.path()).suffix().toLower();
    if (extension == QLatin1String("m3u") || extension == QLatin1String("pls"))
        return {Step::Kind::resolve, url, QString()};
    return {Step::Kind::direct, url, InternetRadioStation::fallbackName(url)};
}

InternetRadioStation AddRadioStationForm::station(
    const QUrl& streamURL, const QString& fallbackName, const QDateTime& now) const
{
    // An unusable website is dropped without refusing the station.
    const std::optional<QUrl> homepage = webURL(QUrl(homepageURLText.trimmed(), QUrl::StrictMode));
    const QString trimmedName = name.trimmed();
    // Empty tags are skipped, so "rock,,jazz" gives two; "rock, jazz" passes the second on with
    // its space.
    return InternetRadioStation::make(QUuid::createUuid(), trimmedName.isEmpty() ? fallbackName : trimmedName,
        streamURL, homepage, std::nullopt, country, tags.split(QLatin1Char(','), Qt::SkipEmptyParts), QString(),
        std::nullopt, std::nullopt, false, now);
}

std::optional<QUrl> AddRadioStationForm::webURL(const QUrl& url)
{
    if (!url.isValid() || !isWebScheme(url))
        return std::nullopt;
    return url;
}

} // namespace vesk
