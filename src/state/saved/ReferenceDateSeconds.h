#pragma once

#include <QDateTime>

namespace vesk {

// Dates stored as a number of seconds since 2001-01-01 00:00:00 UTC
// (fractional, possibly negative), the date form of the title cache file.
// Dates are kept to the millisecond.
namespace ReferenceDateSeconds {

// The stored number for `date` (an invalid date counts as the reference
// date itself).
double fromDate(const QDateTime& date);
// The UTC date for a stored number. A number of seconds farther than about
// 31,700 years from the reference date is taken as that far, so every finite
// number gives a valid date that orders like the number.
QDateTime toDate(double seconds);

} // namespace ReferenceDateSeconds

} // namespace vesk
