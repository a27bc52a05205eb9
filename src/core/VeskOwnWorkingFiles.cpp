#include "VeskOwnWorkingFiles.h"

#include <QLatin1String>

namespace vesk {

bool isOwnWorkingFilePath(QStringView path)
{
    static constexpr QLatin1String kOwnWorkingFilePrefix(".vesk-");
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return path.sliced(slash + 1).startsWith(kOwnWorkingFilePrefix);
}

} // namespace vesk
