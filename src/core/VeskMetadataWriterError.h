#pragma once

#include "core/VeskError.h"

#include <QString>

namespace vesk {

// Why a tag write was refused. `detail` is a short lower-case phrase chosen
// by the thrower; `toError()` forms the user's sentence from it.
struct VeskMetadataWriterError {
    enum class Kind {
        unsupportedFormat = 1,
        malformedFile = 2,
        exportFailed = 3,
        unsupportedID3Feature = 4,
        exportUnavailable = 5,
    };

    Kind kind = Kind::malformedFile;
    QString detail;

    static VeskError malformedFile(const QString& detail);
    static VeskError unsupportedID3Feature(const QString& detail);
    static VeskError unsupportedFormat(const QString& detail);
    static VeskError exportFailed(const QString& detail);

    QString description() const;
    VeskError toError() const;
    // Whether `error` is this writer's refusal of the given kind.
    static bool is(const VeskError& error, Kind kind);
};

} // namespace vesk
