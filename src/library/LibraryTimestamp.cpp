/*
 * Converts between QDateTime and ISO 8601 text by its own calendar arithmetic. Formatting turns
 * milliseconds into a day number plus a second of the day and asks civilFromDays for the date.
 * Parsing goes the other way through parseDate and daysFromCivil, then takes the zone offset away.
 * The stricter and the QStringView parsers check length or letters first and hand the rest to the
 * std::string_view one, while parsePlainDate shares only parseDate. No state is kept between
 * calls.
 */
#include "LibraryTimestamp.h"

#include <QTimeZone>

#include <cstdio>

namespace vesk::LibraryTimestamp {

namespace {

constexpr qint64 kSecondsPerDay = 86400;

// Days since 1970-01-01 of a proleptic Gregorian date.
qint64 daysFromCivil(qint64 y, unsigned m, unsigned d)
{
    // Years run from March here, so January and February count to the year before and a leap day
    // falls at the year's end. 2024-05-01 has doy 61 and doe 8827 in era 5, which gives 5 * 146097
    // + 8827 - 719468 = 19844.
    y -= m <= 2;
    // Division truncates toward zero, so a negative year is shifted by 399 to round down; yoe then
    // stays within 0 to 399.
    const qint64 era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<qint64>(doe) - 719468;
}

// Inverse of daysFromCivil. Day 0 becomes 719468, which is era 4 and doe 135080, so yoe is 369 and
// doy 306; mp 10 then means January, and the last line moves 1969 on to 1970.
void civilFromDays(qint64 z, qint64& y, unsigned& m, unsigned& d)
{
    z += 719468;
    const qint64 era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<qint64>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y += m <= 2;
}

bool isLeap(qint64 y)
{
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned daysInMonth(qint64 y, unsigned m)
{
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && isLeap(y) ? 29 : days[m - 1];
}

// Does no bounds check: the caller must know that `at + count` lies within the text. Signs and
// spaces fail like any other non-digit.
bool digits(std::string_view text, size_t at, size_t count, int& value)
{
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

bool parseDate(std::string_view text, int& year, int& month, int& day)
{
    // The length test must come first, and the month range before daysInMonth, which indexes its
    // table with month - 1. Longer text passes, so callers check what follows the tenth character.
    return text.size() >= 10 && digits(text, 0, 4, year) && text[4] == '-' && digits(text, 5, 2, month)
        && text[7] == '-' && digits(text, 8, 2, day) && month >= 1 && month <= 12 && day >= 1
        && static_cast<unsigned>(day) <= daysInMonth(year, static_cast<unsigned>(month));
}

} // namespace

void appendFormatted(const QDateTime& date, QByteArray& out)
{
    qint64 ms = date.toMSecsSinceEpoch();
    // Rounds down, also before 1970: -1 ms gives second -1, day -1 and second of day 86399, so
    // 1969-12-31T23:59:59Z. Plain division would give 1970-01-01T00:00:00Z.
    qint64 seconds = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
    qint64 days = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const qint64 secondOfDay = seconds - days * kSecondsPerDay;
    qint64 y = 0;
    unsigned m = 0;
    unsigned d = 0;
    civilFromDays(days, y, m, d);
    if (y >= 0 && y <= 9999) {
        // The common case without the formatting machinery: exports write
        // two dates for each of up to 250,000 records.
        char text[20];
        // Writes exactly two digits, so the value must be below 100; the year is split into two
        // halves for this.
        auto two = [&text](int at, unsigned value) {
            text[at] = static_cast<char>('0' + value / 10);
            text[at + 1] = static_cast<char>('0' + value % 10);
        };
        two(0, static_cast<unsigned>(y / 100));
        two(2, static_cast<unsigned>(y % 100));
        text[4] = '-';
        two(5, m);
        text[7] = '-';
        two(8, d);
        text[10] = 'T';
        two(11, static_cast<unsigned>(secondOfDay / 3600));
        text[13] = ':';
        two(14, static_cast<unsigned>(secondOfDay / 60 % 60));
        text[16] = ':';
        two(17, static_cast<unsigned>(secondOfDay % 60));
        text[19] = 'Z';
        // The array is filled to its last byte and has no terminating zero, so the length must be
        // passed.
        out.append(text, sizeof text);
        return;
    }
    char buffer[40];
    // Years outside 0 to 9999 need a sign or more digits. parseDate does not read such text back.
    const int n = std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
        static_cast<long long>(y), m, d, static_cast<long long>(secondOfDay / 3600),
        static_cast<long long>(secondOfDay / 60 % 60), static_cast<long long>(secondOfDay % 60));
    out.append(buffer, n);
}

QByteArray format(const QDateTime& date)
{
    QByteArray out;
    appendFormatted(date, out);
    return out;
}

std::optional<QDateTime> parseInternetDateTime(std::string_view text)
{
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    // With at least 20 characters, each fixed index below is in range and the zone is not empty.
    if (text.size() < 20 || !parseDate(text, year, month, day) || (text[10] != 'T' && text[10] != 't'))
        return std::nullopt;
    if (!digits(text, 11, 2, hour) || text[13] != ':' || !digits(text, 14, 2, minute) || text[16] != ':'
        || !digits(text, 17, 2, second) || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    qint64 offsetSeconds = 0;
    // A fraction would start here and so matches neither zone form.
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone == "z") {
        offsetSeconds = 0;
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh = 0, om = 0;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offsetSeconds = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    } else {
        return std::nullopt;
    }
    // Local time minus offset is UTC: 12:00:00+02:00 gives 43200 - 7200 = 36000 seconds, or 10:00.
    const qint64 seconds = daysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * kSecondsPerDay
        + hour * 3600 + minute * 60 + second - offsetSeconds;
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000, Qt::UTC);
}

std::optional<QDateTime> parseFileDateTime(std::string_view text)
{
    if (text.size() != 20 || text[10] != 'T' || text[19] != 'Z')
        return std::nullopt;
    return parseInternetDateTime(text);
}

std::optional<QDateTime> parseInternetDateTime(QStringView text)
{
    // The longest accepted form has 25 characters, so the limit refuses nothing valid and keeps
    // long text from being converted.
    if (text.size() > 32)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    return parseInternetDateTime(std::string_view(latin.constData(), static_cast<size_t>(latin.size())));
}

std::optional<QDateTime> parsePlainDate(QStringView text)
{
    if (text.size() != 10)
        return std::nullopt;
    const QByteArray latin = text.toLatin1();
    int year = 0, month = 0, day = 0;
    if (!parseDate(std::string_view(latin.constData(), 10), year, month, day))
        return std::nullopt;
    const QDateTime local(QDate(year, month, day), QTime(0, 0), QTimeZone::systemTimeZone());
    if (!local.isValid())
        return std::nullopt;
    return local;
}

} // namespace vesk::LibraryTimestamp
