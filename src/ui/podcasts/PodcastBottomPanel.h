#pragma once

#include "podcasts/PodcastStorageAuditReport.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

namespace vesk {

class ElidedLabel;

// The bottom of the podcasts window: the last storage audit's summary (and
// its orphan examples) or its failure, then the action bar with the
// selection's buttons and, while an episode plays, its title and "Stop
// Podcast". It keeps no state: the window hands it what to show and hears
// its buttons.
class PodcastBottomPanel : public QWidget {
    Q_OBJECT
public:
    explicit PodcastBottomPanel(QWidget* parent = nullptr);

    void showAudit(const std::optional<PodcastStorageAuditReport>& report, const std::optional<QString>& error);
    // The three selection buttons, and whether "Download" is enabled.
    void showSelectionButtons(bool shown, bool downloadEnabled);
    // The title of the episode that plays; nothing hides the label.
    void showPlaying(const std::optional<QString>& episodeTitle);

    QWidget* summaryRow() const { return m_summaryRow; }
    QLabel* summaryTitle() const { return m_summaryTitle; }
    QLabel* countsLabel() const { return m_counts; }
    QLabel* activeLabel() const { return m_active; }
    ElidedLabel* examplesLabel() const { return m_examples; }
    QWidget* failureRow() const { return m_failureRow; }
    QLabel* failureLabel() const { return m_failure; }
    QPushButton* dismissAuditButton() const { return m_dismissAudit; }
    QPushButton* dismissFailureButton() const { return m_dismissFailure; }
    QPushButton* markPlayedButton() const { return m_markPlayed; }
    QPushButton* markUnplayedButton() const { return m_markUnplayed; }
    QPushButton* downloadButton() const { return m_download; }
    ElidedLabel* playingLabel() const { return m_playing; }
    QPushButton* stopPodcastButton() const { return m_stop; }
    // Whether the shown summary warns (orphans or missing files).
    bool summaryWarns() const { return m_warns; }

Q_SIGNALS:
    void dismissAuditClicked();
    void dismissFailureClicked();
    void markPlayedClicked();
    void markUnplayedClicked();
    void downloadClicked();
    void stopPodcastClicked();

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColors();

    QWidget* m_summaryRow = nullptr;
    QLabel* m_summaryIcon = nullptr;
    QLabel* m_summaryTitle = nullptr;
    QLabel* m_counts = nullptr;
    QLabel* m_active = nullptr;
    QPushButton* m_dismissAudit = nullptr;
    ElidedLabel* m_examples = nullptr;
    QWidget* m_failureRow = nullptr;
    QLabel* m_failureIcon = nullptr;
    QLabel* m_failure = nullptr;
    QPushButton* m_dismissFailure = nullptr;
    QPushButton* m_markPlayed = nullptr;
    QPushButton* m_markUnplayed = nullptr;
    QPushButton* m_download = nullptr;
    QLabel* m_playingIcon = nullptr;
    ElidedLabel* m_playing = nullptr;
    QPushButton* m_stop = nullptr;
    bool m_warns = false;
};

} // namespace vesk
