/*
 * Holds the suite's settings in memory and mirrors them to the preferences. Construction fills the
 * members directly, without signals; after that a setter assigns and announces the value first and
 * then writes it, except where it is kept for the process only. A directly connected slot
 * therefore sees the new member while the stored value may still be the old one. Loading and
 * writing spell each key separately, so a renamed key has to change in both places.
 */
#include "SuiteSettingsStore.h"

#include "core/VeskSettingAssignment.h"
#include "platform/VeskPreferences.h"

namespace vesk {

namespace {

// The trailing dot belongs to the prefix: key("gapless") ends in "professional.gapless". Changing
// it would leave values saved earlier unread.
const QString kPrefix = QStringLiteral("com.quenmar.audio.professional.");
// Every assignment is announced, the same value included, as it is written.
constexpr VeskAnnouncePolicy kAnnounce = VeskAnnouncePolicy::always;

QString key(const char* name)
{
    return kPrefix + QLatin1String(name);
}

} // namespace

SuiteSettingsStore::SuiteSettingsStore(VeskPreferences* preferences, QObject* parent)
    : QObject(parent)
    , m_preferences(preferences)
{
    load();
}

void SuiteSettingsStore::load()
{
    if (!m_preferences)
        return;
    // The fallback applies only when no value comes back, so a stored false stays false even where
    // the default is true, as for "folder-artwork".
    auto boolean = [&](const char* name, bool fallback) {
        return m_preferences->boolValue(key(name)).value_or(fallback);
    };
    m_gaplessPCMEnabled = boolean("gapless", false);
    m_stageMetersEnabled = boolean("signal-meters", true);
    // A stored name that srcProfileFromRawValue does not recognise gives the high profile.
    m_srcProfile = srcProfileFromRawValue(m_preferences->stringValue(key("src-profile")).value_or(QString()))
                       .value_or(VeskSRCProfile::high);
    m_directPCMEnabled = boolean("direct-pcm", false);
    // The match is exact: "DoP" or any other text selects PCM.
    m_dsdMode = m_preferences->stringValue(key("dsd-mode")).value_or(QString()) == QLatin1String("dop")
        ? VeskDSDOutputMode::dop
        : VeskDSDOutputMode::pcm;
    m_embedArtwork = boolean("embed-artwork", false);
    m_saveFolderArtwork = boolean("folder-artwork", true);
    m_createTagBackups = boolean("tag-backups", true);
    m_quickControllerFloats = boolean("quick-floating", true);
}

void SuiteSettingsStore::writeBool(const char* name, bool value)
{
    if (m_preferences)
        m_preferences->setBool(key(name), value);
}

void SuiteSettingsStore::setGaplessPCMEnabled(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::gaplessPCMEnabledChanged, m_gaplessPCMEnabled, value, kAnnounce);
    writeBool("gapless", value);
}

void SuiteSettingsStore::setStageMetersEnabled(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::stageMetersEnabledChanged, m_stageMetersEnabled, value, kAnnounce);
}

void SuiteSettingsStore::setSRCProfile(VeskSRCProfile value)
{
    assignSetting(*this, &SuiteSettingsStore::srcProfileChanged, m_srcProfile, value, kAnnounce);
    if (m_preferences)
        m_preferences->setString(key("src-profile"), rawValue(value));
}

void SuiteSettingsStore::setDirectPCMEnabled(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::directPCMEnabledChanged, m_directPCMEnabled, value, kAnnounce);
    writeBool("direct-pcm", value);
}

void SuiteSettingsStore::setDSDMode(VeskDSDOutputMode value)
{
    assignSetting(*this, &SuiteSettingsStore::dsdModeChanged, m_dsdMode, value, kAnnounce);
    // load looks for the literal "dop", so rawValue has to keep giving that text for the DoP mode
    // to survive a restart.
    if (m_preferences)
        m_preferences->setString(key("dsd-mode"), rawValue(value));
}

void SuiteSettingsStore::setEmbedArtwork(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::embedArtworkChanged, m_embedArtwork, value, kAnnounce);
    writeBool("embed-artwork", value);
}

void SuiteSettingsStore::setSaveFolderArtwork(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::saveFolderArtworkChanged, m_saveFolderArtwork, value, kAnnounce);
    writeBool("folder-artwork", value);
}

void SuiteSettingsStore::setCreateTagBackups(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::createTagBackupsChanged, m_createTagBackups, value, kAnnounce);
    writeBool("tag-backups", value);
}

void SuiteSettingsStore::setQuickControllerFloats(bool value)
{
    assignSetting(*this, &SuiteSettingsStore::quickControllerFloatsChanged, m_quickControllerFloats, value, kAnnounce);
    // The default is true, so the false has to be stored; without the key the next start would
    // turn floating on again.
    writeBool("quick-floating", value);
}

} // namespace vesk

#include "moc_SuiteSettingsStore.cpp"
