#pragma once

#include "ui/podcasts/PodcastEpisodeActions.h"

#include "podcasts/PodcastStorageAuditReport.h"

#include "platform/WatchedFolderPathChange.h"

#include "core/VeskOperationSlot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vesk {

class PodcastStore;
class SessionStores;
class WatchedFolderMonitor;
class TemporarySessions;
struct PodcastEpisode;
struct PodcastSubscription;

// What the podcasts window holds while it is open, with every operation of
// the window: the selected subscription (which follows the store's list),
// the selected episodes, the search text, the feed operations, the OPML
// import, the storage audit and the error to tell. It keeps no podcast data:
// it changes the store only through the store's operations, and an action
// on a set of episodes is one store operation, announced once. Episodes
// play through the temporary podcast session.
//
// Feed operations, the import and the audit run in the background; closing
// the window (`stopOperations`, also on destruction) stops them all and
// their late results change nothing. Main thread only.
//
// An episode's file may go, be emptied or be replaced outside Vesk while the
// window is open: the downloads folder is watched, and each change there (or
// the window coming back to the front, `recheckEpisodeFiles`) tells the rows
// and the action bar to read the files again, so that both say the same with
// no other row chosen. While the store downloads, only changes at the files
// episodes record (or at folders holding them) count: the downloads' own
// writes are read at their ends.
class PodcastsViewState : public QObject {
    Q_OBJECT
public:
    // What the state asks of the desktop; empty functions take the desktop's
    // own (the file manager, the default handler of a URL).
    struct Services {
        std::function<void(const QString& path)> revealFile;
        std::function<void(const QUrl& url)> openURL;
    };

    // Makes the podcast store of `stores` when there is none yet, and
    // selects its first subscription.
    PodcastsViewState(
        TemporarySessions& sessions, SessionStores& stores, Services services = {}, QObject* parent = nullptr);
    ~PodcastsViewState() override;

    TemporarySessions& sessions() const { return m_sessions; }
    PodcastStore& store() const { return m_store; }

    // ---- Selection and search ----
    std::optional<QUuid> selectedSubscriptionID() const { return m_selectedSubscriptionID; }
    // The selected subscription as the store holds it now; none when none is
    // selected.
    const PodcastSubscription* selectedSubscription() const;
    void selectSubscription(const std::optional<QUuid>& subscriptionID);
    // The selected episodes of the selected subscription, ids the search
    // hides included; they stay when another subscription is selected.
    const QSet<QString>& selectedEpisodeIDs() const { return m_selectedEpisodeIDs; }
    void setSelectedEpisodeIDs(const QSet<QString>& ids);
    // The rows `shownIDs` show were selected as `chosen`: a plain choice is
    // the whole selection; an extending one (Ctrl or Shift) keeps the
    // selected ids the search hides.
    void chooseShownEpisodes(const QSet<QString>& shownIDs, const QSet<QString>& chosen, bool extending);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);

    // ---- What the toolbar and the action bar offer ----
    bool canSubscribe() const;
    bool canRefresh() const;
    bool canImport() const;
    bool canAudit() const { return !isAuditing(); }
    // "Mark Played", "Mark Unplayed" and "Download" are shown while episodes
    // of the selected subscription are selected; "Download" is enabled while
    // one of them can be downloaded.
    bool hasEpisodeSelection() const;
    bool canDownloadSelection() const;
    // The title of the episode that plays, if one does.
    std::optional<QString> playingEpisodeTitle() const;
    // Episode files may have changed where no watch sees them (the window
    // was in the background): announces `episodeFilesChanged`.
    void recheckEpisodeFiles();

    // ---- Episodes ----
    // Plays `episode` and marks it played, whether or not the playback could
    // start (refusals are the application state's to show).
    void playEpisode(const PodcastEpisode& episode, const PodcastSubscription& subscription);
    // The table's primary action: the first of `ids` in stored order.
    void playFirst(const QSet<QString>& ids);
    // The action bar's buttons: they act on every selected episode, those
    // the search hides included.
    void markSelection(bool played);
    void downloadSelection();
    void stopPodcast();
    // The episode menu for `ids` (the shown rows a click hands over) in the
    // selected subscription; empty when no id names one of its episodes.
    QList<PodcastEpisodeActions::MenuItem> episodeMenuItems(const QSet<QString>& ids) const;
    // Runs a menu item on `ids` of the subscription the menu was made for:
    // the "Mark" and download items act on the whole set, the others on its
    // reference episode. Nothing happens once the subscription is gone.
    void runEpisodeMenuItem(PodcastEpisodeActions::MenuItem item, const QUuid& subscriptionID, const QSet<QString>& ids);

    // ---- Subscriptions ----
    void refreshAll();
    // The feed address of the subscription with `subscriptionID`; empty
    // when there is none or it has no address.
    QUrl feedURLOf(const QUuid& subscriptionID) const;
    void refreshSubscription(const QUuid& subscriptionID);
    void openFeedURL(const QUuid& subscriptionID);
    void unsubscribe(const QUuid& subscriptionID);

    // ---- Long operations ----
    // Subscribes to `url` (or refreshes its subscription); a new
    // subscription is selected when `subscribing`; a failure becomes the
    // operation error.
    void startFeedOperation(const QUrl& url, bool subscribing);
    qsizetype feedOperationCount() const { return m_feedOperations.size(); }
    // Imports the OPML files; refused while an import runs. Failed feeds and
    // refused files become the operation error.
    void importOPML(const QStringList& paths);
    bool isImporting() const { return m_importRunning; }
    // Audits the downloads folder; refused while an audit runs.
    void startStorageAudit();
    bool isAuditing() const { return m_auditSlot.isRunning(); }
    const std::optional<PodcastStorageAuditReport>& storageAudit() const { return m_storageAudit; }
    const std::optional<QString>& storageAuditError() const { return m_storageAuditError; }
    void dismissStorageAudit();
    void dismissStorageAuditError();
    const std::optional<QString>& operationError() const { return m_operationError; }
    void dismissOperationError();
    // Renews every generation and stops every operation.
    void stopOperations();

Q_SIGNALS:
    // The store's list changed; the selected subscription has followed it
    // (the first one when the selected one is gone).
    void subscriptionsChanged();
    void selectedSubscriptionChanged();
    void episodeSelectionChanged();
    void searchTextChanged();
    // An import or an audit started or ended.
    void operationsChanged();
    void storageAuditChanged();
    void operationErrorChanged();
    // An episode started or stopped playing (queued: the session announces
    // the playback before it records which episode plays).
    void playingChanged();
    // Files in the downloads folder changed outside the store's operations:
    // what the rows and the action bar show of downloads is read again.
    void episodeFilesChanged();

private:
    void followSubscriptions();
    void downloadsFolderChanged(const WatchedFolderPathChanges& changes);
    // Whether one of `changes` is at a file an episode records as its
    // download, or at a folder holding one.
    bool touchesRecordedDownload(const WatchedFolderPathChanges& changes) const;
    void setOperationError(const QString& message);
    void finishImport(const QUuid& generation, int imported, int failed, const QStringList& refusals);
    const PodcastSubscription* subscriptionWithID(const QUuid& subscriptionID) const;

    TemporarySessions& m_sessions;
    PodcastStore& m_store;
    Services m_services;

    std::optional<QUuid> m_selectedSubscriptionID;
    QList<QUuid> m_subscriptionOrder;
    QSet<QString> m_selectedEpisodeIDs;
    QString m_searchText;
    std::optional<QString> m_operationError;
    QUuid m_importGeneration = QUuid::createUuid();
    bool m_importRunning = false;
    std::stop_source m_importStop{std::nostopstate};
    QHash<QUuid, std::stop_source> m_feedOperations;
    VeskOperationSlot m_auditSlot;
    std::optional<PodcastStorageAuditReport> m_storageAudit;
    std::optional<QString> m_storageAuditError;
    // Ended first on destruction, so that no report is under way then.
    std::unique_ptr<WatchedFolderMonitor> m_downloadsWatch;
};

} // namespace vesk
