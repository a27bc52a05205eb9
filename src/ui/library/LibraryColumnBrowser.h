#pragma once

#include "ui/library/LibraryDetailSnapshot.h"

#include <QWidget>

#include <optional>

class QListView;
class QStringListModel;

namespace vesk {

// Three equally wide lists side by side, Genre, Artist and Album, each with
// an "All" row first; choosing a row picks its value ("All" clears the
// pick). A pick whose value is not listed shows no chosen row.
class LibraryColumnBrowser : public QWidget {
    Q_OBJECT
public:
    static constexpr int kHeight = 138;
    enum Column { genreColumn, artistColumn, albumColumn };

    explicit LibraryColumnBrowser(QWidget* parent = nullptr);

    void show(const LibraryColumnBrowserSnapshot& lists, const std::optional<QString>& genre,
        const std::optional<QString>& artist, const std::optional<QString>& album);
    QListView* list(Column column) const { return m_lists[column]; }

Q_SIGNALS:
    void picked(Column column, std::optional<QString> value);

private:
    QListView* m_lists[3] = {};
    QStringListModel* m_models[3] = {};
    bool m_showing = false;
};

} // namespace vesk
