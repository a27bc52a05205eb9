#pragma once

#include "ui/podcasts/AddPodcastFeedView.h"

#include "podcasts/PodcastStorageAuditReport.h"

#include "ui/panels/FilePanel.h"

#include "core/VeskOperationSlot.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>
#include <stop_token>

class QLabel;
class QLineEdit;
class QListView;
class QSplitter;
class QStackedWidget;
class QTableView;
class QToolButton;
class QPushButton;

namespace vesk {

class PodcastBottomPanel;
class PodcastBusyIndicator;
class PodcastEmptyStateView;
class PodcastEpisodeDelegate;
class PodcastEpisodeTableModel;
class ElidedLabel;
class PodcastStatusLine;
class PodcastStore;
class PodcastSubscriptionListModel;
struct PodcastEpisode;
struct PodcastSubscription;
class TemporarySessions;

// The content of the "Vesk Podcasts" window: a toolbar (subscribe, refresh,
// import OPML, storage audit, search, close), the subscriptions in a
// sidebar, the selected subscription's episodes in a table, and the bottom
// panel. It keeps no podcast data of its own: it shows the store's state and
// changes it only through the store's operations; episodes play through the
// temporary podcast session. It owns the selection, the search text, the
// error text and the operations it starts; closing it stops them all, and
// their late results change nothing.
class PodcastsView : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMinimumWidth = 900;
    static constexpr int kMinimumHeight = 560;

    // What the view asks of the desktop and the window around it; empty
    // functions take the desktop's own (the file panel, the file manager,
    // the default handler of a URL) and do nothing for closing.
    struct Services {
        std::function<void()> closeWindow;
        FileChooser chooseFiles;
        std::function<void(const QString& path)> revealFile;
        std::function<void(const QUrl& url)> openURL;
    };

    // Makes the sessions' podcast store when there is none yet.
    explicit PodcastsView(TemporarySessions& sessions, Services services = {}, QWidget* parent = nullptr);
    ~PodcastsView() override;

    PodcastStore& store() const { return m_store; }

    // The view state.
    std::optional<QUuid> selectedSubscriptionID() const { return m_selectedSubscriptionID; }
    void selectSubscription(const std::optional<QUuid>& subscriptionID);
    const QSet<QString>& selectedEpisodeIDs() const { return m_selectedEpisodeIDs; }
    void setSelectedEpisodeIDs(const QSet<QString>& ids);
    QString searchText() const;
    std::optional<QString> operationError() const { return m_operationError; }
    const std::optional<PodcastStorageAuditReport>& storageAudit() const { return m_storageAudit; }
    const std::optional<QString>& storageAuditError() const { return m_storageAuditError; }
    bool isImporting() const { return m_importRunning; }
    bool isAuditing() const { return m_auditSlot.isRunning(); }
    qsizetype feedOperationCount() const { return m_feedOperations.size(); }
    const PodcastSubscription* selectedSubscription() const;

    // The operations.
    void startFeedOperation(const QUrl& url, bool subscribing);
    void importOPML();
    void startStorageAudit();
    void showAddFeed();
    void playEpisode(const PodcastEpisode& episode, const PodcastSubscription& subscription);
    // The table's primary action: the first of `ids` in stored order.
    void playFirstSelected(const QSet<QString>& ids);
    // Renews every generation and stops every operation.
    void stopOperations();
    // The episode menu for `ids` (the shown rows a click hands over), built
    // afresh; empty when no id names an episode of the subscription.
    QList<QAction*> episodeMenuActions(const QSet<QString>& ids, QObject* parent);
    QList<QAction*> subscriptionMenuActions(const QUuid& subscriptionID, QObject* parent);

    // The parts, for tests and for a look.
    QToolButton* subscribeButton() const { return m_subscribe; }
    QToolButton* refreshButton() const { return m_refresh; }
    QToolButton* importButton() const { return m_import; }
    QToolButton* auditButton() const { return m_audit; }
    QLineEdit* searchField() const { return m_search; }
    QPushButton* closeButton() const { return m_close; }
    QListView* sidebar() const { return m_sidebar; }
    QWidget* statusRow() const { return m_statusRow; }
    PodcastStatusLine* statusLabel() const { return m_statusLabel; }
    PodcastBusyIndicator* statusSpinner() const { return m_statusSpinner; }
    QTableView* episodeTable() const { return m_table; }
    PodcastEpisodeTableModel* episodeModel() const { return m_episodes; }
    ElidedLabel* headerTitle() const { return m_headerTitle; }
    QLabel* headerCount() const { return m_headerCount; }
    QLabel* headerUpdated() const { return m_headerUpdated; }
    PodcastEmptyStateView* emptyState() const { return m_emptyAll; }
    PodcastEmptyStateView* detailEmptyState() const { return m_emptyDetail; }
    QSplitter* splitter() const { return m_split; }
    PodcastBottomPanel* bottomPanel() const { return m_bottom; }
    AddPodcastFeedView* addFeedView() const { return m_addFeed; }
    QMessageBox* errorAlert() const { return m_errorBox; }

protected:
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildSidebar();
    QWidget* buildDetail();
    void subscriptionsChanged();
    void showSubscription();
    void updateToolbar();
    void updateStatus();
    void updateHeader();
    void updateBottom();
    void updateDownloadIndicators();
    void applyIcons();
    void applySearch();
    void syncTableSelection();
    void tableSelectionChanged();
    void showEpisodeMenu(const QPoint& at);
    QSet<QString> shownSelectedEpisodeIDs() const;
    void showSubscriptionMenu(const QPoint& at);
    void setOperationError(const std::optional<QString>& message);
    void setPlayedForSelection(bool played);
    void downloadSelection();
    void finishImport(const QUuid& generation, int imported, int failed, const QStringList& refusals);

    TemporarySessions& m_sessions;
    PodcastStore& m_store;
    Services m_services;

    std::optional<QUuid> m_selectedSubscriptionID;
    QSet<QString> m_selectedEpisodeIDs;
    QList<QUuid> m_subscriptionOrder;
    std::optional<QString> m_operationError;
    QUuid m_importGeneration = QUuid::createUuid();
    bool m_importRunning = false;
    std::stop_source m_importStop{std::nostopstate};
    QHash<QUuid, std::stop_source> m_feedOperations;
    VeskOperationSlot m_auditSlot;
    std::optional<PodcastStorageAuditReport> m_storageAudit;
    std::optional<QString> m_storageAuditError;
    bool m_syncingSelection = false;

    QToolButton* m_subscribe = nullptr;
    QToolButton* m_refresh = nullptr;
    QToolButton* m_import = nullptr;
    QToolButton* m_audit = nullptr;
    QLineEdit* m_search = nullptr;
    QPushButton* m_close = nullptr;
    QStackedWidget* m_body = nullptr;
    PodcastEmptyStateView* m_emptyAll = nullptr;
    QSplitter* m_split = nullptr;
    QListView* m_sidebar = nullptr;
    PodcastSubscriptionListModel* m_subscriptions = nullptr;
    QWidget* m_statusRow = nullptr;
    QWidget* m_statusDivider = nullptr;
    PodcastBusyIndicator* m_statusSpinner = nullptr;
    PodcastStatusLine* m_statusLabel = nullptr;
    QStackedWidget* m_detail = nullptr;
    PodcastEmptyStateView* m_emptyDetail = nullptr;
    ElidedLabel* m_headerTitle = nullptr;
    QLabel* m_headerCount = nullptr;
    QLabel* m_headerUpdated = nullptr;
    QTableView* m_table = nullptr;
    PodcastEpisodeTableModel* m_episodes = nullptr;
    PodcastEpisodeDelegate* m_delegate = nullptr;
    QTimer m_busyTimer;
    double m_busyPhase = 0;
    PodcastBottomPanel* m_bottom = nullptr;
    QPointer<AddPodcastFeedView> m_addFeed;
    QPointer<QMessageBox> m_errorBox;
};

} // namespace vesk
