/*
 * Makes the store, the studio engine and the player when each is first asked for, and returns the
 * same object from then on. The organizer callbacks are kept here and handed to the store either
 * when it is made or when they are set, so the two may happen in either order.
 */
#include "ProfessionalSuite.h"

#include "VeskProfessionalSuiteStore.h"

#include "conversion/VeskFFmpegExecutable.h"
#include "studio/VeskDirectPCMPlayer.h"
#include "studio/VeskStudioAudioEngine.h"

namespace vesk {

ProfessionalSuite::ProfessionalSuite(VeskPreferences* preferences)
    : m_preferences(preferences)
{
}

// Defined here because destroying the unique_ptr members needs the complete types, which the
// header only forward-declares.
ProfessionalSuite::~ProfessionalSuite() = default;

VeskProfessionalSuiteStore& ProfessionalSuite::store()
{
    if (!m_store) {
        VeskProfessionalSuiteStore::Dependencies dependencies;
        dependencies.preferences = m_preferences;
        dependencies.ffmpegCandidates = ffmpegExecutableCandidates();
        m_store = std::make_unique<VeskProfessionalSuiteStore>(std::move(dependencies));
        m_store->services().setOrganizerRecordRelinker(m_relinker, m_moveHold, m_recordRemover);
    }
    return *m_store;
}

VeskStudioAudioEngine& ProfessionalSuite::studioEngine()
{
    if (!m_studioEngine)
        m_studioEngine = std::make_unique<VeskStudioAudioEngine>();
    return *m_studioEngine;
}

VeskDirectPCMPlayer& ProfessionalSuite::directPCMPlayer()
{
    if (!m_directPCMPlayer)
        m_directPCMPlayer = std::make_unique<VeskDirectPCMPlayer>();
    return *m_directPCMPlayer;
}

void ProfessionalSuite::setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker,
    VeskLibraryOrganizer::MoveHold hold, VeskLibraryOrganizer::RecordRemover remover)
{
    // All three are replaced together, so leaving out the hold or the remover clears an earlier
    // one.
    m_relinker = std::move(relinker);
    m_moveHold = std::move(hold);
    m_recordRemover = std::move(remover);
    if (m_store)
        m_store->services().setOrganizerRecordRelinker(m_relinker, m_moveHold, m_recordRemover);
}

void ProfessionalSuite::shutdown()
{
    // The objects are shut down but not released, so a later accessor call returns the one already
    // shut down.
    if (m_store)
        m_store->shutdown();
    if (m_studioEngine)
        m_studioEngine->shutdown();
    if (m_directPCMPlayer)
        m_directPCMPlayer->shutdown();
}

} // namespace vesk
