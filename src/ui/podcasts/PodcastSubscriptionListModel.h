#pragma once

#include <QAbstractListModel>
#include <QPointer>
#include <QUuid>

namespace vesk {

class PodcastStore;

// The sidebar's rows: one per subscription of the store, in store order.
class PodcastSubscriptionListModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        SubscriptionIDRole = Qt::UserRole + 1,
        SubtitleRole,
        UnplayedCountRole,
    };

    explicit PodcastSubscriptionListModel(PodcastStore& store, QObject* parent = nullptr);

    // The store's list changed.
    void reload();
    int rowOf(const QUuid& subscriptionID) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;

private:
    QPointer<PodcastStore> m_store;
};

} // namespace vesk
