/*
 * Presents one subscription's episodes as a flat table whose rows are positions in the stored
 * list. A reload finds the subscription, hands its episodes to the search and filters them; a
 * changed search text only filters again. Cells are read from the store when asked for, so the
 * model has to be reloaded whenever the stored list changes, or its positions would point at other
 * episodes.
 */
#include "ui/podcasts/PodcastEpisodeTableModel.h"

#include "ui/podcasts/PodcastEpisodeActions.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include "podcasts/PodcastStore.h"

#include <QLocale>

namespace vesk {

PodcastEpisodeTableModel::PodcastEpisodeTableModel(PodcastStore& store, QObject* parent)
    : QAbstractTableModel(parent)
    , m_store(&store)
{
}

void PodcastEpisodeTableModel::setSubscription(const std::optional<QUuid>& subscriptionID)
{
    // The search text is kept, so the new subscription is filtered by it at once.
    m_subscriptionID = subscriptionID;
    reload();
}

void PodcastEpisodeTableModel::setSearchText(const QString& searchText)
{
    if (searchText == m_searchText)
        return;
    m_searchText = searchText;
    beginResetModel();
    refilter();
    endResetModel();
}

void PodcastEpisodeTableModel::reload()
{
    beginResetModel();
    // Stays at -1 when the subscription is no longer in the store, which leaves the table empty.
    m_subscriptionIndex = -1;
    if (m_store && m_subscriptionID) {
        const QList<PodcastSubscription>& subscriptions = m_store->subscriptions();
        for (qsizetype i = 0; i < subscriptions.size(); ++i) {
            if (subscriptions[i].id == *m_subscriptionID) {
                m_subscriptionIndex = i;
                break;
            }
        }
    }
    // Needs the index found above, and must come before filtering, since the search returns
    // positions in the list it was last given.
    m_search.setEpisodes(subscription() ? subscription()->episodes : QList<PodcastEpisode>());
    refilter();
    endResetModel();
}

void PodcastEpisodeTableModel::refreshStatus()
{
    // Without rows the last index would be row -1, which is not valid.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0, statusColumn), index(int(m_rows.size()) - 1, statusColumn));
}

void PodcastEpisodeTableModel::refilter()
{
    m_rows = subscription() ? m_search.matches(m_searchText) : QList<qsizetype>();
}

const PodcastSubscription* PodcastEpisodeTableModel::subscription() const
{
    // The store can be gone or its list shorter than at the last reload, so both are checked at
    // each call. The pointer returned leads into the store's list and must not be kept across a
    // change to it.
    if (!m_store || m_subscriptionIndex < 0 || m_subscriptionIndex >= m_store->subscriptions().size())
        return nullptr;
    return &m_store->subscriptions()[m_subscriptionIndex];
}

const PodcastEpisode* PodcastEpisodeTableModel::episodeAt(int row) const
{
    const PodcastSubscription* shown = subscription();
    if (!shown || row < 0 || row >= m_rows.size())
        return nullptr;
    const qsizetype stored = m_rows[row];
    // A stored position can lie past the end if episodes were removed and the model has not been
    // reloaded yet.
    return stored < shown->episodes.size() ? &shown->episodes[stored] : nullptr;
}

// Searches the shown rows only, so an episode hidden by the search text gives -1 just like an
// unknown id.
int PodcastEpisodeTableModel::rowOf(const QString& episodeID) const
{
    for (int row = 0; row < m_rows.size(); ++row) {
        if (const PodcastEpisode* episode = episodeAt(row); episode && episode->id == episodeID)
            return row;
    }
    return -1;
}

int PodcastEpisodeTableModel::rowCount(const QModelIndex& parent) const
{
    // The table is flat: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

int PodcastEpisodeTableModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : columnCount_;
}

QVariant PodcastEpisodeTableModel::data(const QModelIndex& index, int role) const
{
    const PodcastEpisode* episode = episodeAt(index.row());
    if (!episode)
        return {};
    switch (role) {
    case EpisodeIDRole: return episode->id;
    case PlayedRole: return episode->isPlayed;
    case SummaryRole: return episode->summary;
    case DownloadStateRole:
        return int(PodcastEpisodeActions::downloadState(
            subscription()->id, *episode, m_store ? m_store->downloadingEpisodeKeys() : QSet<QString>()));
    case Qt::ToolTipRole:
        // Asks this same method for the state, so the tooltip agrees with the mark that is drawn.
        if (index.column() == statusColumn
            && data(index, DownloadStateRole).toInt() == int(PodcastEpisodeActions::DownloadState::downloaded))
            return kDownloadedHelp;
        if (index.column() == episodeColumn)
            return PodcastWindowTexts::plainToolTip(episode->title);
        return {};
    case Qt::DisplayRole:
        switch (index.column()) {
        case episodeColumn: return episode->title;
        case dateColumn: return PodcastWindowTexts::episodeDateText(*episode, QLocale());
        case durationColumn: return PodcastWindowTexts::episodeDurationText(*episode);
        default: return {};
        }
    default: return {};
    }
}

QVariant PodcastEpisodeTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    switch (section) {
    case episodeColumn: return QStringLiteral("Episode");
    case dateColumn: return QStringLiteral("Date");
    case durationColumn: return QStringLiteral("Duration");
    default: return QString();
    }
}

} // namespace vesk

#include "moc_PodcastEpisodeTableModel.cpp"
