/*
 * Builds three side-by-side lists that narrow records by value and reports choices through one
 * signal. The constructor makes each list emit a pick when its current row changes; show() fills
 * the lists and restores the picks it is given. Both move the same selection, so a shared flag
 * silences the signal during show(), or a refresh would be reported as a new choice.
 */
#include "ui/library/LibraryColumnBrowser.h"

#include "ui/common/PanelDivider.h"
#include "ui/common/PanelFonts.h"
#include "ui/common/SecondaryText.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QStringListModel>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Both arrays are indexed by the number that is cast to a Column, so they must keep the enum's
// order.
const char* const kHeadings[] = {"Genre", "Artist", "Album"};
const char* const kAllRows[] = {"All Genres", "All Artists", "All Albums"};

} // namespace

LibraryColumnBrowser::LibraryColumnBrowser(QWidget* parent)
    : QWidget(parent)
{
    setFixedHeight(kHeight);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    for (int c = 0; c < 3; ++c) {
        if (c > 0)
            row->addWidget(new PanelDivider(Qt::Vertical, this));
        auto* column = new QVBoxLayout;
        column->setContentsMargins(0, 4, 0, 0);
        column->setSpacing(4);
        auto* heading = new QLabel(QString::fromLatin1(kHeadings[c]), this);
        heading->setFont(scaledFont(QApplication::font(), 10.5, QFont::Bold));
        heading->setContentsMargins(8, 0, 8, 0);
        showAsSecondaryText(heading);
        column->addWidget(heading);
        m_models[c] = new QStringListModel(this);
        m_lists[c] = new QListView(this);
        m_lists[c]->setAccessibleName(heading->text());
        m_lists[c]->setModel(m_models[c]);
        m_lists[c]->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_lists[c]->setSelectionMode(QAbstractItemView::SingleSelection);
        m_lists[c]->setUniformItemSizes(true);
        m_lists[c]->setTextElideMode(Qt::ElideRight);
        column->addWidget(m_lists[c], 1);
        row->addLayout(column, 1);
        connect(m_lists[c]->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this, c](const QModelIndex& current) {
                // Clearing a selection makes the current index invalid, which is not a pick.
                if (m_showing || !current.isValid())
                    return;
                Q_EMIT picked(Column(c),
                    current.row() == 0 ? std::nullopt : std::optional<QString>(current.data().toString()));
            });
    }
}

void LibraryColumnBrowser::show(const LibraryColumnBrowserSnapshot& lists, const std::optional<QString>& genre,
    const std::optional<QString>& artist, const std::optional<QString>& album)
{
    m_showing = true;
    const QStringList* values[] = {&lists.genres, &lists.artists, &lists.albums};
    const std::optional<QString>* picks[] = {&genre, &artist, &album};
    for (int c = 0; c < 3; ++c) {
        const QStringList rows = QStringList{QString::fromLatin1(kAllRows[c])} + *values[c];
        // Setting the strings resets the model and drops the current row, so equal rows are left
        // alone.
        if (m_models[c]->stringList() != rows)
            m_models[c]->setStringList(rows);
        // Row 0 is the "All" row, so values sit one lower: with Jazz and Rock listed, picking Rock
        // gives 1 + 1 = 2. An unlisted pick gives -1 + 1 = 0, the same as no pick, hence the
        // second test below.
        const int chosen = *picks[c] ? int(values[c]->indexOf(**picks[c])) + 1 : 0;
        QItemSelectionModel* selection = m_lists[c]->selectionModel();
        if (chosen > 0 || !*picks[c])
            selection->setCurrentIndex(m_models[c]->index(chosen), QItemSelectionModel::ClearAndSelect);
        else
            selection->clear();
    }
    m_showing = false;
}

} // namespace vesk

#include "moc_LibraryColumnBrowser.cpp"
