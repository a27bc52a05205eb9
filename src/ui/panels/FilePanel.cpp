#include "ui/panels/FilePanel.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace vesk {

namespace {

// Qt's file dialog in "existing files" mode steps into a folder instead of
// accepting it. Where folders may be chosen beside files, a choice that
// names only existing items is taken as it is, folders included; stepping
// into a folder stays on double-click.
//
// A save panel of one type settles the extension before the dialog checks
// the name: the name it asks about replacing is the file that is written.
class FilesAndFoldersDialog final : public QFileDialog {
public:
    FilesAndFoldersDialog(QWidget* parent, bool acceptsFolders, QString saveSuffix)
        : QFileDialog(parent)
        , m_acceptsFolders(acceptsFolders)
        , m_saveSuffix(std::move(saveSuffix))
    {
    }

    void accept() override
    {
        if (acceptMode() == AcceptSave)
            settleSuffix();
        if (!m_acceptsFolders) {
            QFileDialog::accept();
            return;
        }
        const QStringList chosen = selectedFiles();
        if (chosen.isEmpty())
            return;
        for (const QString& path : chosen) {
            if (!QFileInfo::exists(path)) {
                QFileDialog::accept(); // names what is missing
                return;
            }
        }
        QDialog::accept();
    }

private:
    void settleSuffix()
    {
        const QStringList chosen = selectedFiles();
        if (m_saveSuffix.isEmpty() || chosen.size() != 1 || QFileInfo(chosen.front()).isDir())
            return;
        const QString named = withDefaultSuffix(chosen.front(), m_saveSuffix);
        if (named == chosen.front())
            return;
        // The file list's selection (the file the typed name matched) names
        // the choice before the typed text does: it goes, and the name field
        // holds the name with its extension (selectFile leaves a field being
        // typed in as it is).
        selectFile(named);
        auto* name = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (name && selectedFiles() != QStringList(named))
            name->setText(QDir(directory()).relativeFilePath(named));
    }

    bool m_acceptsFolders;
    QString m_saveSuffix;
};

QFileDialog::FileMode openMode(const FilePanelSettings& settings)
{
    if (!settings.files)
        return QFileDialog::Directory;
    return settings.multiple || settings.folders ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile;
}

// Where the last accepted panel left off. One for the whole program, as a
// user meets one file panel: the next one opens where they left off.
QString& rememberedFolder()
{
    static QString folder;
    return folder;
}

} // namespace

FilePanel::FilePanel(const FilePanelSettings& settings, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(settings.title);
    setModal(true);

    const bool save = settings.kind == FilePanelSettings::Kind::save;
    auto* dialog = new FilesAndFoldersDialog(this, !save && settings.files && settings.folders,
        save ? settings.defaultSuffix : QString());
    m_files = dialog;
    // Embedded as a plain widget: the panel's own window carries the title.
    m_files->setWindowFlags(Qt::Widget);
    m_files->setOption(QFileDialog::DontUseNativeDialog, true);
    m_files->setSizeGripEnabled(false);
    m_files->setWindowTitle(settings.title);
    if (settings.kind == FilePanelSettings::Kind::save) {
        m_files->setAcceptMode(QFileDialog::AcceptSave);
        m_files->setFileMode(QFileDialog::AnyFile);
        m_files->selectFile(settings.defaultName);
    } else {
        m_files->setAcceptMode(QFileDialog::AcceptOpen);
        m_files->setFileMode(openMode(settings));
        if (!settings.files) {
            m_files->setOption(QFileDialog::ShowDirsOnly, true);
            // Folder mode picks one folder; its views can still take several.
            if (settings.multiple) {
                for (QAbstractItemView* view : m_files->findChildren<QAbstractItemView*>())
                    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
            }
        }
    }
    if (!settings.nameFilters.isEmpty())
        m_files->setNameFilters(settings.nameFilters);
    m_files->setDirectory(settings.startingFolder.isEmpty() ? lastFolder() : settings.startingFolder);
    if (settings.kind == FilePanelSettings::Kind::save)
        m_defaultSuffix = settings.defaultSuffix;
    // An empty label would stay on the button until the dialog next renames
    // it (as the user types): without a prompt the dialog's own stays.
    if (!settings.prompt.isEmpty())
        m_files->setLabelText(QFileDialog::Accept, settings.prompt);

    // The file dialog keeps its own margins; the message lines up with them.
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    if (!settings.message.isEmpty()) {
        m_message = new QLabel(settings.message, this);
        m_message->setWordWrap(true);
        if (const QLayout* inner = m_files->layout()) {
            const QMargins margins = inner->contentsMargins();
            m_message->setContentsMargins(margins.left(), margins.top(), margins.right(), 0);
        }
        layout->addWidget(m_message);
    }
    layout->addWidget(m_files);
    connect(m_files, &QDialog::finished, this, [this](int result) {
        // The folder that holds what was chosen, file or folder: a typed
        // path may lie outside the folder the panel showed.
        if (result == QDialog::Accepted) {
            const QStringList chosen = m_files->selectedFiles();
            rememberedFolder() = chosen.isEmpty() ? m_files->directory().absolutePath()
                                                  : QFileInfo(chosen.front()).absolutePath();
        }
        done(result);
    });
    resize(760, 480);
}

QList<QUrl> FilePanel::chosenURLs() const
{
    QList<QUrl> urls;
    for (const QString& path : m_files->selectedFiles())
        urls.append(QUrl::fromLocalFile(withDefaultSuffix(path, m_defaultSuffix)));
    return urls;
}

QString withDefaultSuffix(const QString& path, const QString& suffix)
{
    if (suffix.isEmpty() || path.endsWith(QLatin1Char('.') + suffix, Qt::CaseInsensitive))
        return path;
    return path + QLatin1Char('.') + suffix;
}

QString FilePanel::lastFolder()
{
    const QString& folder = rememberedFolder();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QDir::homePath();
}

std::optional<QList<QUrl>> FilePanel::choose(const FilePanelSettings& settings, QWidget* parent)
{
    FilePanel panel(settings, parent);
    if (panel.exec() != QDialog::Accepted)
        return std::nullopt;
    return panel.chosenURLs();
}

} // namespace vesk

#include "moc_FilePanel.cpp"
