#include "VeskProfessionalSuiteStore.h"

#include "conversion/VeskFFmpegExecutable.h"
#include "tags/VeskProviderArtworkSource.h"

#include "platform/VeskPreferences.h"

#include <QThread>

#include <mutex>

namespace vesk {

namespace {

const QString kPrefix = QStringLiteral("com.quenmar.audio.professional.");

QString key(const char* name)
{
    return kPrefix + QLatin1String(name);
}

std::atomic<bool> g_sharedInstanceCreated{false};

} // namespace

VeskProfessionalSuiteStore& VeskProfessionalSuiteStore::shared()
{
    static VeskProfessionalSuiteStore* instance = [] {
        g_sharedInstanceCreated.store(true);
        Dependencies dependencies;
        dependencies.preferences = &VeskPreferences::standard();
        dependencies.ffmpegCandidates = ffmpegExecutableCandidates();
        auto* store = new VeskProfessionalSuiteStore(std::move(dependencies)); // lives as long as the process
        if (QCoreApplication::instance() && store->thread() != QCoreApplication::instance()->thread())
            store->moveToThread(QCoreApplication::instance()->thread());
        return store;
    }();
    return *instance;
}

bool VeskProfessionalSuiteStore::sharedInstanceCreated()
{
    return g_sharedInstanceCreated.load();
}

VeskProfessionalSuiteStore::VeskProfessionalSuiteStore(Dependencies dependencies, QObject* parent)
    : QObject(parent)
    , m_preferences(dependencies.preferences)
    , m_ffmpegPath(findFFmpegExecutable(dependencies.ffmpegCandidates))
{
    std::unique_ptr<VeskArtworkSource> artworkSource = dependencies.makeArtworkSource
        ? dependencies.makeArtworkSource()
        : std::make_unique<VeskProviderArtworkSource>();
    m_artworkSource = artworkSource.get();
    m_artworkService = std::make_unique<VeskSerialService<VeskArtworkBatchService>>(std::move(artworkSource));
    configureLibraryOrganizer();
    loadSettings();
}

VeskProfessionalSuiteStore::~VeskProfessionalSuiteStore()
{
    if (m_activeOperationTask)
        m_activeOperationTask->cancel();
}

// ---- Settings --------------------------------------------------------------

void VeskProfessionalSuiteStore::loadSettings()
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

void VeskProfessionalSuiteStore::writeBool(const char* name, bool value)
{
    if (m_preferences)
        m_preferences->setBool(key(name), value);
}

void VeskProfessionalSuiteStore::setGaplessPCMEnabled(bool value)
{
    m_gaplessPCMEnabled = value;
    Q_EMIT gaplessPCMEnabledChanged();
    writeBool("gapless", value);
}

void VeskProfessionalSuiteStore::setStageMetersEnabled(bool value)
{
    m_stageMetersEnabled = value;
    Q_EMIT stageMetersEnabledChanged();
}

void VeskProfessionalSuiteStore::setSRCProfile(VeskSRCProfile value)
{
    m_srcProfile = value;
    Q_EMIT srcProfileChanged();
    if (m_preferences)
        m_preferences->setString(key("src-profile"), rawValue(value));
}

void VeskProfessionalSuiteStore::setDirectPCMEnabled(bool value)
{
    m_directPCMEnabled = value;
    Q_EMIT directPCMEnabledChanged();
    writeBool("direct-pcm", value);
}

void VeskProfessionalSuiteStore::setDSDMode(VeskDSDOutputMode value)
{
    m_dsdMode = value;
    Q_EMIT dsdModeChanged();
    if (m_preferences)
        m_preferences->setString(key("dsd-mode"), rawValue(value));
}

void VeskProfessionalSuiteStore::setEmbedArtwork(bool value)
{
    m_embedArtwork = value;
    Q_EMIT embedArtworkChanged();
    writeBool("embed-artwork", value);
}

void VeskProfessionalSuiteStore::setSaveFolderArtwork(bool value)
{
    m_saveFolderArtwork = value;
    Q_EMIT saveFolderArtworkChanged();
    writeBool("folder-artwork", value);
}

void VeskProfessionalSuiteStore::setCreateTagBackups(bool value)
{
    m_createTagBackups = value;
    Q_EMIT createTagBackupsChanged();
    writeBool("tag-backups", value);
}

void VeskProfessionalSuiteStore::setQuickControllerFloats(bool value)
{
    m_quickControllerFloats = value;
    Q_EMIT quickControllerFloatsChanged();
    writeBool("quick-floating", value);
}

// ---- Features --------------------------------------------------------------

QList<VeskFeatureCapability> VeskProfessionalSuiteStore::capabilities(const std::optional<Track>& currentTrack,
    const QString& selectedOutputUID) const
{
    const bool localTrack = currentTrack && currentTrack->url.isLocalFile();
    const bool physicalOutput = selectedOutputUID != QLatin1String("system-default-output");
    const std::optional<QString> ffmpeg = m_ffmpegPath;

    QList<VeskFeatureCapability> list;
    for (VeskProfessionalFeature feature : allProfessionalFeatures()) {
        VeskFeatureCapability capability{feature, true, {}};
        switch (feature) {
        case VeskProfessionalFeature::buildValidation:
            capability.detail = QStringLiteral("Source audit and universal build script are included.");
            break;
        case VeskProfessionalFeature::physicalMetadata:
            capability.detail = QStringLiteral("Native MP3/FLAC writers and compatible-container export are available.");
            break;
        case VeskProfessionalFeature::batchArtwork:
            capability.detail = QStringLiteral("Local, embedded and online artwork resolution is available.");
            break;
        case VeskProfessionalFeature::pcmGapless:
            capability.available = localTrack;
            capability.detail = localTrack ? QStringLiteral("Current local track can enter the PCM queue.")
                                           : QStringLiteral("Select a local track.");
            break;
        case VeskProfessionalFeature::signalPathMeters:
            capability.detail = QStringLiteral("Input and processed stages are exposed by the processing tap.");
            break;
        case VeskProfessionalFeature::masteringSRC:
            capability.detail = QStringLiteral("Resampler quality profiles are available.");
            break;
        case VeskProfessionalFeature::directPCM:
            capability.available = physicalOutput;
            capability.detail = physicalOutput
                ? QStringLiteral("A physical output is selected.")
                : QStringLiteral("Select a physical output instead of System Default.");
            break;
        case VeskProfessionalFeature::audioUnits:
            capability.detail = QStringLiteral("LV2 plug-in discovery and three persistent slots are available.");
            break;
        case VeskProfessionalFeature::dsdDoP:
            capability.detail = QStringLiteral(
                "DSF/DFF parsing, PCM preview and DoP framing are available; DAC acceptance is checked at playback.");
            break;
        case VeskProfessionalFeature::cueSheets:
            capability.detail = QStringLiteral("CUE parser supports files, tracks, indexes, pregaps and metadata.");
            break;
        case VeskProfessionalFeature::extendedCodecs:
            capability.available = ffmpeg.has_value();
            capability.detail = ffmpeg
                ? QStringLiteral("FFmpeg helper found at ") + *ffmpeg + QLatin1Char('.')
                : QStringLiteral("Native codecs remain available; install FFmpeg to add APE/WavPack/WMA/Musepack.");
            break;
        case VeskProfessionalFeature::libraryOrganization:
            capability.detail = QStringLiteral("Copy/move templates and undo manifests are available.");
            break;
        case VeskProfessionalFeature::deviceSynchronization:
            capability.detail = QStringLiteral("Writable mounted volumes can be synchronized.");
            break;
        case VeskProfessionalFeature::albumArtWall:
        case VeskProfessionalFeature::professionalScrubbing:
        case VeskProfessionalFeature::quickController:
            capability.detail = QStringLiteral("Integrated UI is available.");
            break;
        }
        list.append(capability);
    }
    return list;
}

} // namespace vesk
