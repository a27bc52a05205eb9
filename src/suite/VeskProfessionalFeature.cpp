/*
 * Maps the suite's features to raw names and display texts through one constant table. Going from
 * a feature to its texts uses the enumerator's value as the row index, while going from a raw name
 * back to a feature searches the rows. The full list is built from the same rows, so its order is
 * the table's order. A new feature therefore needs its enumerator and its row at the same
 * position.
 */
#include "VeskProfessionalFeature.h"

namespace vesk {

namespace {

// The pointers refer to string literals, which live as long as the program. The raw name is the
// key for lookups, and the other two texts are for display.
struct FeatureTexts {
    VeskProfessionalFeature feature;
    const char* raw;
    const char* title;
    const char* detail;
};

// Titles and details as the suite shows them; they name the Linux pieces
// behind each feature.
const FeatureTexts kFeatures[] = {
    {VeskProfessionalFeature::buildValidation, "buildValidation", "Universal Build Validation",
        "Checks project inputs, architectures and source integrity before release builds."},
    {VeskProfessionalFeature::physicalMetadata, "physicalMetadata", "Physical Metadata Writer",
        "Atomically writes tags and artwork to MP3, FLAC, MP4, WAV, AIFF and CAF files."},
    {VeskProfessionalFeature::batchArtwork, "batchArtwork", "Batch Artwork",
        "Resolves, stores and optionally embeds artwork for complete album groups."},
    {VeskProfessionalFeature::pcmGapless, "pcmGapless", "Sample-Accurate PCM Gapless",
        "Schedules PCM files through a prebuffered playback queue."},
    {VeskProfessionalFeature::signalPathMeters, "signalPathMeters", "Signal Path and Stage Meters",
        "Reports input, post-DSP and output stages with RMS, peak and clipping status."},
    {VeskProfessionalFeature::masteringSRC, "masteringSRC", "Mastering Sample-Rate Conversion",
        "Uses a high-quality resampler with selectable quality, algorithm and sample-rate targets."},
    {VeskProfessionalFeature::directPCM, "directPCM", "Direct PCM / Bit-Perfect Conditions",
        "Enforces the conditions required for an unchanged PCM path and audits every bypass."},
    {VeskProfessionalFeature::audioUnits, "audioUnits", "Audio Plug-in Host",
        "Discovers LV2 effects, hosts three slots and preserves full plug-in state."},
    {VeskProfessionalFeature::dsdDoP, "dsdDoP", "DSD / DoP",
        "Parses DSF/DFF, identifies DSD rates and creates DoP 1.1 frames or PCM previews."},
    {VeskProfessionalFeature::cueSheets, "cueSheets", "CUE Sheets",
        "Parses FILE/TRACK/INDEX/PREGAP metadata and exposes image files as virtual tracks."},
    {VeskProfessionalFeature::extendedCodecs, "extendedCodecs", "Extended Codecs",
        "Uses native decoders first and an explicitly discovered FFmpeg helper for additional formats."},
    {VeskProfessionalFeature::libraryOrganization, "libraryOrganization", "Physical Library Organization",
        "Moves or copies files by templates and records a reversible operation manifest."},
    {VeskProfessionalFeature::deviceSynchronization, "deviceSynchronization", "Device Synchronization",
        "Synchronizes playlists and media to writable mounted volumes with optional conversion."},
    {VeskProfessionalFeature::albumArtWall, "albumArtWall", "Album Art Wall",
        "Dedicated album wall and album detail navigation."},
    {VeskProfessionalFeature::professionalScrubbing, "professionalScrubbing", "Waveform, A\u2013B and Scrubbing",
        "Creates waveform envelopes, supports silent scrubbing and persistent A\u2013B loops."},
    {VeskProfessionalFeature::quickController, "quickController", "Quick Controller",
        "Always-on-top controller with artwork, progress, output and transport."},
};

const FeatureTexts& texts(VeskProfessionalFeature feature)
{
    // Enumerator values have to start at 0 and follow the rows: buildValidation is row 0,
    // physicalMetadata row 1 and quickController row 15. The row's own feature field is not
    // consulted here, so a row inserted out of step would give the later features a neighbour's
    // texts.
    return kFeatures[static_cast<int>(feature)];
}

} // namespace

const QList<VeskProfessionalFeature>& allProfessionalFeatures()
{
    // Built on the first call, with the thread-safe initialisation of a local static, and kept
    // afterwards, so the returned reference stays valid between calls.
    static const QList<VeskProfessionalFeature> all = [] {
        QList<VeskProfessionalFeature> list;
        for (const FeatureTexts& entry : kFeatures)
            list.append(entry.feature);
        return list;
    }();
    return all;
}

QString rawValue(VeskProfessionalFeature feature)
{
    return QString::fromLatin1(texts(feature).raw);
}

std::optional<VeskProfessionalFeature> professionalFeatureFromRawValue(const QString& raw)
{
    // The comparison is exact and case-sensitive: "cueSheets" finds its feature, "cuesheets" gives
    // nullopt. The result comes from the row's feature field, not from its position.
    for (const FeatureTexts& entry : kFeatures)
        if (raw == QLatin1String(entry.raw))
            return entry.feature;
    return std::nullopt;
}

QString featureTitle(VeskProfessionalFeature feature)
{
    // UTF-8 matters for the dash in "Waveform, A–B and Scrubbing", which a Latin-1 reading would
    // garble; the raw names are plain ASCII and do not need it.
    return QString::fromUtf8(texts(feature).title);
}

QString featureDetail(VeskProfessionalFeature feature)
{
    // Decoded like the title, since the scrubbing detail contains the same dash.
    return QString::fromUtf8(texts(feature).detail);
}

} // namespace vesk
