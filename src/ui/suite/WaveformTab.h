#pragma once

#include "analysis/VeskWaveformEnvelope.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace vesk {

class AppState;
class ElidedLabel;
class EmptyStateView;
class VeskProfessionalSuiteStore;
class VeskWaveformView;

// The Waveform tab: analyses the current track into a peak envelope, shows
// it with the play position and the A–B loop markers, and scrubs the main
// playback on it (silently by default: playback pauses while the button is
// held and resumes after). The envelope stays until the next analysis,
// whatever track is current.
//
// A CUE track is analysed as its own segment of the image, so the envelope
// and its duration are the track's, and its times count from the segment's
// start as the track's position and markers do. While the envelope is of
// another stretch of the current track's file (the current track moved to
// the next segment), times shown on it are moved by the distance between
// the two starts, and scrub positions moved back, so lines and seeks land
// where they belong.
class WaveformTab : public QWidget {
    Q_OBJECT
public:
    static constexpr int kEnvelopePoints = 2048;
    static constexpr int kMinimumWaveformHeight = 280;

    WaveformTab(AppState& appState, VeskProfessionalSuiteStore& store, QWidget* parent = nullptr);

    const std::optional<VeskWaveformEnvelope>& waveform() const { return m_waveform; }
    bool resumesAfterSilentScrub() const { return m_resumeAfterSilentScrub; }

    void analyzeCurrentWaveform();
    void beginSilentScrub();
    void seekFromWaveform(double seconds);
    void endSilentScrub();
    void clearABLoop();

    ElidedLabel* titleLabel() const { return m_title; }
    QPushButton* analyzeButton() const { return m_analyze; }
    QCheckBox* audibleScrubToggle() const { return m_audible; }
    QPushButton* setAButton() const { return m_setA; }
    QPushButton* setBButton() const { return m_setB; }
    QPushButton* clearButton() const { return m_clear; }
    VeskWaveformView* waveformView() const { return m_view; }
    EmptyStateView* emptyState() const { return m_empty; }
    QLabel* durationLabel() const { return m_duration; }
    QLabel* loopALabel() const { return m_loopA; }
    QLabel* loopBLabel() const { return m_loopB; }

private:
    void refreshHeader();
    void refreshPositions();
    void showWaveform();
    // Seconds from the envelope's start to the current track's start, while
    // the envelope is of the current track's file; else 0.
    double segmentOffset() const;

    AppState& m_appState;
    VeskProfessionalSuiteStore& m_store;
    std::optional<VeskWaveformEnvelope> m_waveform;
    QString m_waveformPath;
    double m_waveformStart = 0; // seconds of the file where the envelope starts
    bool m_resumeAfterSilentScrub = false;

    ElidedLabel* m_title = nullptr;
    QPushButton* m_analyze = nullptr;
    QCheckBox* m_audible = nullptr;
    QPushButton* m_setA = nullptr;
    QPushButton* m_setB = nullptr;
    QPushButton* m_clear = nullptr;
    QStackedWidget* m_stack = nullptr;
    EmptyStateView* m_empty = nullptr;
    VeskWaveformView* m_view = nullptr;
    QLabel* m_duration = nullptr;
    QLabel* m_loopA = nullptr;
    QLabel* m_loopB = nullptr;
};

} // namespace vesk
