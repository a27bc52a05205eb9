/*
 * Creates UUIDs, writes them in upper case without braces, and checks text for that shape in
 * either case.
 */
#include "VeskUuid.h"

namespace vesk {

QUuid makeUuid()
{
    return QUuid::createUuid();
}

QString uuidString(const QUuid& uuid)
{
    return uuid.toString(QUuid::WithoutBraces).toUpper();
}

QString makeUuidString()
{
    return uuidString(makeUuid());
}

bool isUuidString(QStringView text)
{
    // 32 hex digits and 4 dashes; this also keeps the dash positions below in range.
    if (text.size() != 36)
        return false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Groups of 8, 4, 4, 4 and 12 digits put the dashes here. isDigit() accepts digits of
        // other scripts, hence the ASCII bound beside it.
        const bool dash = (i == 8 || i == 13 || i == 18 || i == 23);
        if (dash) {
            if (c != QLatin1Char('-'))
                return false;
        } else if (!(c.isDigit() && c.unicode() < 128) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f'))
            && !(c >= QLatin1Char('A') && c <= QLatin1Char('F'))) {
            return false;
        }
    }
    return true;
}

} // namespace vesk
