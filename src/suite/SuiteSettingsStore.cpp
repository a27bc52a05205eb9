#include "SuiteSettingsStore.h"

#include "platform/VeskPreferences.h"

namespace vesk {

namespace {

const QString kPrefix = QStringLiteral("com.quenmar.audio.professional.");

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
    auto boolean = [&](const char* name, bool fallback) {
        return m_preferences->boolValue(key(name)).value_or(fallback);
    };
    m_gaplessPCMEnabled = boolean("gapless", false);
    m_stageMetersEnabled = boolean("signal-meters", true);
    m_srcProfile = srcProfileFromRawValue(m_preferences->stringValue(key("src-profile")).value_or(QString()))
                       .value_or(VeskSRCProfile::high);
    m_directPCMEnabled = boolean("direct-pcm", false);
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
    m_gaplessPCMEnabled = value;
    Q_EMIT gaplessPCMEnabledChanged();
    writeBool("gapless", value);
}

void SuiteSettingsStore::setStageMetersEnabled(bool value)
{
    m_stageMetersEnabled = value;
    Q_EMIT stageMetersEnabledChanged();
}

void SuiteSettingsStore::setSRCProfile(VeskSRCProfile value)
{
    m_srcProfile = value;
    Q_EMIT srcProfileChanged();
    if (m_preferences)
        m_preferences->setString(key("src-profile"), rawValue(value));
}

void SuiteSettingsStore::setDirectPCMEnabled(bool value)
{
    m_directPCMEnabled = value;
    Q_EMIT directPCMEnabledChanged();
    writeBool("direct-pcm", value);
}

void SuiteSettingsStore::setDSDMode(VeskDSDOutputMode value)
{
    m_dsdMode = value;
    Q_EMIT dsdModeChanged();
    if (m_preferences)
        m_preferences->setString(key("dsd-mode"), rawValue(value));
}

void SuiteSettingsStore::setEmbedArtwork(bool value)
{
    m_embedArtwork = value;
    Q_EMIT embedArtworkChanged();
    writeBool("embed-artwork", value);
}

void SuiteSettingsStore::setSaveFolderArtwork(bool value)
{
    m_saveFolderArtwork = value;
    Q_EMIT saveFolderArtworkChanged();
    writeBool("folder-artwork", value);
}

void SuiteSettingsStore::setCreateTagBackups(bool value)
{
    m_createTagBackups = value;
    Q_EMIT createTagBackupsChanged();
    writeBool("tag-backups", value);
}

void SuiteSettingsStore::setQuickControllerFloats(bool value)
{
    m_quickControllerFloats = value;
    Q_EMIT quickControllerFloatsChanged();
    writeBool("quick-floating", value);
}

} // namespace vesk
