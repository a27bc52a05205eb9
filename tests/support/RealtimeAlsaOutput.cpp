#include "RealtimeAlsaOutput.h"

#include "AlsaCaptureConfig.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vesk::test {

namespace {

// Points ALSA at `text`, written to `folder`; returns the path in force before.
std::optional<QByteArray> useAlsaConfiguration(const QString& folder, const QString& text)
{
    const QString configPath = folder + QStringLiteral("/asound.conf");
    QFile file(configPath);
    if (file.open(QIODevice::WriteOnly))
        file.write(text.toUtf8());
    file.close();
    std::optional<QByteArray> previous;
    if (const char* path = std::getenv("ALSA_CONFIG_PATH"))
        previous = QByteArray(path);
    setenv("ALSA_CONFIG_PATH", QFile::encodeName(configPath).constData(), 1);
    return previous;
}

void restoreAlsaConfiguration(const std::optional<QByteArray>& previous)
{
    if (previous)
        setenv("ALSA_CONFIG_PATH", previous->constData(), 1);
    else
        unsetenv("ALSA_CONFIG_PATH");
}

} // namespace

RealtimeAlsaOutput::RealtimeAlsaOutput(int deviceRate, bool canPause)
    : m_deviceRate(deviceRate)
{
    // What is heard through this output keeps time only on a machine that
    // is not crowded: a test run like any other, beside other real-time
    // tests and the heaviest ones, misses its margins now and then, and so
    // teaches everyone to read red as noise.
    if (std::getenv("VESK_NOT_A_REALTIME_TEST")) {
        ADD_FAILURE() << "This test listens through the real-time output but runs like any other: name it among the "
                         "REALTIME tests of its folder's CMakeLists.txt.";
    }
    const QString folder = makeScratchFolder(QStringLiteral("realtime-alsa"));
    m_capturePath = folder + QStringLiteral("/played.raw");
    m_heardPath = folder + QStringLiteral("/heard.raw");
    m_gapsPath = folder + QStringLiteral("/gaps.bin");
    m_starvedPath = folder + QStringLiteral("/starved.bin");
    m_takeBacksPath = folder + QStringLiteral("/takebacks.bin");
    m_stopsPath = folder + QStringLiteral("/stops.bin");
    m_statePath = folder + QStringLiteral("/state");
    const QString text = QStringLiteral(R"(
pcm_type.vesk_realtime { lib "%1" }
pcm.vesk_realtime_card { type vesk_realtime pause %4 heard "%5" gaps "%6" takebacks "%7" stops "%8" state "%9" starved "%10" }
pcm.!default {
    type plug
    slave {
        pcm { type file slave.pcm "vesk_realtime_card" file "%2" format "raw" truncate false }
        rate %3
        format FLOAT_LE
    }
    hint { description "Real-Time Test Output" }
}
)").arg(QStringLiteral(VESK_ALSA_REALTIME_SINK_PLUGIN), m_capturePath).arg(deviceRate)
                             .arg(canPause ? QStringLiteral("true") : QStringLiteral("false"), m_heardPath, m_gapsPath, m_takeBacksPath, m_stopsPath,
                                 m_statePath)
                             .arg(m_starvedPath);
    m_previousConfigPath = useAlsaConfiguration(folder, text);
}

RealtimeAlsaOutput::~RealtimeAlsaOutput()
{
    restoreAlsaConfiguration(m_previousConfigPath);
}

std::vector<float> RealtimeAlsaOutput::captured() const
{
    // Without truncation the `file` plug-in writes each further open to a
    // file of its own, which the capture reads in order.
    return readCapture(m_capturePath);
}

std::vector<float> RealtimeAlsaOutput::heard() const
{
    QFile file(m_heardPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return floatSamples(file.readAll());
}

namespace {

// The sink's records: pairs of 64-bit numbers, as the struct holds them.
template <typename Record>
std::vector<Record> readRecords(const QString& path)
{
    static_assert(sizeof(Record) == 2 * sizeof(int64_t));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    std::vector<Record> records(size_t(bytes.size()) / sizeof(Record));
    if (!records.empty())
        std::memcpy(records.data(), bytes.constData(), records.size() * sizeof(Record));
    return records;
}

} // namespace

std::vector<RealtimeAlsaOutput::Gap> RealtimeAlsaOutput::gaps() const
{
    return readRecords<Gap>(m_gapsPath);
}

std::vector<RealtimeAlsaOutput::Gap> RealtimeAlsaOutput::gapsWhileTheWriterWasAway() const
{
    return readRecords<Gap>(m_starvedPath);
}

bool RealtimeAlsaOutput::writerWasAway(const Gap& gap) const
{
    const std::vector<Gap> away = gapsWhileTheWriterWasAway();
    return std::any_of(away.begin(), away.end(),
        [&](const Gap& other) { return other.beforeFrame == gap.beforeFrame && other.frames == gap.frames; });
}

std::vector<RealtimeAlsaOutput::TakeBack> RealtimeAlsaOutput::takeBacks() const
{
    return readRecords<TakeBack>(m_takeBacksPath);
}

std::vector<RealtimeAlsaOutput::Stop> RealtimeAlsaOutput::stops() const
{
    return readRecords<Stop>(m_stopsPath);
}

bool RealtimeAlsaOutput::playing() const
{
    QFile file(m_statePath);
    return file.open(QIODevice::ReadOnly) && file.read(1) == "1";
}

size_t RealtimeAlsaOutput::heardSizeOnceStill() const
{
    size_t last = SIZE_MAX;
    int stillLooks = 0;
    for (int look = 0; look < 100; ++look) {
        // Paused or stopped, the output has written all it heard. One look
        // later it must still say so, with nothing more heard: between two
        // opens of the output (a change of rate at a join) it says so too,
        // for a moment, before the pause has reached it.
        if (waitUntil([&] { return !playing(); }, std::chrono::milliseconds(40))) {
            const size_t stopped = heard().size();
            waitUntil([] { return false; }, std::chrono::milliseconds(40));
            if (!playing() && heard().size() == stopped)
                return stopped;
            stillLooks = 0;
            last = SIZE_MAX;
            continue;
        }
        const size_t now = heard().size();
        stillLooks = now == last ? stillLooks + 1 : 0;
        if (stillLooks == 3)
            return now;
        last = now;
    }
    return last;
}

ConstrainedAlsaOutput::ConstrainedAlsaOutput(const Limits& limits)
{
    QString card = QStringLiteral("type vesk_realtime rate %1").arg(limits.rate);
    if (limits.periodBytes > 0)
        card += QStringLiteral(" period_bytes %1").arg(limits.periodBytes);
    if (limits.refusesEveryConfiguration)
        card += QStringLiteral(" refuse true");
    const QString text = QStringLiteral(R"(
pcm_type.vesk_realtime { lib "%1" }
pcm.!default {
    type plug
    slave.pcm { %2 }
    hint { description "Constrained Test Output" }
}
)").arg(QStringLiteral(VESK_ALSA_REALTIME_SINK_PLUGIN), card);
    m_previousConfigPath = useAlsaConfiguration(makeScratchFolder(QStringLiteral("constrained-alsa")), text);
}

ConstrainedAlsaOutput::~ConstrainedAlsaOutput()
{
    restoreAlsaConfiguration(m_previousConfigPath);
}

} // namespace vesk::test
