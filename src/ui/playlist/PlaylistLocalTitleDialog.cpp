/*
 * Asks for a title in a modal dialog and passes the answer to the state. The dialog class only
 * collects text; the free function resolves the queue entry, runs the dialog and applies the
 * result.
 */
#include "ui/playlist/PlaylistLocalTitleDialog.h"

#include "state/appstate/AppState.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace vesk {

namespace {

constexpr int kFieldWidth = 320;

} // namespace

PlaylistLocalTitleDialog::PlaylistLocalTitleDialog(const QString& currentTitle, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(kMessage);
    auto* layout = new QVBoxLayout(this);
    auto* message = new QLabel(kMessage, this);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    auto* informative = new QLabel(kInformativeText, this);
    informative->setWordWrap(true);
    m_titleField = new QLineEdit(currentTitle, this);
    m_titleField->setMinimumWidth(kFieldWidth);
    // With the whole title selected, typing replaces it at once.
    m_titleField->selectAll();
    auto* buttons = new QDialogButtonBox(this);
    QPushButton* save = buttons->addButton(QStringLiteral("Save"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    save->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(message);
    layout->addWidget(informative);
    layout->addWidget(m_titleField);
    layout->addWidget(buttons);
}

QString PlaylistLocalTitleDialog::title() const
{
    return m_titleField->text();
}

void editPlaylistTrackTitle(AppState& state, const PlaylistTrackReference& reference, QWidget* parent)
{
    const std::optional<qsizetype> index = reference.resolve(state.tracks());
    if (!index)
        return;
    // exec() runs its own event loop, so the state can be destroyed while the dialog is open; the
    // guarded pointer then reads null and the title is dropped.
    QPointer<AppState> guarded(&state);
    PlaylistLocalTitleDialog dialog(state.tracks()[*index].title, parent);
    if (dialog.exec() != QDialog::Accepted || !guarded)
        return;
    // The index found before the dialog opened is not reused, because the queue may have changed
    // since.
    if (const std::optional<qsizetype> still = reference.resolve(guarded->tracks()))
        guarded->applyLocalTitle(dialog.title(), *still);
}

} // namespace vesk

#include "moc_PlaylistLocalTitleDialog.cpp"
