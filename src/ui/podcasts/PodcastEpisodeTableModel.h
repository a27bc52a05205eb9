#pragma once

#include "ui/podcasts/PodcastEpisodeSearch.h"

#include "podcasts/PodcastSubscription.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QUuid>

#include <optional>

namespace vesk {

class PodcastStore;

// The episode table: the episodes of one subscription of the store that
// the search text shows, in stored order, in four columns (status, episode,
// date, duration). It reads the store's list at each call and keeps only
// the shown positions.
class PodcastEpisodeTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { statusColumn, episodeColumn, dateColumn, durationColumn, columnCount_ };
    enum Role {
        EpisodeIDRole = Qt::UserRole + 1,
        PlayedRole,
        SummaryRole,
        DownloadStateRole, // PodcastEpisodeActions::DownloadState as an int
    };
    inline static const QString kDownloadedHelp = QStringLiteral("Downloaded for offline playback");

    explicit PodcastEpisodeTableModel(PodcastStore& store, QObject* parent = nullptr);

    // The subscription shown; none shows no rows. The search starts anew.
    void setSubscription(const std::optional<QUuid>& subscriptionID);
    // Filters anew with `searchText`.
    void setSearchText(const QString& searchText);
    // The store's list changed: rows and search texts are made anew.
    void reload();
    // The download keys changed: only the status cells change.
    void refreshStatus();

    const PodcastSubscription* subscription() const;
    const PodcastEpisode* episodeAt(int row) const;
    int rowOf(const QString& episodeID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    void refilter();

    QPointer<PodcastStore> m_store;
    std::optional<QUuid> m_subscriptionID;
    qsizetype m_subscriptionIndex = -1;
    QString m_searchText;
    PodcastEpisodeSearch m_search;
    QList<qsizetype> m_rows;
};

} // namespace vesk
