#include "state/sessions/SessionStores.h"

#include "podcasts/PodcastStore.h"
#include "radio/InternetRadioStore.h"
#include "radio/RadioStationFile.h"

#include "core/VeskAppFolders.h"

#include <QDir>

namespace vesk {

SessionStores::SessionStores(VeskPreferences& preferences)
    : m_preferences(preferences)
{
}

SessionStores::~SessionStores() = default;

InternetRadioStore& SessionStores::radio()
{
    // Read on the thread pool: a window that opens over a long list shows
    // at once; a caller that needs the list waits for it.
    if (!m_radio)
        m_radio = std::make_unique<InternetRadioStore>(
            RadioStationFile::defaultPath(), m_preferences, InternetRadioStore::LoadInBackground{});
    return *m_radio;
}

PodcastStore& SessionStores::podcasts()
{
    if (!m_podcasts) {
        const VeskResult<QString> folder = VeskAppFolders::dataDirectory();
        // A data folder that cannot be made now makes the saves fail, which
        // the store's status line says.
        m_podcasts = std::make_unique<PodcastStore>(
            folder ? *folder : QDir::homePath() + QStringLiteral("/.local/share/Vesk"), m_preferences);
    }
    return *m_podcasts;
}

void SessionStores::saveRadioIfCreated()
{
    if (m_radio)
        m_radio->saveNow();
}

void SessionStores::shutDownPodcastsIfCreated()
{
    if (m_podcasts)
        m_podcasts->shutdown();
}

} // namespace vesk
