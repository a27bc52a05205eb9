#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QUuid>

namespace vesk {

// The search field's text as typed (playlistSearchInput) and the text the
// playlist table filters by (playlistSearchText), applied 0.18 s after the
// last edit so that a long table is not filtered on every keystroke. A text
// of only whitespace clears the applied text at once.
//
// What the owner calls when:
//   - every edit of the search field: setPlaylistSearchInput
//   - the search is cleared (and when the duplicates view is shown):
//     clearPlaylistSearch
//   - termination: cancelPendingUpdate
//   - relay playlistSearchInputChanged / playlistSearchTextChanged as the
//     published properties of the same names
// Main thread only.
class PlaylistSearchText : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString playlistSearchInput READ playlistSearchInput NOTIFY playlistSearchInputChanged)
    Q_PROPERTY(QString playlistSearchText READ playlistSearchText NOTIFY playlistSearchTextChanged)

public:
    static constexpr int kDebounceMilliseconds = 180;

    explicit PlaylistSearchText(QObject* parent = nullptr);

    const QString& playlistSearchInput() const { return m_input; }
    const QString& playlistSearchText() const { return m_text; }
    // Whether an edit waits for its debounce.
    bool hasPendingUpdate() const { return m_debounce.isActive(); }
    QUuid pendingUpdateID() const { return m_updateID; }

    // A new input text; the same text as before schedules nothing.
    void setPlaylistSearchInput(const QString& text);
    // Applies `text` exactly as typed when `updateID` is still the latest
    // update; a superseded or cleared update changes nothing.
    void applyDebouncedSearchInput(const QUuid& updateID, const QString& text);
    // Empties the input and the applied text at once; an update still
    // waiting never applies.
    void clearPlaylistSearch();
    // Drops an update still waiting, leaving both texts as they are.
    void cancelPendingUpdate();

Q_SIGNALS:
    void playlistSearchInputChanged(const QString& input);
    void playlistSearchTextChanged(const QString& text);

private:
    void scheduleUpdate(const QString& text);
    void setText(const QString& text);

    QString m_input;
    QString m_text;
    QString m_pendingText;
    QUuid m_updateID;
    QTimer m_debounce;
};

} // namespace vesk
