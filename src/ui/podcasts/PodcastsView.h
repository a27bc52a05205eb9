#pragma once

#include "ui/podcasts/AddPodcastFeedView.h"
#include "ui/podcasts/PodcastsViewState.h"

#include "podcasts/PodcastStorageAuditReport.h"

#include "ui/panels/FilePanel.h"

#include <QMessageBox>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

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
class SessionStores;
class TemporarySessions;

// The content of the "Vesk Podcasts" window: a toolbar (subscribe, refresh,
// import OPML, storage audit, search, close), the subscriptions in a
// sidebar, the selected subscription's episodes in a table, and the bottom
// panel. It shows its `PodcastsViewState`, which holds the selection, the
// search text, the errors and the operations of the window, and forwards
// what the user does to it; closing the window stops those operations, and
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

    // Makes the podcast store of `stores` when there is none yet.
    PodcastsView(TemporarySessions& sessions, SessionStores& stores, Services services = {}, QWidget* parent = nullptr);
    ~PodcastsView() override;

    PodcastsViewState& state() const { return *m_state; }
    PodcastStore& store() const { return m_state->store(); }

    // The view state, as the state object holds it.
    std::optional<QUuid> selectedSubscriptionID() const { return m_state->selectedSubscriptionID(); }
    void selectSubscription(const std::optional<QUuid>& id) { m_state->selectSubscription(id); }
    const QSet<QString>& selectedEpisodeIDs() const { return m_state->selectedEpisodeIDs(); }
    void setSelectedEpisodeIDs(const QSet<QString>& ids) { m_state->setSelectedEpisodeIDs(ids); }
    QString searchText() const { return m_state->searchText(); }
    std::optional<QString> operationError() const { return m_state->operationError(); }
    const std::optional<PodcastStorageAuditReport>& storageAudit() const { return m_state->storageAudit(); }
    const std::optional<QString>& storageAuditError() const { return m_state->storageAuditError(); }
    bool isImporting() const { return m_state->isImporting(); }
    bool isAuditing() const { return m_state->isAuditing(); }
    qsizetype feedOperationCount() const { return m_state->feedOperationCount(); }
    const PodcastSubscription* selectedSubscription() const { return m_state->selectedSubscription(); }

    // The operations, as the window's controls start them.
    void startFeedOperation(const QUrl& url, bool subscribing) { m_state->startFeedOperation(url, subscribing); }
    // Asks for the OPML files, then imports them.
    void importOPML();
    void startStorageAudit() { m_state->startStorageAudit(); }
    void showAddFeed();
    void playEpisode(const PodcastEpisode& episode, const PodcastSubscription& subscription)
    {
        m_state->playEpisode(episode, subscription);
    }
    void playFirstSelected(const QSet<QString>& ids) { m_state->playFirst(ids); }
    void stopOperations() { m_state->stopOperations(); }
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
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildToolbar();
    QWidget* buildSidebar();
    QWidget* buildDetail();
    void connectState();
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
    void showOperationError();

    PodcastsViewState* m_state = nullptr;
    Services m_services;
    // Set while the table's selection is written from the state's, or the
    // state's from the table's: neither is written back.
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
