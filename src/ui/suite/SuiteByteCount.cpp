/*
 * Formats byte counts through the default QLocale, whose separators the text follows.
 */
#include "ui/suite/SuiteByteCount.h"

#include <QLocale>

namespace vesk {

QString suiteByteCount(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes > 0 ? bytes : 0, 1, QLocale::DataSizeSIFormat);
}

} // namespace vesk
