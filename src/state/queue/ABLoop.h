#pragma once

#include "core/Track.h"

#include <QObject>
#include <QString>

#include <optional>

namespace vesk {

// The A-B loop markers of the current track, in the track's own time
// (relative to a CUE segment's start, like the published progress); the
// engine loops in file time, which the host hands on. Main thread only.
class ABLoop : public QObject {
    Q_OBJECT

public:
    inline static const QString kABLoopOrderMessage = QStringLiteral("A\u2013B loop end must be after the start marker.");

    // What the loop reads and calls in its owner.
    class Host {
    public:
        // Where the current track is heard at this moment, in its own time:
        // a marker is set where the user heard it, not at the last
        // once-a-second report.
        virtual double progress() const = 0;
        virtual std::optional<Track> currentTrack() const = 0;
        virtual void setErrorMessage(const std::optional<QString>& message) = 0;
        // Hands the markers, in file time, to the engine.
        virtual void setEngineABLoop(std::optional<double> start, std::optional<double> end) = 0;

    protected:
        ~Host() = default;
    };

    explicit ABLoop(Host& host, QObject* parent = nullptr);

    std::optional<double> start() const { return m_start; }
    std::optional<double> end() const { return m_end; }

    // Marks A at the current position; an end at or before it goes.
    void setStart();
    // Marks B at the current position; refused, with a message, at or before A.
    void setEnd();
    // Both markers go, in the engine too (another track starts, the queue is cleared).
    void clear();

Q_SIGNALS:
    void startChanged();
    void endChanged();

private:
    void setValues(std::optional<double> start, std::optional<double> end);
    void handToEngine();

    Host& m_host;
    std::optional<double> m_start;
    std::optional<double> m_end;
};

} // namespace vesk
