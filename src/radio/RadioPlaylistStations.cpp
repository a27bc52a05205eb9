/*
 * Turns the entries that RadioPlaylistParser finds in a text or a file into stations through one
 * shared conversion, which passes the parser's error on unchanged.
 */
#include "RadioPlaylistStations.h"

#include <core/VeskUuid.h>
#include <playlistformats/RadioPlaylistParser.h>

namespace vesk::RadioPlaylistStations {

namespace {

VeskResult<QList<InternetRadioStation>> stations(const VeskResult<QList<RadioPlaylistEntry>>& entries)
{
    if (!entries)
        return entries.error();
    QList<InternetRadioStation> made;
    made.reserve(entries->size());
    for (const RadioPlaylistEntry& entry : *entries) {
        // An entry supplies only a name and an address, so the other details stay empty. Reading a
        // playlist twice gives its stations different ids.
        made.append(InternetRadioStation::make(makeUuid(), entry.name, entry.streamURL, std::nullopt, std::nullopt,
            QString(), {}, QString(), std::nullopt, std::nullopt, false, QDateTime::currentDateTimeUtc()));
    }
    return made;
}

} // namespace

QList<InternetRadioStation> parse(const QString& text, const QUrl& baseURL)
{
    // An error becomes an empty list here; callers that must tell the two apart need read().
    return read(text, baseURL).valueOr(QList<InternetRadioStation>());
}

VeskResult<QList<InternetRadioStation>> read(const QString& text, const QUrl& baseURL)
{
    return stations(RadioPlaylistParser::read(text, baseURL, isAcceptedRadioStreamURL));
}

VeskResult<QList<InternetRadioStation>> readFile(const QString& path)
{
    return stations(RadioPlaylistParser::readFile(path, isAcceptedRadioStreamURL));
}

} // namespace vesk::RadioPlaylistStations
