// Internet radio: the station store (made on first use, saved at quit), the
// radio session (a station played in place of the queue), the titles its
// stream sends, and the import of radio playlist files.

#include "state/appstate/AppState.h"

#include "state/sessions/StreamSessionTrack.h"

#include "radio/InternetRadioStore.h"
#include "radio/RadioStationFile.h"

#include <QPointer>

namespace vesk {

namespace {

// A station's subtitle: its country and its detail text, the country left
// out when empty.
QString radioSubtitle(const InternetRadioStation& station)
{
    const QString detail = station.detailText();
    return station.country.isEmpty() ? detail : station.country + QStringLiteral(" \u00B7 ") + detail;
}

bool isHttpStreamURL(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
}

} // namespace

void AppStateServices::saveRadioStoreIfCreated(AppState& state)
{
    state.saveRadioStore();
}

InternetRadioStore& AppState::radioStore()
{
    if (!m_radioStore)
        m_radioStore = std::make_unique<InternetRadioStore>(RadioStationFile::defaultPath(), m_preferences);
    return *m_radioStore;
}

void AppState::saveRadioStore()
{
    if (m_radioStore)
        m_radioStore->saveNow();
}

void AppState::startRadio(const InternetRadioStation& station)
{
    m_operations.cueQueueBuild.cancel();
    if (!isHttpStreamURL(station.streamURL)) {
        setErrorMessage(kInvalidRadioStationMessage);
        return;
    }
    if (isPlaylistOperationRunning()) {
        setErrorMessage(kRadioWaitMessage);
        return;
    }
    beginStreamSession(TemporarySession::radio);
    setCurrentRadioStation(station);
    const Track track = StreamSessionTrack::make(station.streamURL, station.name, radioSubtitle(station));
    playStreamSessionTrack(track, station.streamURL.toString(QUrl::FullyEncoded), 0);
}

void AppState::stopRadio(bool resume)
{
    m_services->restoreQueueSnapshot(*this, TemporarySession::radio, resume);
}

void AppState::setCurrentRadioStation(const std::optional<InternetRadioStation>& station)
{
    assign(m_currentRadioStation, station, &AppState::currentRadioStationChanged);
}

void AppState::setCurrentStreamTitle(const std::optional<QString>& title)
{
    assign(m_currentStreamTitle, title, &AppState::currentStreamTitleChanged);
}

void AppState::handleStreamTitle(const QString& trackID, const QString& title)
{
    // Only the title of what plays now is shown; the track and the saved
    // state keep the station's own name.
    const std::optional<Track> current = currentTrack();
    if (!current || current->id != trackID || m_didPrepareForTermination)
        return;
    setCurrentStreamTitle(title);
}

void AppState::importRadioPlaylist(const QList<QUrl>& files)
{
    if (m_operations.radioPlaylistImport.isRunning()) {
        setErrorMessage(kRadioImportRunningMessage);
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_operations.radioPlaylistImport.start();
    QPointer<AppState> self(this);
    radioStore().importPlaylistFiles(files, ticket.stopToken,
        [self, id = ticket.id](const VeskResult<RadioPlaylistImportResult>& result) {
            if (self)
                self->finishRadioPlaylistImport(id, result);
        });
}

void AppState::finishRadioPlaylistImport(const QUuid& operationID, const VeskResult<RadioPlaylistImportResult>& result)
{
    // A cancelled import (quit) has no current id any more: nothing to say.
    if (!m_operations.radioPlaylistImport.isCurrent(operationID))
        return;
    m_operations.radioPlaylistImport.finish(operationID);
    if (!result.ok()) {
        if (!result.error().isCancelled())
            setErrorMessage(kRadioImportFailurePrefix + result.error().message);
        return;
    }
    if (result->notAddedCount > 0)
        setErrorMessage(result->notAddedMessage());
    else if (result->addedCount == 0)
        setErrorMessage(kNoNewRadioStreamMessage);
}

} // namespace vesk
