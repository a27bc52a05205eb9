// What the podcasts window asks of the user for its operations: the OPML
// files to import, the feed to add, and the alert that tells a failure.

#include "ui/podcasts/PodcastsView.h"

#include "ui/podcasts/AddPodcastFeedView.h"
#include "ui/podcasts/PodcastWindowTexts.h"

#include <QMessageBox>

namespace vesk {

namespace {
FilePanelSettings opmlPanelSettings()
{
    FilePanelSettings settings;
    settings.title = QStringLiteral("Import Podcast Subscriptions");
    settings.prompt = QStringLiteral("Import");
    settings.files = true;
    settings.folders = false;
    settings.multiple = true;
    settings.nameFilters = {QStringLiteral("OPML subscription lists (*.opml *.xml)")};
    return settings;
}
} // namespace

void PodcastsView::importOPML()
{
    const std::optional<QList<QUrl>> chosen = m_services.chooseFiles(opmlPanelSettings(), this);
    if (!chosen || m_state->isImporting())
        return;
    QStringList paths;
    for (const QUrl& url : *chosen)
        paths.append(url.toLocalFile());
    m_state->importOPML(paths);
}

void PodcastsView::showAddFeed()
{
    if (m_addFeed) {
        m_addFeed->raise();
        return;
    }
    m_addFeed = new AddPodcastFeedView(QString(), std::nullopt,
        [this](const QUrl& url) { m_state->startFeedOperation(url, true); }, this);
    m_addFeed->setAttribute(Qt::WA_DeleteOnClose);
    m_addFeed->open();
}

void PodcastsView::showOperationError()
{
    const std::optional<QString>& message = m_state->operationError();
    if (!message) {
        // Closing the alert dismisses the error; a dismissal elsewhere
        // closes the alert.
        if (m_errorBox && m_errorBox->isVisible())
            m_errorBox->close();
        return;
    }
    if (!m_errorBox) {
        m_errorBox = new QMessageBox(QMessageBox::Warning, PodcastWindowTexts::kErrorTitle, QString(), QMessageBox::Ok, this);
        m_errorBox->setTextFormat(Qt::PlainText);
        m_errorBox->setWindowModality(Qt::WindowModal);
        m_errorBox->setAttribute(Qt::WA_DeleteOnClose);
        connect(m_errorBox, &QMessageBox::finished, m_state, &PodcastsViewState::dismissOperationError);
        m_errorBox->setText(*message);
        m_errorBox->open();
        return;
    }
    m_errorBox->setText(*message);
}

} // namespace vesk
