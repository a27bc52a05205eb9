/*
 * Builds the messages and decoding errors for broken collection bounds, and offers two count
 * checks that use them. Each check returns an error carrying the caller's coding path, or an empty
 * status when the count fits. The list and dictionary forms differ only in the sentence they
 * report.
 */
#include "VeskBoundedDecoding.h"

namespace vesk::VeskBoundedDecoding {

QString negativeBoundMessage()
{
    return QStringLiteral("Negative collection bound.");
}

QString collectionLimitMessage(qint64 maximumCount)
{
    // QString::number never groups digits or follows the locale.
    return QStringLiteral("Persisted collection exceeds its safety limit of ") + QString::number(maximumCount)
        + QStringLiteral(" entries.");
}

QString dictionaryLimitMessage(qint64 maximumCount)
{
    return QStringLiteral("Persisted dictionary exceeds its safety limit of ") + QString::number(maximumCount)
        + QStringLiteral(" entries.");
}

VeskError negativeBound(const QString& codingPath)
{
    return VeskError::decoding(negativeBoundMessage(), codingPath);
}

VeskError collectionExceedsLimit(qint64 maximumCount, const QString& codingPath)
{
    return VeskError::decoding(collectionLimitMessage(maximumCount), codingPath);
}

VeskError dictionaryExceedsLimit(qint64 maximumCount, const QString& codingPath)
{
    return VeskError::decoding(dictionaryLimitMessage(maximumCount), codingPath);
}

VeskStatus checkArrayCount(qint64 count, qint64 maximumCount, const QString& codingPath)
{
    // The limit itself is tested first, so a negative one is not reported as oversized data. With
    // a limit of 3, a count of 3 passes and 4 fails.
    if (maximumCount < 0)
        return negativeBound(codingPath);
    if (count > maximumCount)
        return collectionExceedsLimit(maximumCount, codingPath);
    return {};
}

VeskStatus checkDictionaryCount(qint64 count, qint64 maximumCount, const QString& codingPath)
{
    if (maximumCount < 0)
        return negativeBound(codingPath);
    if (count > maximumCount)
        return dictionaryExceedsLimit(maximumCount, codingPath);
    return {};
}

} // namespace vesk::VeskBoundedDecoding
