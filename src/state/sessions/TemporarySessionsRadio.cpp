// Internet radio: the radio session (a station played in place of the
// queue), the titles its stream sends, the import of radio playlist files
// into the owner's station store, and that store's save at quit.

#include "state/sessions/TemporarySessions.h"

#include "state/sessions/SessionStores.h"
#include "state/sessions/StreamSessionTrack.h"
#include "state/sessions/TemporarySessionServices.h"

#include "radio/InternetRadioStore.h"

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

void TemporarySessions::saveRadioStore()
{
    m_stores.saveRadioIfCreated();
}

void TemporarySessions::startRadio(const InternetRadioStation& station)
{
    m_slots.cueQueueBuild.cancel();
    if (!isHttpStreamURL(station.streamURL)) {
        m_host.setErrorMessage(kInvalidRadioStationMessage);
        return;
    }
    if (m_host.isPlaylistOperationRunning()) {
        m_host.setErrorMessage(kRadioWaitMessage);
        return;
    }
    beginStreamSession(TemporarySession::radio);
    setCurrentRadioStation(station);
    const Track track = StreamSessionTrack::make(station.streamURL, station.name, radioSubtitle(station));
    playStreamSessionTrack(track, station.streamURL.toString(QUrl::FullyEncoded), 0);
}

void TemporarySessions::stopRadio(bool resume)
{
    m_services->restoreQueueSnapshot(*this, TemporarySession::radio, resume);
}

void TemporarySessions::setCurrentRadioStation(const std::optional<InternetRadioStation>& station)
{
    if (m_currentRadioStation == station)
        return;
    m_currentRadioStation = station;
    Q_EMIT currentRadioStationChanged();
}

void TemporarySessions::setCurrentStreamTitle(const std::optional<QString>& title)
{
    if (m_currentStreamTitle == title)
        return;
    m_currentStreamTitle = title;
    Q_EMIT currentStreamTitleChanged();
}

void TemporarySessions::handleStreamTitle(const QString& trackID, const QString& title)
{
    // Only the title of what plays now is shown; the track and the saved
    // state keep the station's own name.
    const std::optional<Track> current = m_host.currentTrack();
    if (!current || current->id != trackID || m_host.didPrepareForTermination())
        return;
    setCurrentStreamTitle(title);
}

void TemporarySessions::importRadioPlaylist(const QList<QUrl>& files)
{
    if (m_slots.radioPlaylistImport.isRunning()) {
        m_host.setErrorMessage(kRadioImportRunningMessage);
        return;
    }
    const VeskOperationSlot::Ticket ticket = m_slots.radioPlaylistImport.start();
    QPointer<TemporarySessions> self(this);
    m_stores.radio().importPlaylistFiles(files, ticket.stopToken,
        [self, id = ticket.id](const VeskResult<RadioPlaylistImportResult>& result) {
            if (self)
                self->finishRadioPlaylistImport(id, result);
        });
}

void TemporarySessions::finishRadioPlaylistImport(const QUuid& operationID, const VeskResult<RadioPlaylistImportResult>& result)
{
    // A cancelled import (quit) has no current id any more: nothing to say.
    if (!m_slots.radioPlaylistImport.isCurrent(operationID))
        return;
    m_slots.radioPlaylistImport.finish(operationID);
    if (!result.ok()) {
        if (!result.error().isCancelled())
            m_host.setErrorMessage(kRadioImportFailurePrefix + result.error().message);
        return;
    }
    if (result->notAddedCount > 0)
        m_host.setErrorMessage(result->notAddedMessage());
    else if (result->addedCount == 0)
        m_host.setErrorMessage(kNoNewRadioStreamMessage);
}

} // namespace vesk
