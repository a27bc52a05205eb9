#pragma once

#include "ui/playlist/PlaylistTrackReference.h"

#include <QDialog>

class QLineEdit;

namespace vesk {

class AppState;

// "Edit Local Title": asks for a new display title of one queue entry. The
// title is Vesk's own; the audio file is not changed.
class PlaylistLocalTitleDialog : public QDialog {
    Q_OBJECT
public:
    inline static const QString kMessage = QStringLiteral("Edit Local Title");
    inline static const QString kInformativeText =
        QStringLiteral("This changes Vesk's local display title only. The audio file is not modified.");

    PlaylistLocalTitleDialog(const QString& currentTitle, QWidget* parent = nullptr);

    QLineEdit* titleField() const { return m_titleField; }
    QString title() const;

private:
    QLineEdit* m_titleField = nullptr;
};

// Runs the dialog for the referenced entry and, when it is saved, gives the
// new title to the state, only if the queue still holds that track at that
// index once the dialog closes (the queue may change while it is open).
void editPlaylistTrackTitle(AppState& state, const PlaylistTrackReference& reference, QWidget* parent);

} // namespace vesk
