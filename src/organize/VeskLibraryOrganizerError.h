#pragma once

#include "core/VeskError.h"

#include <QString>

#include <optional>

namespace vesk {

// The organizer's own refusals. Each carries the path it is about; the
// sentence is the case's text followed directly by that path. They are
// errors of the generic domain whose code is kCodeBase + the kind.
struct VeskLibraryOrganizerError {
    static constexpr int kCodeBase = 16'100;

    enum class Kind {
        unsafeFile = 1,
        sourceChanged = 2,
        destinationChanged = 3,
        folderMoved = 4,
    };

    Kind kind = Kind::unsafeFile;
    QString path;

    // A file to be hashed, or an existing destination, is a symbolic link or
    // not a regular file; also a manifest that the undo will not follow.
    static VeskError unsafeFile(const QString& path);
    // A copy no longer matches its source, or a moved source changed before
    // it was removed.
    static VeskError sourceChanged(const QString& path);
    // An installed copy does not match what was recorded for it.
    static VeskError destinationChanged(const QString& path);
    // A folder an undo puts files back into was moved or renamed (or another
    // stands at its path) since the undo began.
    static VeskError folderMoved(const QString& path);

    QString description() const;
    VeskError toError() const;
    // The organizer's refusal of `error`, when it is one.
    static std::optional<Kind> kindOf(const VeskError& error);
    static bool is(const VeskError& error, Kind kind) { return kindOf(error) == kind; }
};

} // namespace vesk
