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
    enum Role { IsHeaderRole = Qt::UserRole + 1, CountRole, DepthRole, SymbolRole, IsRenamingRole, IsDropTargetRole, IndentRole };

    struct Row {
        QString title;
        bool isHeader = false;
        PlayerSymbol symbol = PlayerSymbol::musicNote;
        qint64 count = 0;
        int depth = 0;
        QString toolTip;
        std::optional<LibrarySidebarSelection> selection;
        // What identifies the row across rebuilds.
        QString key;
        // Points of indentation per level of depth.
        int indentPerLevel = 12;
        // False while the count is still worked out: the row shows none.
        bool hasCount = true;
    };

    explicit LibrarySidebarModel(QObject* parent = nullptr);

    void setSummary(const LibrarySidebarSummary& summary, qint64 recordCount);
    // The rows under the "Playlists" header.
    void setPlaylistRows(QList<Row> rows);
    // While set, rebuilds change the rows in place (removals, moves,
    // insertions) instead of resetting, so that a widget placed on a row,
    // such as a rename field, stays with it.
    void setKeepsRowsInPlace(bool keeps) { m_keepsRowsInPlace = keeps; }
    // The row being renamed and the playlist row under a drag (by key).
    void setRenamingKey(const QString& key);
    void setDropTargetKey(const QString& key);
    // The row of a key; -1 when none has it.
    int rowOfKey(const QString& key) const;
    const Row& row(int index) const { return m_rows.at(index); }
    // The row of a selection; -1 when none stands for it.
    int rowOf(const LibrarySidebarSelection& selection) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    void rebuild();
    void changeInPlace(const QList<Row>& fresh);
    void emitRowChanged(const QString& key);

    QList<Row> m_rows;
    QList<Row> m_summaryRows;
    QList<Row> m_playlistRows;
    bool m_keepsRowsInPlace = false;
    QString m_renamingKey;
    QString m_dropTargetKey;
};

} // namespace vesk
