#pragma once

#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

class QFileDialog;
class QLabel;

namespace vesk {

// How a modal file panel is set up: an open panel (files, folders, one or
// several) or a save panel with a suggested name. Every file can be chosen
// unless name filters are given; the first filter is the one shown.
struct FilePanelSettings {
    enum class Kind { open, save };

    Kind kind = Kind::open;
    QString title;
    // A line above the file list; empty: none.
    QString message;
    // The accept button's text; empty: the panel's own ("Open", "Save" or
    // "Choose").
    QString prompt;
    bool files = true;
    bool folders = false;
    bool multiple = false;
    QStringList nameFilters;
    // The file name a save panel suggests.
    QString defaultName;
    // The folder the panel opens in; empty: where the last accepted panel
    // left off (see FilePanel::lastFolder).
    QString startingFolder;
    // A save panel that allows one type: its extension (no dot), appended to
    // a chosen name that does not already end in it before the panel asks
    // whether to replace an existing file, so that it asks about the file
    // that is written.
    QString defaultSuffix;
};

// `path` ending in "." + `suffix` (compared without case); empty suffix:
// `path` as it is.
QString withDefaultSuffix(const QString& path, const QString& suffix);

// A modal file panel built from `FilePanelSettings`. It is Qt's own file
// dialog (not the desktop's), because that one can hand back files and
// folders from one choice, and it shows the panel's message above the list.
class FilePanel : public QDialog {
    Q_OBJECT

public:
    explicit FilePanel(const FilePanelSettings& settings, QWidget* parent = nullptr);

    // What the user chose, as local file URLs, once the panel was accepted.
    QList<QUrl> chosenURLs() const;
    QFileDialog& fileDialog() const { return *m_files; }
    QLabel* messageLabel() const { return m_message; }

    // Runs the panel modally; nothing when it was cancelled.
    static std::optional<QList<QUrl>> choose(const FilePanelSettings& settings, QWidget* parent);

    // Where a panel that names no starting folder opens: the folder that
    // holds what the last accepted panel of this run chose, else the home
    // folder; never the folder the program happened to be started from.
    static QString lastFolder();

private:
    QString m_defaultSuffix;
    QFileDialog* m_files = nullptr;
    QLabel* m_message = nullptr;
};

// Shows a panel and answers the choice (nothing: cancelled). The panel
// functions take one so that their checks and hand-offs run without a
// window in tests.
using FileChooser = std::function<std::optional<QList<QUrl>>(const FilePanelSettings&, QWidget*)>;

} // namespace vesk
