#pragma once

#include <QString>
#include <QWidget>

class QToolButton;

namespace vesk {

class AppState;
class ElidedLabel;
class MiniPlayerArtworkTile;
class WindowSafeSlider;

// The Mini Player window's content: the current track's artwork, title and
// subtitle, previous / play-pause / next and a volume slider, all over the
// AppState. It keeps no state of its own: every change of the state redraws
// it, and every control calls the state's operations.
class MiniPlayerView : public QWidget {
    Q_OBJECT
public:
    inline static const QString kWindowKey = QStringLiteral("mini-player");
    inline static const QString kWindowTitle = QStringLiteral("Vesk Mini Player");
    static constexpr int kWindowWidth = 310;
    static constexpr int kWindowHeight = 150;

    // The subtitle without a current track: "0 tracks", "1 track", "2 tracks".
    static QString trackCountText(qsizetype count);

    explicit MiniPlayerView(AppState& state, QWidget* parent = nullptr);

    QToolButton* previousButton() const { return m_previous; }
    QToolButton* playPauseButton() const { return m_playPause; }
    QToolButton* nextButton() const { return m_next; }
    WindowSafeSlider* volumeSlider() const { return m_volume; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    MiniPlayerArtworkTile* artworkTile() const { return m_artwork; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshTrack();
    void refreshPlaying();
    void refreshEnabled();
    void refreshVolume();
    void refreshIcons();

    AppState& m_state;
    MiniPlayerArtworkTile* m_artwork = nullptr;
    ElidedLabel* m_title = nullptr;
    ElidedLabel* m_subtitle = nullptr;
    QToolButton* m_previous = nullptr;
    QToolButton* m_playPause = nullptr;
    QToolButton* m_next = nullptr;
    WindowSafeSlider* m_volume = nullptr;
};

} // namespace vesk
