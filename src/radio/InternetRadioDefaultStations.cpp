/*
 * Supplies the built-in list of radio stations. Two tables of literals are turned into stations
 * through InternetRadioStation::fromLiteral, the first with a network prefix on each name, the
 * second with names as written. The list is built on the first call to defaultRadioStations, and
 * later calls return a reference to that same list, so order, ids and dates hold for the life of
 * the process.
 */
#include "InternetRadioDefaultStations.h"

namespace vesk {

namespace {

// One table line before it is checked. The pointers refer to string literals, so only the tags own
// memory. An empty bitrate stays empty in the station, whose detail text then shows no kbps
// figure.
struct DefaultRow {
    const char* name;
    const char* stream;
    const char* homepage;
    QStringList tags;
    const char* codec;
    std::optional<qint64> bitrate;
};

QList<InternetRadioStation> buildDefaultStations()
{
    // Goes in front of the names in the first table only.
    const QString network = QStringLiteral("SomaFM \u2014 ");
    const QList<DefaultRow> rows = {
        { "Groove Salad", "https://ice1.somafm.com/groovesalad-128-mp3", "https://somafm.com/groovesalad/",
            { "Ambient", "Downtempo", "Electronic" }, "", {} },
        { "Drone Zone", "https://ice1.somafm.com/dronezone-128-mp3", "https://somafm.com/dronezone/",
            { "Ambient", "Drone" }, "", {} },
        { "Indie Pop Rocks!", "https://ice1.somafm.com/indiepop-128-mp3", "https://somafm.com/indiepop/",
            { "Indie", "Pop", "Rock" }, "", {} },
        { "Space Station Soma", "https://ice1.somafm.com/spacestation-128-mp3", "https://somafm.com/spacestation/",
            { "Ambient", "Electronic", "Space" }, "", {} },
        { "Deep Space One", "https://ice1.somafm.com/deepspaceone-128-mp3", "https://somafm.com/deepspaceone/",
            { "Ambient", "Electronic" }, "", {} },
        { "Secret Agent", "https://ice1.somafm.com/secretagent-128-mp3", "https://somafm.com/secretagent/",
            { "Lounge", "Soundtrack" }, "", {} },
        { "Underground 80s", "https://ice1.somafm.com/u80s-128-mp3", "https://somafm.com/u80s/",
            { "80s", "New Wave", "Synthpop" }, "", {} },
        { "Left Coast 70s", "https://ice1.somafm.com/seventies-128-mp3", "https://somafm.com/seventies/",
            { "70s", "Classic Rock", "Soft Rock" }, "", {} },
        { "Folk Forward", "https://ice1.somafm.com/folkfwd-128-mp3", "https://somafm.com/folkfwd/",
            { "Folk", "Indie" }, "", {} },
        { "Beat Blender", "https://ice1.somafm.com/beatblender-128-mp3", "https://somafm.com/beatblender/",
            { "Deep House", "Downtempo", "Electronic" }, "", {} },
        { "The Trip", "https://ice1.somafm.com/thetrip-128-mp3", "https://somafm.com/thetrip/",
            { "Electronic", "Progressive House", "Trance" }, "", {} },
        { "DEF CON Radio", "https://ice1.somafm.com/defcon-128-mp3", "https://somafm.com/defcon/",
            { "Electronic", "Hacker" }, "", {} },
        { "Metal Detector", "https://ice1.somafm.com/metal-128-mp3", "https://somafm.com/metal/",
            { "Metal", "Rock" }, "", {} },
        { "Heavyweight Reggae", "https://ice1.somafm.com/reggae-128-mp3", "https://somafm.com/reggae/",
            { "Reggae", "Rocksteady", "Ska" }, "", {} },
        { "Seven Inch Soul", "https://ice1.somafm.com/7soul-128-mp3", "https://somafm.com/7soul/",
            { "Soul", "Vintage" }, "", {} },
        { "Sonic Universe", "https://ice1.somafm.com/sonicuniverse-128-mp3", "https://somafm.com/sonicuniverse/",
            { "Avant-Garde", "Jazz" }, "", {} },
        { "Lush", "https://ice1.somafm.com/lush-128-mp3", "https://somafm.com/lush/",
            { "Electronic", "Female Vocals", "Mellow" }, "", {} },
        { "Vaporwaves", "https://ice1.somafm.com/vaporwaves-128-mp3", "https://somafm.com/vaporwaves/",
            { "Electronic", "Vaporwave" }, "", {} },
    };
    // These names stand without a prefix, hence a table of their own.
    const QList<DefaultRow> independents = {
        { "KEXP 90.3 FM", "https://kexp.streamguys1.com/kexp160.aac", "https://www.kexp.org/",
            { "Alternative", "Indie", "Public Radio" }, "AAC", 160 },
        { "WFMU 91.1 FM", "http://stream0.wfmu.org/freeform-128k", "https://wfmu.org/",
            { "Freeform", "Independent", "Public Radio" }, "MP3", 128 },
    };
    QList<InternetRadioStation> stations;
    // Shared by both loops, which differ only in the name they pass. The stream address goes in as
    // text because fromLiteral does the parsing and checking.
    auto append = [&](const QString& name, const DefaultRow& row) {
        auto station = InternetRadioStation::fromLiteral(name, QLatin1String(row.stream),
            QUrl(QLatin1String(row.homepage)), QStringLiteral("United States"), row.tags, QLatin1String(row.codec),
            row.bitrate);
        // A row whose stream address does not parse, is not http or https, or has no host is left
        // out without a message, so a slip in a table shortens the list.
        if (station)
            stations.append(*station);
    };
    // Table order becomes list order, with the network's rows first; nothing is sorted here.
    for (const DefaultRow& row : rows)
        append(network + QLatin1String(row.name), row);
    for (const DefaultRow& row : independents)
        append(QLatin1String(row.name), row);
    return stations;
}

} // namespace

const QList<InternetRadioStation>& defaultRadioStations()
{
    // A local static is initialised once even when several threads arrive together. It matters
    // here because fromLiteral makes a new id and takes the current time on each run, so a second
    // build would give the same stations new identities.
    static const QList<InternetRadioStation> stations = buildDefaultStations();
    return stations;
}

} // namespace vesk
