#include "state/search/PlaylistSearchText.h"

#include "core/VeskText.h"
#include "core/VeskUuid.h"

namespace vesk {

PlaylistSearchText::PlaylistSearchText(QObject* parent)
    : QObject(parent)
{
    m_debounce.setSingleShot(true);
    // A coarse timer may fire up to 5 % early; the pause is a promise.
    m_debounce.setTimerType(Qt::PreciseTimer);
    m_debounce.setInterval(kDebounceMilliseconds);
    connect(&m_debounce, &QTimer::timeout, this,
        [this] { applyDebouncedSearchInput(m_updateID, m_pendingText); });
}

void PlaylistSearchText::setPlaylistSearchInput(const QString& text)
{
    // Text the user cannot tell apart (composed or decomposed accents) is
    // the same search.
    if (VeskText::canonicallyEqual(text, m_input))
        return;
    m_input = text;
    Q_EMIT playlistSearchInputChanged(m_input);
    scheduleUpdate(text);
}

void PlaylistSearchText::scheduleUpdate(const QString& text)
{
    m_debounce.stop();
    m_updateID = makeUuid();
    if (VeskText::trimmed(text).isEmpty()) {
        setText(QString());
        return;
    }
    m_pendingText = text;
    m_debounce.start();
}

void PlaylistSearchText::applyDebouncedSearchInput(const QUuid& updateID, const QString& text)
{
    if (updateID != m_updateID)
        return;
    m_debounce.stop();
    // Announced even when unchanged: typing away and back still applies.
    m_text = text;
    Q_EMIT playlistSearchTextChanged(m_text);
}

void PlaylistSearchText::cancelPendingUpdate()
{
    m_debounce.stop();
    m_updateID = makeUuid();
}

void PlaylistSearchText::clearPlaylistSearch()
{
    cancelPendingUpdate();
    if (!m_input.isEmpty()) {
        m_input.clear();
        Q_EMIT playlistSearchInputChanged(m_input);
    }
    setText(QString());
}

void PlaylistSearchText::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT playlistSearchTextChanged(m_text);
}

} // namespace vesk

#include "moc_PlaylistSearchText.cpp"
