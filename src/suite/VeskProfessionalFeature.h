#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vesk {

// The sixteen features of the professional suite, in the order the suite
// lists them. The raw value is the case name.
enum class VeskProfessionalFeature {
    buildValidation,
    physicalMetadata,
    batchArtwork,
    pcmGapless,
    signalPathMeters,
    masteringSRC,
    directPCM,
    audioUnits,
    dsdDoP,
    cueSheets,
    extendedCodecs,
    libraryOrganization,
    deviceSynchronization,
    albumArtWall,
    professionalScrubbing,
    quickController,
};

const QList<VeskProfessionalFeature>& allProfessionalFeatures();
QString rawValue(VeskProfessionalFeature feature);
std::optional<VeskProfessionalFeature> professionalFeatureFromRawValue(const QString& raw);
QString featureTitle(VeskProfessionalFeature feature);
QString featureDetail(VeskProfessionalFeature feature);

// Whether a feature can be used right now, and the sentence that says why.
struct VeskFeatureCapability {
    VeskProfessionalFeature feature = VeskProfessionalFeature::buildValidation;
    bool available = false;
    QString detail;
    QString id() const { return rawValue(feature); }
};

} // namespace vesk
