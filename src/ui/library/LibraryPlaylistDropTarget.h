#pragma once

#include <QObject>
#include <QPoint>
#include <QUuid>

#include <functional>
#include <optional>

class QDropEvent;
class QMimeData;
class QWidget;

namespace vesk {

// Makes the sidebar's manual playlist rows take drags of library rows. A
// drag is taken only when it carries the payload type and comes from a
// widget of this process (on X11 and Wayland any program may offer any
// type); other drags, and drags over any other row, are refused.
class LibraryPlaylistDropTarget : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        // The manual playlist whose row is at this viewport point.
        std::function<std::optional<QUuid>(const QPoint&)> manualPlaylistAt;
        // The row under the drag (none when it left the rows).
        std::function<void(std::optional<QUuid>)> setDropTarget;
        // Takes the dropped data for the playlist.
        std::function<void(const QMimeData*, const QUuid&)> drop;
    };

    LibraryPlaylistDropTarget(QWidget* viewport, Hooks hooks);

    static bool carriesTrackIDs(const QDropEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Hooks m_hooks;
};

} // namespace vesk
