#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace vesk {

// What a preflight predicts for a batch, without writing anything.
struct AudioConversionPreflight {
    static constexpr int kMaximumDestinationExamples = 8;

    int totalSources = 0;
    int readySources = 0;
    int invalidSources = 0;
    int existingDestinationCount = 0;
    int plannedRenameCount = 0;
    int sourceDestinationConflictCount = 0;
    int64_t sourceBytes = 0;
    QList<QString> destinationExamples;

    friend bool operator==(const AudioConversionPreflight&, const AudioConversionPreflight&) = default;
};

// One source's outcome in a batch: the file written, or the failure's text.
struct AudioConversionResult {
    QString source;
    std::optional<QString> destination;
    std::optional<QString> errorDescription;

    bool isFailure() const { return !destination || errorDescription; }
    friend bool operator==(const AudioConversionResult&, const AudioConversionResult&) = default;
};

} // namespace vesk
