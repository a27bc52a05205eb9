#include "PodcastFeedValues.h"

#include <core/VeskText.h>
#include <library/LibraryTimestamp.h>

#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vesk::PodcastFeedValues {

namespace {

std::optional<int> monthNumber(QStringView name)
{
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct",
        "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (name.compare(QLatin1String(kMonths[i]), Qt::CaseInsensitive) == 0)
            return i + 1;
    }
    return std::nullopt;
}

bool isDayName(QStringView name)
{
    for (const char* day : {"mon", "tue", "wed", "thu", "fri", "sat", "sun"}) {
        if (name.compare(QLatin1String(day), Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// The zone names of RSS 2.0's RFC 822 dates, with their fixed offsets in
// hours. The single letters are the military zones as RFC 822 defines them
// (A to M west of Greenwich, N to Y east of it; J is not used).
std::optional<int> namedZoneOffsetHours(QStringView zone)
{
    static const struct {
        const char* name;
        int hours;
    } kZones[] = {{"GMT", 0}, {"UT", 0}, {"UTC", 0}, {"Z", 0}, {"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
        {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
    for (const auto& known : kZones) {
        if (zone.compare(QLatin1String(known.name), Qt::CaseInsensitive) == 0)
            return known.hours;
    }
    if (zone.size() != 1)
        return std::nullopt;
    const char16_t letter = QChar(zone[0]).toUpper().unicode();
    if (letter >= u'A' && letter <= u'I')
        return -(letter - u'A' + 1);
    if (letter >= u'K' && letter <= u'M')
        return -(letter - u'A');
    if (letter >= u'N' && letter <= u'Y')
        return letter - u'N' + 1;
    return std::nullopt;
}

// Offset from UTC in seconds of a zone text.
std::optional<int> zoneOffsetSeconds(QStringView zone)
{
    if (const std::optional<int> hours = namedZoneOffsetHours(zone))
        return *hours * 3600;
    static const QRegularExpression offset(QStringLiteral("^([+-])(\\d\\d):?(\\d\\d)$"));
    const QRegularExpressionMatch match = offset.match(zone);
    if (!match.hasMatch())
        return std::nullopt;
    const int hours = match.capturedView(2).toInt();
    const int minutes = match.capturedView(3).toInt();
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    const int seconds = hours * 3600 + minutes * 60;
    return match.capturedView(1) == u"-" ? -seconds : seconds;
}

std::optional<QDateTime> makeDate(int year, int month, int day, QStringView time, QStringView zone)
{
    static const QRegularExpression clock(QStringLiteral("^(\\d\\d):(\\d\\d):(\\d\\d)$"));
    const QRegularExpressionMatch match = clock.match(time);
    const std::optional<int> offset = zoneOffsetSeconds(zone);
    if (!match.hasMatch() || !offset)
        return std::nullopt;
    const QDate date(year, month, day);
    const QTime clockTime(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt());
    if (!date.isValid() || !clockTime.isValid())
        return std::nullopt;
    return QDateTime(date, clockTime, Qt::UTC).addSecs(-*offset);
}

} // namespace

QString collapsedWhitespace(QStringView text)
{
    QString out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (const QChar c : text) {
        if (c.isSpace() || c == QChar(0x00A0)) {
            pendingSpace = !out.isEmpty();
            continue;
        }
        if (pendingSpace)
            out.append(u' ');
        pendingSpace = false;
        out.append(c);
    }
    return out;
}

std::optional<QDateTime> date(QStringView text)
{
    if (text.isEmpty())
        return std::nullopt;
    if (text.size() <= 64) {
        const QByteArray latin = text.toLatin1();
        if (auto iso = LibraryTimestamp::parseInternetDateTime(std::string_view(latin.constData(), latin.size())))
            return iso;
    }
    const QList<QStringView> parts = text.split(u' ', Qt::SkipEmptyParts);
    if (parts.size() == 3) {
        // "2024-03-05 10:00:00 +0000"
        static const QRegularExpression day(QStringLiteral("^(\\d{4})-(\\d\\d)-(\\d\\d)$"));
        const QRegularExpressionMatch match = day.match(parts[0]);
        if (!match.hasMatch())
            return std::nullopt;
        return makeDate(match.capturedView(1).toInt(), match.capturedView(2).toInt(), match.capturedView(3).toInt(),
            parts[1], parts[2]);
    }
    qsizetype first = 0;
    if (parts.size() == 6) {
        // A day name with its comma: "Tue,".
        if (!parts[0].endsWith(u',') || !isDayName(parts[0].chopped(1)))
            return std::nullopt;
        first = 1;
    } else if (parts.size() != 5) {
        return std::nullopt;
    }
    static const QRegularExpression dayNumber(QStringLiteral("^\\d{1,2}$"));
    static const QRegularExpression yearNumber(QStringLiteral("^\\d{4}$"));
    // "05 Mar 2024" is written with two digits; "5 Mar" only after a day name.
    const QStringView dayText = parts[first];
    if (!dayNumber.match(dayText).hasMatch() || (first == 0 && dayText.size() != 2))
        return std::nullopt;
    const std::optional<int> month = monthNumber(parts[first + 1]);
    if (!month || !yearNumber.match(parts[first + 2]).hasMatch())
        return std::nullopt;
    return makeDate(parts[first + 2].toInt(), *month, dayText.toInt(), parts[first + 3], parts[first + 4]);
}

std::optional<double> duration(QStringView text)
{
    const QList<QStringView> parts = text.split(u':');
    if (parts.isEmpty() || parts.size() > 3)
        return std::nullopt;
    static const QRegularExpression decimal(QStringLiteral("^(\\d+(\\.\\d*)?|\\.\\d+)([eE][+-]?\\d+)?$"));
    double total = 0;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (!decimal.match(parts[i]).hasMatch())
            return std::nullopt;
        bool ok = false;
        const double value = parts[i].toDouble(&ok);
        if (!ok || !std::isfinite(value) || value < 0 || (i > 0 && value >= 60))
            return std::nullopt;
        total = total * 60 + value;
    }
    return total;
}

QString plainText(QStringView html)
{
    static const QRegularExpression tag(QStringLiteral("<[^>]+>"));
    QString text = html.toString();
    text.replace(tag, QStringLiteral(" "));
    text = collapsedWhitespace(text);
    text.replace(QLatin1String("&amp;"), QLatin1String("&"));
    text.replace(QLatin1String("&lt;"), QLatin1String("<"));
    text.replace(QLatin1String("&gt;"), QLatin1String(">"));
    text.replace(QLatin1String("&quot;"), QLatin1String("\""));
    text.replace(QLatin1String("&#39;"), QLatin1String("'"));
    return text;
}

} // namespace vesk::PodcastFeedValues
