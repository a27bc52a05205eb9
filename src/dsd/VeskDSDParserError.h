#pragma once

#include "core/VeskError.h"

#include <QString>

namespace vesk {

// Why a DSF or DFF file, or a conversion of one, was refused. Every refusal
// of the DSD parser, reader and converters is `malformed` with a short
// detail naming the failed check; a file that is neither DSF nor DFF is
// `unsupported`.
struct VeskDSDParserError {
    enum class Kind {
        malformed = 1,
        unsupported = 2,
    };

    // Media-domain errors of this kind carry kCodeBase + kind as their code.
    static constexpr int kCodeBase = 0x4453'4400;

    Kind kind = Kind::malformed;
    QString detail;

    static VeskError malformed(const QString& detail);
    static VeskError unsupported();

    QString description() const;
    VeskError toError() const;
    // Whether `error` is a DSD refusal of `kind` (with `detail`, when given).
    static bool is(const VeskError& error, Kind kind, const QString& detail = {});
};

} // namespace vesk
