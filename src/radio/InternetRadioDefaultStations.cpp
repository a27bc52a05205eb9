#include "InternetRadioDefaultStations.h"

namespace vesk {

namespace {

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
    const QString network = QStringLiteral("Lanternfield Radio \u2014 ");
    const char* networkHome = "https://lanternfield-radio.example/";
    const QList<DefaultRow> rows = {
        { "Nightglass", "https://streams.lanternfield-radio.example/nightglass", networkHome,
            { "Ambient", "Downtempo", "Electronic" }, "", {} },
        { "Deep Hollow", "https://streams.lanternfield-radio.example/deephollow", networkHome,
            { "Ambient", "Drone" }, "", {} },
        { "Porchlight", "https://streams.lanternfield-radio.example/porchlight", networkHome,
            { "Indie", "Pop", "Rock" }, "", {} },
        { "Orbit Drift", "https://streams.lanternfield-radio.example/orbitdrift", networkHome,
            { "Ambient", "Electronic", "Space" }, "", {} },
        { "Slow Tide", "https://streams.lanternfield-radio.example/slowtide", networkHome,
            { "Ambient", "Electronic" }, "", {} },
        { "Velvet Reel", "https://streams.lanternfield-radio.example/velvetreel", networkHome,
            { "Lounge", "Soundtrack" }, "", {} },
        { "Neon Arcade", "https://streams.lanternfield-radio.example/neonarcade", networkHome,
            { "80s", "New Wave", "Synthpop" }, "", {} },
        { "Vinyl Highway", "https://streams.lanternfield-radio.example/vinylhighway", networkHome,
            { "70s", "Classic Rock", "Soft Rock" }, "", {} },
        { "Hearthwood", "https://streams.lanternfield-radio.example/hearthwood", networkHome,
            { "Folk", "Indie" }, "", {} },
        { "Basement Glow", "https://streams.lanternfield-radio.example/basementglow", networkHome,
            { "Deep House", "Downtempo", "Electronic" }, "", {} },
        { "Skyward", "https://streams.lanternfield-radio.example/skyward", networkHome,
            { "Electronic", "Progressive House", "Trance" }, "", {} },
        { "Terminal Hum", "https://streams.lanternfield-radio.example/terminalhum", networkHome,
            { "Electronic", "Hacker" }, "", {} },
        { "Iron Furnace", "https://streams.lanternfield-radio.example/ironfurnace", networkHome,
            { "Metal", "Rock" }, "", {} },
        { "Island Step", "https://streams.lanternfield-radio.example/islandstep", networkHome,
            { "Reggae", "Rocksteady", "Ska" }, "", {} },
        { "Old Soul", "https://streams.lanternfield-radio.example/oldsoul", networkHome,
            { "Soul", "Vintage" }, "", {} },
        { "Blue Fringe", "https://streams.lanternfield-radio.example/bluefringe", networkHome,
            { "Avant-Garde", "Jazz" }, "", {} },
        { "Soft Focus", "https://streams.lanternfield-radio.example/softfocus", networkHome,
            { "Electronic", "Female Vocals", "Mellow" }, "", {} },
        { "Mall Echoes", "https://streams.lanternfield-radio.example/mallechoes", networkHome,
            { "Electronic", "Vaporwave" }, "", {} },
    };
    const QList<DefaultRow> independents = {
        { "KQRL Campus Radio", "https://stream.kqrl-campus.example/live.aac", "https://kqrl-campus.example/",
            { "Alternative", "Indie", "Public Radio" }, "AAC", 160 },
        { "WFRF Freeform", "http://stream.wfrf-freeform.example/live.mp3", "https://wfrf-freeform.example/",
            { "Freeform", "Independent", "Public Radio" }, "MP3", 128 },
    };
    QList<InternetRadioStation> stations;
    auto append = [&](const QString& name, const DefaultRow& row) {
        auto station = InternetRadioStation::fromLiteral(name, QLatin1String(row.stream),
            QUrl(QLatin1String(row.homepage)), QStringLiteral("United States"), row.tags, QLatin1String(row.codec),
            row.bitrate);
        if (station)
            stations.append(*station);
    };
    for (const DefaultRow& row : rows)
        append(network + QLatin1String(row.name), row);
    for (const DefaultRow& row : independents)
        append(QLatin1String(row.name), row);
    return stations;
}

} // namespace

const QList<InternetRadioStation>& defaultRadioStations()
{
    static const QList<InternetRadioStation> stations = buildDefaultStations();
    return stations;
}

} // namespace vesk
