/*
 * Ties the suite's settings, services and operation runner together and works out which features
 * are usable at the moment. Each call for the feature table builds a new list from its two
 * arguments and the FFmpeg path the services report; nothing is cached here, so a caller asks
 * again once the track or the output has changed. Shutting down goes through the runner first and
 * the services second, and the runner's own shutdown flag is what makes a repeated call do
 * nothing.
 */
#include "VeskProfessionalSuiteStore.h"

namespace vesk {

// The dependencies arrive by value, so the candidate list and the provider factory can be moved on
// to the services, while the preferences pointer is passed on as it is.
VeskProfessionalSuiteStore::VeskProfessionalSuiteStore(Dependencies dependencies)
    : m_settings(dependencies.preferences)
    , m_services(SuiteServiceRegistry::Dependencies{
          std::move(dependencies.ffmpegCandidates), std::move(dependencies.makeArtworkSource)})
{
}

// Members go in reverse order of declaration: the runner, then the services, then the settings.
// Reordering them in the class changes this.
VeskProfessionalSuiteStore::~VeskProfessionalSuiteStore() = default;

void VeskProfessionalSuiteStore::shutdown()
{
    // The store keeps no flag of its own; it relies on the runner answering true once its shutdown
    // has been called.
    if (m_operations.didShutdown())
        return;
    m_operations.shutdown();
    // A download of the batch's provider that is still running ends now.
    m_services.cancelNetworkTransfers();
}

// ---- Features --------------------------------------------------------------

QList<VeskFeatureCapability> VeskProfessionalSuiteStore::capabilities(const std::optional<Track>& currentTrack,
    const QString& selectedOutputUID) const
{
    // Without a current track this is false, since the optional is tested before its URL is read.
    const bool localTrack = currentTrack && currentTrack->url.isLocalFile();
    // The comparison is with this one literal, so every other identifier counts as a physical
    // output.
    const bool physicalOutput = selectedOutputUID != QLatin1String("system-default-output");
    const std::optional<QString>& ffmpeg = m_services.ffmpegPath();

    QList<VeskFeatureCapability> list;
    for (VeskProfessionalFeature feature : allProfessionalFeatures()) {
        // A feature starts as available; only the gapless, direct PCM and extended codec cases
        // below replace that with a condition.
        VeskFeatureCapability capability{feature, true, {}};
        // There is no default case: a feature added without a case here would be listed as
        // available with an empty sentence.
        switch (feature) {
        case VeskProfessionalFeature::buildValidation:
            // This build has neither a source audit nor a universal build:
            // what checks it is the CI script's build and test run.
            capability.detail = QStringLiteral("Each build is checked by the CI script's full build and test run.");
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
            // A path of /usr/bin/ffmpeg gives "FFmpeg helper found at /usr/bin/ffmpeg."; without a
            // path the feature is listed as unavailable.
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
