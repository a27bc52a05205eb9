#pragma once

// Queues of generated tracks for the benchmarks: albums of eleven tracks by
// artists of four albums each, with titles, albums and paths made of
// BenchWords. The options give each benchmark the texts it measures.

#include "BenchWords.h"

#include <core/Track.h>

#include <QList>
#include <QUrl>

#include <random>

namespace vesk::bench {

struct QueueShape {
    int trackCount = 0;
    unsigned seed = 1;
    // Non-zero: artists end in a number below this, so that about this many
    // artists differ.
    int artistCount = 0;
    // Titles end in the track's number, so that every path differs.
    bool numberedTitles = false;
    // Every seventh title holds texts that need the full Unicode folding.
    bool foldedTitles = false;
    // Every fiftieth track is unavailable.
    bool someUnavailable = false;
    // The file name starts with the track's number on its album.
    bool trackNumberInFileName = true;
};

inline QList<Track> makeQueue(const QueueShape& shape)
{
    constexpr int kTracksPerAlbum = 11;
    std::mt19937 random(shape.seed);
    QList<Track> tracks;
    tracks.reserve(shape.trackCount);
    QString artist;
    QString album;
    for (int i = 0; i < shape.trackCount; ++i) {
        if (i % (kTracksPerAlbum * 4) == 0) {
            artist = words(random, 2);
            if (shape.artistCount > 0)
                artist += QString::number(i % shape.artistCount);
        }
        if (i % kTracksPerAlbum == 0)
            album = words(random, 3);
        Track track;
        track.title = words(random, 3);
        if (shape.numberedTitles)
            track.title += QStringLiteral(" %1").arg(i);
        if (shape.foldedTitles && i % 7 == 0)
            track.title += QStringLiteral(" Café Ｎｏｉｒ");
        const QString path = shape.trackNumberInFileName
            ? QStringLiteral("/home/user/Music/%1/%2/%3 %4.flac")
                  .arg(artist, album)
                  .arg(i % kTracksPerAlbum + 1, 2, 10, QLatin1Char('0'))
                  .arg(track.title)
            : QStringLiteral("/home/user/Music/%1/%2/%3.flac").arg(artist, album, track.title);
        track.id = path;
        track.url = QUrl::fromLocalFile(path);
        track.subtitle = album;
        if (shape.someUnavailable)
            track.isAvailable = i % 50 != 0;
        tracks.append(track);
    }
    return tracks;
}

} // namespace vesk::bench
