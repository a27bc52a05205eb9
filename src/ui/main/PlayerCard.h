#pragma once

#include "ui/common/PanelFrame.h"

class QLabel;
class QBoxLayout;
class QVBoxLayout;

namespace vesk {

class AlbumArtworkView;
class AppState;
class PlayerEngine;
class StatusPill;
class StereoLevelMeterView;
class WindowSafeSlider;

// The card that shows the current track: artwork and level meter, title
// and subtitle, the playing and count pills, and the position slider with
// the elapsed time and the length. Without a current track it invites a
// drop. Moving the slider seeks.
class PlayerCard : public PanelFrame {
    Q_OBJECT
public:
    PlayerCard(AppState& state, PlayerEngine& player, QWidget* parent = nullptr);

    void setCompact(bool compact);

    AlbumArtworkView* artworkView() const { return m_artwork; }
    StereoLevelMeterView* meterView() const { return m_meter; }
    WindowSafeSlider* positionSlider() const { return m_position; }
    QLabel* titleLabel() const { return m_title; }
    QLabel* subtitleLabel() const { return m_subtitle; }
    StatusPill* playingPill() const { return m_playingPill; }
    StatusPill* countPill() const { return m_countPill; }
    QLabel* elapsedLabel() const { return m_elapsed; }
    QLabel* lengthLabel() const { return m_length; }

    static const QString kNoTrackTitle;
    static const QString kNoTrackSubtitle;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitTitle();
    void refreshTrack();
    void refreshPosition();
    void refreshPills();

    AppState& m_state;
    bool m_compact = false;
    QFont m_titleFont;
    QString m_fullTitle;
    QVBoxLayout* m_column;
    QBoxLayout* m_topRow;
    QVBoxLayout* m_artworkColumn;
    QVBoxLayout* m_textColumn;
    AlbumArtworkView* m_artwork;
    StereoLevelMeterView* m_meter;
    QLabel* m_title;
    QLabel* m_subtitle;
    StatusPill* m_playingPill;
    StatusPill* m_countPill;
    WindowSafeSlider* m_position;
    QLabel* m_elapsed;
    QLabel* m_length;
};

// The playing pill's text and symbol.
void setPlayingPill(StatusPill* pill, bool playing);

} // namespace vesk
