#pragma once

#include <QStackedWidget>

class QLabel;

namespace vesk {

class DirectoryResultsTableModel;
class InternetRadioViewState;
class RadioEmptyStateView;
class RadioTableView;
struct RadioDirectoryResult;

// The Directory section: while a search runs, a busy indicator; after a
// failed or empty search, what went wrong; with results, their table; else
// how to search. Double click or Return plays a result; its menu plays,
// adds or opens the station's website.
class RadioDirectoryPane : public QStackedWidget {
    Q_OBJECT
public:
    inline static const QString kSearchingText = QStringLiteral("Searching the public radio directory\u2026");
    inline static const QString kFailedTitle = QStringLiteral("Directory Search Failed");
    inline static const QString kIdleTitle = QStringLiteral("Search Internet Radio");
    inline static const QString kIdleDetail = QStringLiteral(
        "Search by station name, country or genre. Results are not added to your library until you choose Add.");

    explicit RadioDirectoryPane(InternetRadioViewState& state, QWidget* parent = nullptr);

    RadioTableView* table() const { return m_table; }
    DirectoryResultsTableModel* model() const { return m_model; }
    QWidget* searchingPage() const { return m_searching; }
    RadioEmptyStateView* failedPage() const { return m_failed; }
    RadioEmptyStateView* idlePage() const { return m_idle; }

    // The context menu for the rows `ids`: the first of them in result
    // order, or nothing (an empty menu) outside the rows. The caller owns it.
    QMenu* menuFor(const QSet<QString>& ids, QWidget* parent) const;

private:
    void refresh();
    void selectionFromTable();
    QSet<QString> idsOf(const QList<QVariant>& ids) const;

    InternetRadioViewState& m_state;
    QWidget* m_searching = nullptr;
    RadioEmptyStateView* m_failed = nullptr;
    RadioEmptyStateView* m_idle = nullptr;
    RadioTableView* m_table = nullptr;
    DirectoryResultsTableModel* m_model = nullptr;
};

} // namespace vesk
