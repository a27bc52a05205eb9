/*
 * Turns the organizer's refusals into errors of the generic domain and recognises them again
 * later. Each factory pairs a kind with its path and goes through toError, which adds the kind to
 * the code base and stores the finished sentence; kindOf undoes that sum, so the two must change
 * together.
 */
#include "VeskLibraryOrganizerError.h"

namespace vesk {

QString VeskLibraryOrganizerError::description() const
{
    switch (kind) {
    case Kind::unsafeFile:
        return QStringLiteral("Vesk refused an unsafe file or symbolic link: ") + path;
    case Kind::sourceChanged:
        return QStringLiteral("Organization stopped because the source changed while it was being copied: ") + path;
    case Kind::destinationChanged:
        return QStringLiteral("Undo stopped because this organized file changed after the operation: ") + path;
    case Kind::folderMoved:
        return QStringLiteral("Undo stopped because a folder it was putting files back into was moved or renamed: ")
            + path;
    }
    // A value outside the enumerators matches no case and yields the bare path.
    return path;
}

VeskError VeskLibraryOrganizerError::toError() const
{
    return VeskError{VeskError::Domain::Generic, kCodeBase + static_cast<int>(kind), path, description()};
}

std::optional<VeskLibraryOrganizerError::Kind> VeskLibraryOrganizerError::kindOf(const VeskError& error)
{
    if (error.domain != VeskError::Domain::Generic)
        return std::nullopt;
    // The cast can give a value that is no enumerator: 16102 gives 2, sourceChanged, while 16105
    // gives 5, matches nothing and ends as nullopt. A new kind must be listed here too, or it is
    // not recognised.
    switch (static_cast<Kind>(error.code - kCodeBase)) {
    case Kind::unsafeFile:
    case Kind::sourceChanged:
    case Kind::destinationChanged:
    case Kind::folderMoved:
        return static_cast<Kind>(error.code - kCodeBase);
    }
    return std::nullopt;
}

VeskError VeskLibraryOrganizerError::unsafeFile(const QString& path)
{
    return VeskLibraryOrganizerError{Kind::unsafeFile, path}.toError();
}

VeskError VeskLibraryOrganizerError::sourceChanged(const QString& path)
{
    return VeskLibraryOrganizerError{Kind::sourceChanged, path}.toError();
}

VeskError VeskLibraryOrganizerError::destinationChanged(const QString& path)
{
    return VeskLibraryOrganizerError{Kind::destinationChanged, path}.toError();
}

VeskError VeskLibraryOrganizerError::folderMoved(const QString& path)
{
    return VeskLibraryOrganizerError{Kind::folderMoved, path}.toError();
}

} // namespace vesk
