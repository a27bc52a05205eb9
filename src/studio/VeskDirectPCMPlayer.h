#pragma once

#include "VeskDirectPCMBackend.h"

#include "core/VeskResult.h"

#include <QObject>
#include <QString>
#include <QTimer>

namespace vesk {

// The main-thread face of the direct PCM output: load, play, pause, stop and
// seek for the suite, the state its Studio Engine tab shows, and the play
// position polled every 100 ms while that tab is on screen. The backend's
// end-of-file and error reports are applied only while the run they belong
// to is still the current one.
class VeskDirectPCMPlayer : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isLoaded READ isLoaded NOTIFY isLoadedChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(double duration READ duration NOTIFY durationChanged)
    Q_PROPERTY(QString statusMessage READ statusMessage NOTIFY statusMessageChanged)
    Q_PROPERTY(QString sourceFormatDescription READ sourceFormatDescription NOTIFY sourceFormatDescriptionChanged)
    Q_PROPERTY(bool isBitPerfect READ isBitPerfect NOTIFY isBitPerfectChanged)

public:
    static constexpr int kProgressIntervalMilliseconds = 100;
    static constexpr int kStudioEngineTab = 2;

    explicit VeskDirectPCMPlayer(AudioDeviceReserver* reserver = nullptr,
        VeskDirectPCMBackend::CardLookup cardLookup = {}, QObject* parent = nullptr);
    ~VeskDirectPCMPlayer() override;

    bool isLoaded() const { return m_isLoaded; }
    bool isPlaying() const { return m_isPlaying; }
    double progress() const { return m_progress; }
    double duration() const { return m_duration; }
    const QString& statusMessage() const { return m_statusMessage; }
    const QString& sourceFormatDescription() const { return m_sourceFormatDescription; }
    bool isBitPerfect() const { return m_isBitPerfect; }

    // `deviceUID` empty: ALSA's default output.
    VeskStatus load(const QString& path, const QString& deviceUID = {});
    VeskStatus play();
    void pause();
    void stop();
    VeskStatus seek(double seconds);

    // The suite window's count of visible windows and selected tab; the
    // position loop runs only while one is visible on the Studio Engine tab.
    void setSuiteVisibleCount(qint64 count);
    void setSuiteSelectedTab(qint64 tab);
    qint64 suiteVisibleCount() const { return m_visibleCount; }
    bool isProgressTelemetryEnabled() const { return m_progressTelemetryEnabled; }
    void updateProgressTelemetry();
    bool isProgressLoopRunning() const { return m_progressTimer.isActive(); }

    void shutdown();
    bool didShutdown() const { return m_didShutdown; }

    VeskDirectPCMBackend& backend() { return m_backend; }

Q_SIGNALS:
    void isLoadedChanged();
    void isPlayingChanged();
    void progressChanged();
    void durationChanged();
    void statusMessageChanged();
    void sourceFormatDescriptionChanged();
    void isBitPerfectChanged();

private:
    void handleControlFailure(const VeskError& error);
    void handleBackendFinished(uint64_t run);
    void handleBackendError(uint64_t run, const QString& text);
    void startProgressLoop();
    void stopProgressLoop();
    void publishPosition();
    double clampedPosition() const;

    void setLoaded(bool value);
    void setPlaying(bool value);
    void setProgress(double value);
    void setDuration(double value);
    void setStatusMessage(const QString& value);
    void setSourceFormatDescription(const QString& value);
    void setBitPerfect(bool value);

    VeskDirectPCMBackend m_backend;
    QTimer m_progressTimer;
    bool m_isLoaded = false;
    bool m_isPlaying = false;
    double m_progress = 0;
    double m_duration = 0;
    QString m_statusMessage = QStringLiteral("Direct PCM ready");
    QString m_sourceFormatDescription = QStringLiteral("—");
    bool m_isBitPerfect = false;
    qint64 m_visibleCount = 0;
    qint64 m_selectedTab = 0;
    bool m_progressTelemetryEnabled = false;
    bool m_didShutdown = false;
};

} // namespace vesk
