#pragma once

#include "InternetRadioStation.h"

#include <core/VeskResult.h>

#include <QList>
#include <QString>
#include <QUrl>

namespace vesk {

// The stations of a radio playlist, read by RadioPlaylistParser: every
// absolute http or https entry that passes `isAcceptedRadioStreamURL`
// becomes a new station named by the playlist, else by its host. Pure and
// thread-safe.
namespace RadioPlaylistStations {

// The stations of the text; none when the XML reader refuses an XSPF
// document or the current task is cancelled.
QList<InternetRadioStation> parse(const QString& text, const QUrl& baseURL);

// The same stations, but an XSPF document that the XML reader refuses (an
// entity declaration, or broken before its first location) fails with the
// sentence that says why, instead of giving no station.
VeskResult<QList<InternetRadioStation>> read(const QString& text, const QUrl& baseURL);

// The stations of a local playlist file (RadioPlaylistParser::readFile);
// its relative entries name files and are refused.
VeskResult<QList<InternetRadioStation>> readFile(const QString& path);

} // namespace RadioPlaylistStations

} // namespace vesk
