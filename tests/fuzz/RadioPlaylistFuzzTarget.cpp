#include "fuzz/FuzzSupport.h"

#include "core/VeskText.h"
#include "playlistformats/RadioPlaylistParser.h"
#include "radio/RadioPlaylistStations.h"

using namespace vesk;

// The radio playlist reader, on remote text (where relative entries resolve
// to the server): whatever it returns must be playable stations within the
// bounds, never more than the list may hold.
int veskFuzzRadioPlaylist(const uint8_t* data, size_t size)
{
    const QString text = VeskText::decodeTextFile(fuzz::bytes(data, size));
    const auto stations = RadioPlaylistStations::parse(text, QUrl(QStringLiteral("http://lists.example/radio/")));
    fuzz::require(stations.size() <= RadioPlaylistParser::kMaximumStations, "more stations than the limit");
    for (const auto& station : stations) {
        fuzz::require(isAcceptedRadioStreamURL(station.streamURL), "a station with a refused stream address");
        fuzz::require(!station.name.isEmpty(), "a station without a name");
    }
    return 0;
}
