/*
 * Lays out the current track's card and keeps it in step with AppState. Each state signal leads to
 * the refresh for its part: track texts, position, pills or artwork. Edits of the slider go the
 * other way, to AppState::seek(), and the refreshes read the result back from the state. The title
 * takes a separate path: refreshTrack() stores the full text, setCompact() stores the full-size
 * font, and fitTitle() derives from both what the label shows, again after each resize.
 */
#include "ui/main/PlayerCard.h"

#include "ui/main/AlbumArtworkView.h"
#include "ui/common/AccentRoom.h"
#include "ui/common/PanelFonts.h"
#include "ui/main/PlaybackTime.h"
#include "ui/common/SecondaryText.h"
#include "ui/common/StatusPill.h"
#include "ui/main/StereoLevelMeterView.h"
#include "ui/common/WindowSafeSlider.h"

#include "state/appstate/AppState.h"
#include "playback/PlayerEngine.h"

#include <QBoxLayout>
#include <QLabel>

#include <algorithm>

namespace vesk {

const QString PlayerCard::kNoTrackTitle = QStringLiteral("Drop audio files here");
const QString PlayerCard::kNoTrackSubtitle =
    QStringLiteral("MP3, AAC, ALAC, FLAC, WAV, AIFF, CAF and the other formats FFmpeg decodes");

void setPlayingPill(StatusPill* pill, bool playing)
{
    if (playing)
        pill->setContent(QStringLiteral("Playing"), QStringLiteral("\u223F"), true);
    else
        pill->setContent(QStringLiteral("Paused"), QStringLiteral("\u2016"), false);
}

PlayerCard::PlayerCard(AppState& state, PlayerEngine& player, QWidget* parent)
    : PanelFrame(parent)
    , m_state(state)
{
    m_artwork = new AlbumArtworkView(this);
    m_meter = new StereoLevelMeterView(&player, this);
    m_title = new QLabel(this);
    m_title->setWordWrap(true);
    // Plain text keeps a title that contains markup, such as "<b>", from being rendered as rich
    // text.
    m_title->setTextFormat(Qt::PlainText);
    // An ignored width hint keeps a long title from widening the card; the text is fitted to the
    // width the layout grants.
    m_title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_subtitle = new QLabel(this);
    m_subtitle->setWordWrap(true);
    m_subtitle->setTextFormat(Qt::PlainText);
    showAsSecondaryText(m_subtitle);
    m_subtitle->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    keepAccentRoom(*m_title);
    keepAccentRoom(*m_subtitle);
    m_playingPill = new StatusPill(this);
    m_countPill = new StatusPill(this);
    m_position = new WindowSafeSlider(this);
    m_position->setContinuous(false);
    m_position->setFixedHeight(18);
    m_position->setAccessibleName(QStringLiteral("Position"));
    m_elapsed = new QLabel(this);
    m_length = new QLabel(this);
    for (QLabel* label : {m_elapsed, m_length}) {
        showAsSecondaryText(label);
        QFont font = label->font();
        font.setPointSizeF(font.pointSizeF() * 0.85);
        label->setFont(font);
    }

    m_artworkColumn = new QVBoxLayout;
    m_artworkColumn->addWidget(m_artwork, 0, Qt::AlignHCenter);
    m_artworkColumn->addWidget(m_meter, 0, Qt::AlignHCenter);
    m_artworkColumn->addStretch(1);

    auto* pills = new QHBoxLayout;
    pills->setSpacing(8);
    pills->addWidget(m_playingPill);
    pills->addWidget(m_countPill);
    pills->addStretch(1);

    m_textColumn = new QVBoxLayout;
    auto* titles = new QVBoxLayout;
    titles->setSpacing(4);
    titles->addWidget(m_title);
    titles->addWidget(m_subtitle);
    m_textColumn->addLayout(titles);
    m_textColumn->addLayout(pills);
    m_textColumn->addStretch(1);

    m_topRow = new QHBoxLayout;
    m_topRow->addLayout(m_artworkColumn);
    m_topRow->addLayout(m_textColumn, 1);

    auto* times = new QHBoxLayout;
    times->addWidget(m_elapsed);
    times->addStretch(1);
    times->addWidget(m_length);
    auto* positionSection = new QVBoxLayout;
    positionSection->setSpacing(6);
    positionSection->addWidget(m_position);
    positionSection->addLayout(times);

    m_column = new QVBoxLayout(this);
    m_column->addLayout(m_topRow);
    m_column->addStretch(1);
    m_column->addLayout(positionSection);

    // With no known length, refreshPosition() puts the handle back at the state's progress.
    connect(m_position, &WindowSafeSlider::valueEdited, this, [this](double seconds) {
        // Until the track's length is known the bar's scale is a stand-in:
        // a place on it names no position in the track.
        if (m_state.duration() > 0)
            m_state.seek(seconds);
        else
            refreshPosition();
    });
    connect(&state, &AppState::currentIndexChanged, this, &PlayerCard::refreshTrack);
    // A changed list can alter the current track as well as the count, so this signal runs both
    // refreshes.
    connect(&state, &AppState::tracksChanged, this, &PlayerCard::refreshTrack);
    connect(&state, &AppState::tracksChanged, this, &PlayerCard::refreshPills);
    connect(&state, &AppState::isPlayingChanged, this, &PlayerCard::refreshPills);
    connect(&state, &AppState::progressChanged, this, &PlayerCard::refreshPosition);
    connect(&state, &AppState::durationChanged, this, &PlayerCard::refreshPosition);
    connect(&state, &AppState::currentArtworkChanged, this, [this] { m_artwork->setImage(m_state.currentArtwork()); });
    connect(&state, &AppState::isLoadingCurrentArtworkChanged, this,
        [this] { m_artwork->setLoading(m_state.isLoadingCurrentArtwork()); });

    // The signals report only later changes, so the values already present are read once here.
    m_artwork->setImage(state.currentArtwork());
    m_artwork->setLoading(state.isLoadingCurrentArtwork());
    // Must precede refreshTrack(), which fits the title with the font that is stored here.
    setCompact(false);
    refreshTrack();
    refreshPills();
}

void PlayerCard::setCompact(bool compact)
{
    m_compact = compact;
    m_column->setSpacing(compact ? 8 : 12);
    const int padding = compact ? 8 : 14;
    m_column->setContentsMargins(padding, padding, padding, padding);
    m_topRow->setSpacing(compact ? 10 : 12);
    m_artworkColumn->setSpacing(compact ? 5 : 7);
    m_textColumn->setSpacing(compact ? 7 : 9);
    m_artwork->setSide(compact ? 74 : 122);
    m_meter->setFixedSize(compact ? QSize(84, 42) : QSize(138, 60));
    setMinimumWidth(compact ? 0 : 380);

    // Kept at full size and never shrunk itself, so that repeated fitting always starts from the
    // same font and a widened card gets its large title back.
    m_titleFont = scaledFont(font(), compact ? 19 : 22, QFont::DemiBold);
    const QFont subtitle = scaledFont(font(), compact ? 10 : 12);
    m_subtitle->setFont(subtitle);
    // Two lines at most for each, below the room for their accents (the
    // title's is set with its fitted font).
    m_subtitle->setMaximumHeight(accentRoomAbove(subtitle) + QFontMetrics(subtitle).lineSpacing() * 2 + 2);
    fitTitle();
    setSizePolicy(QSizePolicy::Expanding, compact ? QSizePolicy::Preferred : QSizePolicy::Expanding);
}

void PlayerCard::refreshTrack()
{
    const std::optional<Track> track = m_state.currentTrack();
    const QString title = track ? track->title : kNoTrackTitle;
    const QString subtitle = track ? track->subtitle : kNoTrackSubtitle;
    // The label may show a shortened title, so the full one is kept for later fits and for the
    // tooltip.
    m_fullTitle = title;
    m_title->setToolTip(title);
    fitTitle();
    m_subtitle->setText(subtitle);
    m_subtitle->setToolTip(subtitle);
    m_position->setEnabled(track.has_value());
    m_artwork->setPlaying(m_state.isPlaying());
    refreshPosition();
}

void PlayerCard::resizeEvent(QResizeEvent* event)
{
    PanelFrame::resizeEvent(event);
    // The granted width decides how the title wraps, so its size is worked out anew.
    fitTitle();
}

void PlayerCard::fitTitle()
{
    // Two lines at most: the font shrinks down to 0.74 of its size before
    // the text is shortened with an ellipsis.
    const int width = std::max(m_title->width(), 40);
    QFont font = m_titleFont;
    QString shown = m_fullTitle;
    // Tries 1.00, 0.98 and so on down to 0.74, 14 sizes at most. The 1e-9 absorbs the error of
    // repeated subtraction, so that the smallest size is still tried, and std::max keeps that
    // error from going below it.
    for (double scale = 1.0; scale >= 0.74 - 1e-9; scale -= 0.02) {
        font.setPointSizeF(m_titleFont.pointSizeF() * std::max(scale, 0.74));
        const QFontMetrics metrics(font);
        // The very tall box leaves the width as the only limit, so the height tells how many lines
        // the wrapped text takes.
        const QRect needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap, shown);
        // One pixel of tolerance: with a line spacing of 30, a height up to 61 counts as two
        // lines.
        if (needed.height() <= metrics.lineSpacing() * 2 + 1)
            break;
        // True only on the last pass, when even the smallest font needs more than two lines. The
        // text is cut to two widths less four average characters, which leaves slack for the space
        // lost where a line wraps: a width of 300 with characters of 8 gives 568.
        if (scale - 0.02 < 0.74 - 1e-9)
            shown = metrics.elidedText(m_fullTitle, Qt::ElideRight, width * 2 - metrics.averageCharWidth() * 4);
    }
    m_title->setFont(font);
    // The two lines are measured with the full-size font, so the height limit does not drop by the
    // shrunken line spacing; only the accent room follows the fitted font.
    m_title->setMaximumHeight(accentRoomAbove(font) + QFontMetrics(m_titleFont).lineSpacing() * 2 + 2);
    m_title->setText(shown);
}

void PlayerCard::refreshPosition()
{
    const double duration = m_state.duration();
    // A length of 0 would give an empty range, so the scale is at least one second long.
    m_position->setValueRange(0.0, std::max(duration, 1.0));
    m_position->setModelValue(m_state.progress());
    m_elapsed->setText(formatPlaybackTime(m_state.progress()));
    m_length->setText(formatPlaybackTime(duration));
}

void PlayerCard::refreshPills()
{
    setPlayingPill(m_playingPill, m_state.isPlaying());
    m_countPill->setContent(trackCountText(m_state.tracks().size()), QStringLiteral("\u266B"), false);
    // Playing changes reach the artwork through here, as isPlayingChanged is not connected to
    // refreshTrack().
    m_artwork->setPlaying(m_state.isPlaying());
}

} // namespace vesk

#include "moc_PlayerCard.cpp"
