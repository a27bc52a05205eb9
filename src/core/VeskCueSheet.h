#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstddef>
#include <functional>

namespace vesk {

// One INDEX line of a CUE track: the index number (0 to 99; 1 for INDEX 01)
// and its position within the track's file in CUE frames (1/75 second).
struct VeskCueIndex {
    static constexpr int kFramesPerSecond = 75;

    int number = 0;
    qint64 frames = 0;

    double seconds() const { return static_cast<double>(frames) / kFramesPerSecond; }

    friend bool operator==(const VeskCueIndex&, const VeskCueIndex&) = default;
};

// One TRACK of a parsed CUE sheet. Identified by `id`, which is the track
// number as parsed. Texts compare by canonical equivalence.
struct VeskCueTrack {
    int id = 0;
    int number = 0;           // 1 to 100000, unique within the sheet
    QString type;             // the TRACK line's type word as written ("AUDIO")
    QString title;            // never empty once the sheet is parsed
    QString performer;        // the track's own, else the sheet's, else empty
    QString songwriter;
    QUrl fileURL;             // standardized URL of the FILE line in force
    qint64 pregapFrames = 0;  // 0 without PREGAP
    QList<VeskCueIndex> indexes;  // in sheet order

    friend bool operator==(const VeskCueTrack& a, const VeskCueTrack& b);
};

// A parsed CUE sheet, tracks in the order of their TRACK lines.
struct VeskCueSheet {
    QString title;
    QString performer;
    QString catalog;
    QUrl sourceURL;  // the URL the sheet was read from, as given
    QList<VeskCueTrack> tracks;

    friend bool operator==(const VeskCueSheet& a, const VeskCueSheet& b);
};

size_t qHash(const VeskCueIndex& index, size_t seed = 0) noexcept;
size_t qHash(const VeskCueTrack& track, size_t seed = 0) noexcept;

} // namespace vesk

template <>
struct std::hash<vesk::VeskCueIndex> {
    size_t operator()(const vesk::VeskCueIndex& index) const noexcept { return vesk::qHash(index); }
};

template <>
struct std::hash<vesk::VeskCueTrack> {
    size_t operator()(const vesk::VeskCueTrack& track) const noexcept { return vesk::qHash(track); }
};
