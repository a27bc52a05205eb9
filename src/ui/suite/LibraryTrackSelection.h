#pragma once

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

namespace vesk {

// The Tags & Art tab's picked library records and the anchor a Shift-click
// extends from. Ids are record ids (file paths).
struct LibraryTrackSelection {
    QSet<QString> selected;
    std::optional<QString> anchor;

    // Every record; the anchor on the last (none for an empty library).
    void selectAll(const QStringList& libraryIDs);
    void clear();
    // A click on the row `clicked`, with Shift (`extend`) and Ctrl
    // (`toggle`) held or not. Shift with an anchor that is still in the
    // library selects the range between them (added with Ctrl) and keeps
    // the anchor; otherwise Ctrl toggles the row, a plain click selects it
    // alone, and the row becomes the anchor.
    void click(const QStringList& libraryIDs, const QString& clicked, bool extend, bool toggle);
};

} // namespace vesk
