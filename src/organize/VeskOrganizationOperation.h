#pragma once

#include <QString>

#include <optional>

namespace vesk {

// One completed file of an organization run, as its manifest records it.
struct VeskOrganizationOperation {
    // Standardized absolute path of the file before the run.
    QString source;
    // Standardized absolute path where the file was installed (after any
    // conflict name).
    QString destination;
    // The run was a move. Recorded before the source is removed, so a moved
    // entry's source may still exist when the run stopped at that removal.
    bool moved = false;
    // Absolute path of the backup of a file that the installation replaced.
    std::optional<QString> replacedBackup;
    // Size and SHA-256 (64 lower-case hexadecimal digits) of what was
    // installed. A run always writes both; a reader may find neither.
    std::optional<qint64> installedByteCount;
    std::optional<QString> installedSHA256;

    friend bool operator==(const VeskOrganizationOperation&, const VeskOrganizationOperation&) = default;
};

} // namespace vesk
