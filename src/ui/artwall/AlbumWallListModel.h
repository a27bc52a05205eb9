#pragma once

#include "ui/artwall/VeskAlbumWallAlbum.h"

#include <QAbstractListModel>

namespace vesk {

class VeskAlbumArtWallModel;

// The art wall's albums as rows of a list, one per album in the wall
// model's order; reset whenever a grouping lands.
class AlbumWallListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { keyRole = Qt::UserRole + 1, artistRole };

    // The texts under a cover: an empty title or artist gets a stand-in.
    static QString titleText(const VeskAlbumWallAlbum& album);
    static QString artistText(const VeskAlbumWallAlbum& album);

    explicit AlbumWallListModel(VeskAlbumArtWallModel& wall, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    const VeskAlbumWallAlbum* album(int row) const;

private:
    VeskAlbumArtWallModel& m_wall;
};

} // namespace vesk
