/*
 * Builds the error value for a save aimed at its own source, naming only the last path component
 * in the sentence.
 */
#include "VeskDestinationIsSource.h"

#include <QFileInfo>

namespace vesk {

VeskError destinationIsSourceError(const QString& destination)
{
    return VeskError::file(VeskFileErrorCode::fileWriteFileExists, destination,
        QStringLiteral("The file \u201C%1\u201D couldn\u2019t be saved because it is the source itself. Choose another "
                       "name.")
            .arg(QFileInfo(destination).fileName()));
}

} // namespace vesk
