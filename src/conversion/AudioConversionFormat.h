#pragma once

#include <QHashFunctions>
#include <QString>

#include <array>
#include <optional>

namespace vesk {

// An output format of the audio converter. The kinds are listed in the order
// the conversion window offers them; the raw value is the stored form.
struct AudioConversionFormat {
    enum class Kind { wav, aiff, caf, alac, flac, aac };
    static constexpr std::array<Kind, 6> kAllKinds{Kind::wav, Kind::aiff, Kind::caf, Kind::alac, Kind::flac, Kind::aac};

    Kind kind = Kind::wav;

    QString id() const { return rawValue(kind); }
    friend bool operator==(const AudioConversionFormat&, const AudioConversionFormat&) = default;

    static QString rawValue(Kind kind);
    // The kind stored as `raw`; nothing for an unknown value.
    static std::optional<Kind> kindFromRawValue(const QString& raw);
    // The output file's extension; ALAC and AAC share "m4a".
    static QString fileExtension(Kind kind);
};

inline size_t qHash(const AudioConversionFormat& format, size_t seed = 0)
{
    return qHashMulti(seed, static_cast<int>(format.kind));
}

} // namespace vesk
