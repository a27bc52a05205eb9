#pragma once

#include "ui/library/LibraryAlbumGroups.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

// The album grid: one card per album (cover, title, artist, track count) in
// adaptive columns. Covers are asked for only for the cards in view; a card
// that leaves the view withdraws its request and drops its cover, and a new
// artwork revision reloads the cards in view.
class LibraryAlbumGrid : public QAbstractScrollArea {
    Q_OBJECT
public:
    using ArtworkRequest = std::function<void(const LibraryTrackRecord& record, int maxPixelSize,
        std::function<void(std::optional<QImage>)> done, std::stop_token stop)>;

    static constexpr int kMinimumCardWidth = 138;
    static constexpr int kMaximumCardWidth = 180;
    static constexpr int kColumnSpacing = 16;
    static constexpr int kRowSpacing = 18;
    static constexpr int kPadding = 18;
    static constexpr int kArtworkPixelSize = 384;

    LibraryAlbumGrid(ArtworkRequest request, QWidget* parent = nullptr);
    ~LibraryAlbumGrid() override;

    // Another source of covers (the cards in view ask it afresh).
    void setArtworkRequest(ArtworkRequest request);
    void setGroups(QList<LibraryAlbumGroup> groups);
    const QList<LibraryAlbumGroup>& groups() const { return m_groups; }
    // The record ids selected in the window: a card holding any is outlined.
    void setSelectedIDs(const QSet<QString>& ids);
    void setArtworkRevision(qint64 revision);
    // The card at a viewport point; -1 for none.
    int cardAt(const QPoint& point) const;
    QRect cardRect(int card) const;
    // The groups whose covers are being asked for or shown.
    QStringList loadingOrShownGroupIDs() const;

Q_SIGNALS:
    void albumClicked(int card);
    void albumMenuRequested(int card, const QPoint& globalPosition);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Load {
        QString key;
        std::shared_ptr<std::stop_source> stop;
        std::optional<QImage> image;
    };
    struct Layout {
        int columns = 1;
        int cardWidth = kMinimumCardWidth;
        int cardHeight = 0;
        int left = kPadding;
    };

    Layout layout() const;
    void updateScrollRange();
    void followVisibleCards();
    void withdrawAll();
    QString loadKey(const LibraryAlbumGroup& group) const;
    bool isSelected(const LibraryAlbumGroup& group) const;

    ArtworkRequest m_request;
    QList<LibraryAlbumGroup> m_groups;
    QSet<QString> m_selectedIDs;
    qint64 m_artworkRevision = 0;
    QHash<QString, Load> m_loads;
};

} // namespace vesk
