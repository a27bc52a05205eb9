#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// A parsed playlist search. Words must all occur in a track's text; "artist:"
// and "album:" words in its artist or album text; "missing:", "fav:" /
// "favorite:" and "upnext:" / "queue:" filter by whether the file is missing,
// the track is a favourite, or it waits in Up Next ("no", "0", "false" and
// "off" negate a filter; anything else requires the property). All terms are
// folded (PlaylistTrackSearchIndex::fold). Pure; any thread.
struct PlaylistSearchQuery {
    static constexpr qsizetype kMaxQueryCharacters = 512;

    QStringList textTerms;
    QStringList artistTerms;
    QStringList albumTerms;
    std::optional<bool> missingFilter;
    std::optional<bool> favoriteFilter;
    std::optional<bool> upNextFilter;

    // Only the first kMaxQueryCharacters characters of `text` count; tokens
    // are separated by whitespace, and quotation marks are plain characters.
    static PlaylistSearchQuery parse(const QString& text);

    bool isActive() const
    {
        return !textTerms.isEmpty() || !artistTerms.isEmpty() || !albumTerms.isEmpty() || missingFilter
            || favoriteFilter || upNextFilter;
    }
    friend bool operator==(const PlaylistSearchQuery&, const PlaylistSearchQuery&) = default;
};

// The value of a filter word after its colon, already folded: true for the
// empty text, "1", "true", "yes" and "on"; false for "0", "false", "no" and
// "off"; none for anything else.
std::optional<bool> parsePlaylistSearchFlag(const QString& folded);

} // namespace vesk
