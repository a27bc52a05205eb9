#pragma once

#include <memory>

namespace vesk {

class InternetRadioStore;
class PodcastStore;
class VeskPreferences;

// The stores behind the stream sessions: the saved radio stations and the
// podcast subscriptions. Loading either costs start-up time, so each is
// made the first time something asks for it; until then the "if created"
// steps at quit have nothing to do. Their owner (the app model's services,
// a test's harness) hands this holder to the sessions and to the windows.
// Main thread only.
class SessionStores {
public:
    explicit SessionStores(VeskPreferences& preferences);
    ~SessionStores();
    SessionStores(const SessionStores&) = delete;
    SessionStores& operator=(const SessionStores&) = delete;

    // The saved stations, made on first use; the list is read (and seeded)
    // in the background, see InternetRadioStore.
    InternetRadioStore& radio();
    InternetRadioStore* radioIfCreated() const { return m_radio.get(); }
    // The podcast store, made on first use.
    PodcastStore& podcasts();

    // Writes the stations at once, when the store was ever created.
    void saveRadioIfCreated();
    // Saves and stops the podcast store, when it was ever created.
    void shutDownPodcastsIfCreated();

private:
    VeskPreferences& m_preferences;
    std::unique_ptr<InternetRadioStore> m_radio;
    std::unique_ptr<PodcastStore> m_podcasts;
};

} // namespace vesk
