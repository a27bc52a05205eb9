#pragma once

#include "organize/VeskLibraryOrganizer.h"

#include <memory>

namespace vesk {

class VeskDirectPCMPlayer;
class VeskPreferences;
class VeskProfessionalSuiteStore;
class VeskStudioAudioEngine;

// The professional suite's program objects: its store and the studio's two
// players. Each is made on first use, so a session that never reaches the
// suite starts none of their threads, plug-ins or devices, and quitting
// never makes one. The application model owns this and hands it to the
// delegate and the suite's windows.
//
// Main thread only.
class ProfessionalSuite {
public:
    // The preferences, when given, must outlive the suite.
    explicit ProfessionalSuite(VeskPreferences* preferences);
    ~ProfessionalSuite();
    ProfessionalSuite(const ProfessionalSuite&) = delete;
    ProfessionalSuite& operator=(const ProfessionalSuite&) = delete;

    VeskProfessionalSuiteStore& store();
    VeskStudioAudioEngine& studioEngine();
    VeskDirectPCMPlayer& directPCMPlayer();
    bool hasStore() const { return m_store != nullptr; }
    bool hasStudioEngine() const { return m_studioEngine != nullptr; }
    bool hasDirectPCMPlayer() const { return m_directPCMPlayer != nullptr; }

    // How library and queue records follow files the organizer moved, what
    // holds back the watched folders while it moves them, and how the
    // records of copies an undo removed go; kept for a store made later.
    // Empty: none.
    void setOrganizerRecordRelinker(VeskLibraryOrganizer::RecordRelinker relinker,
        VeskLibraryOrganizer::MoveHold hold = {}, VeskLibraryOrganizer::RecordRemover remover = {});

    // Shuts down what was made: the store first, so its operation stops
    // before the engines it may use go away.
    void shutdown();

private:
    VeskPreferences* m_preferences = nullptr;
    VeskLibraryOrganizer::RecordRelinker m_relinker;
    VeskLibraryOrganizer::MoveHold m_moveHold;
    VeskLibraryOrganizer::RecordRemover m_recordRemover;
    std::unique_ptr<VeskStudioAudioEngine> m_studioEngine;
    std::unique_ptr<VeskDirectPCMPlayer> m_directPCMPlayer;
    // Last: it goes first, before the engines.
    std::unique_ptr<VeskProfessionalSuiteStore> m_store;
};

} // namespace vesk
