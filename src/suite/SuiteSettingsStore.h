#pragma once

#include "VeskSuiteSettingValues.h"

#include <QObject>

namespace vesk {

class VeskPreferences;

// The professional suite's nine settings, kept in the preferences under
// "com.quenmar.audio.professional.…": read once when the store is made
// (a missing or mistyped value gives the default), and written at once on
// every assignment, the same value included, except the stage meters.
// Without preferences the settings live for the process only.
//
// Main thread only.
class SuiteSettingsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool gaplessPCMEnabled READ gaplessPCMEnabled WRITE setGaplessPCMEnabled NOTIFY gaplessPCMEnabledChanged)
    Q_PROPERTY(bool stageMetersEnabled READ stageMetersEnabled WRITE setStageMetersEnabled NOTIFY stageMetersEnabledChanged)
    Q_PROPERTY(bool directPCMEnabled READ directPCMEnabled WRITE setDirectPCMEnabled NOTIFY directPCMEnabledChanged)
    Q_PROPERTY(bool embedArtwork READ embedArtwork WRITE setEmbedArtwork NOTIFY embedArtworkChanged)
    Q_PROPERTY(bool saveFolderArtwork READ saveFolderArtwork WRITE setSaveFolderArtwork NOTIFY saveFolderArtworkChanged)
    Q_PROPERTY(bool createTagBackups READ createTagBackups WRITE setCreateTagBackups NOTIFY createTagBackupsChanged)
    Q_PROPERTY(bool quickControllerFloats READ quickControllerFloats WRITE setQuickControllerFloats NOTIFY quickControllerFloatsChanged)

public:
    // The preferences, when given, must outlive the store.
    explicit SuiteSettingsStore(VeskPreferences* preferences, QObject* parent = nullptr);

    bool gaplessPCMEnabled() const { return m_gaplessPCMEnabled; }
    bool stageMetersEnabled() const { return m_stageMetersEnabled; }
    VeskSRCProfile srcProfile() const { return m_srcProfile; }
    bool directPCMEnabled() const { return m_directPCMEnabled; }
    VeskDSDOutputMode dsdMode() const { return m_dsdMode; }
    bool embedArtwork() const { return m_embedArtwork; }
    bool saveFolderArtwork() const { return m_saveFolderArtwork; }
    bool createTagBackups() const { return m_createTagBackups; }
    bool quickControllerFloats() const { return m_quickControllerFloats; }
    void setGaplessPCMEnabled(bool value);
    // Kept for the process only: what the stage meters should govern is not
    // settled, so the preference is read but never written.
    void setStageMetersEnabled(bool value);
    void setSRCProfile(VeskSRCProfile value);
    void setDirectPCMEnabled(bool value);
    void setDSDMode(VeskDSDOutputMode value);
    void setEmbedArtwork(bool value);
    void setSaveFolderArtwork(bool value);
    void setCreateTagBackups(bool value);
    void setQuickControllerFloats(bool value);

Q_SIGNALS:
    void gaplessPCMEnabledChanged();
    void stageMetersEnabledChanged();
    void srcProfileChanged();
    void directPCMEnabledChanged();
    void dsdModeChanged();
    void embedArtworkChanged();
    void saveFolderArtworkChanged();
    void createTagBackupsChanged();
    void quickControllerFloatsChanged();

private:
    void load();
    void writeBool(const char* key, bool value);

    VeskPreferences* m_preferences = nullptr;

    bool m_gaplessPCMEnabled = false;
    bool m_stageMetersEnabled = true;
    VeskSRCProfile m_srcProfile = VeskSRCProfile::high;
    bool m_directPCMEnabled = false;
    VeskDSDOutputMode m_dsdMode = VeskDSDOutputMode::pcm;
    bool m_embedArtwork = false;
    bool m_saveFolderArtwork = true;
    bool m_createTagBackups = true;
    bool m_quickControllerFloats = true;
};

} // namespace vesk
