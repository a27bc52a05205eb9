#pragma once

#include "ui/common/PlayerSymbols.h"
#include "ui/library/LibrarySidebarSelection.h"
#include "ui/library/LibrarySidebarSummary.h"

#include <QAbstractListModel>

#include <optional>

namespace vesk {

// The library window's sidebar as one list: the "Library" header and its
// four lists with their counts, the "File Locations" header and its folder
// tree (left out while no folder holds a record), and the "Playlists"
// header. Headers are not selectable; every other row carries the selection
// it stands for.
class LibrarySidebarModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { IsHeaderRole = Qt::UserRole + 1, CountRole, DepthRole, SymbolRole };

    struct Row {
        QString title;
        bool isHeader = false;
        PlayerSymbol symbol = PlayerSymbol::musicNote;
        qint64 count = 0;
        int depth = 0;
        QString toolTip;
        std::optional<LibrarySidebarSelection> selection;
    };

    explicit LibrarySidebarModel(QObject* parent = nullptr);

    void setSummary(const LibrarySidebarSummary& summary, qint64 recordCount);
    const Row& row(int index) const { return m_rows.at(index); }
    // The row of a selection; -1 when none stands for it.
    int rowOf(const LibrarySidebarSelection& selection) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QList<Row> m_rows;
};

} // namespace vesk
